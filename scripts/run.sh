#!/usr/bin/env bash
# Installs what is needed, builds the shipped program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF -DVANTREL_BENCH=OFF >/dev/null
cmake --build build/release --target vantrel-workstation
exec build/release/src/lib/vantrel-workstation
