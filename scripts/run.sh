#!/usr/bin/env bash
# Installs what is needed, builds the shipped program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build build/release --target vantrel-workstation
exec build/release/src/lib/vantrel-workstation
