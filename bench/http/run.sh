#!/usr/bin/env bash
# Runs the page-level HTTP bridge benchmark of an automation build in the
# end-to-end tests' world.
#   bench/http/run.sh BUILD_DIR [--runs N]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath "${1:?usage: bench/http/run.sh BUILD_DIR [--runs N]}")
shift
program=$(find "$build/src" -name vantrel-workstation -type f -perm -u+x | head -n 1)
[[ -n $program ]] || { echo "no vantrel-workstation in $build" >&2; exit 2; }
exec "$root/tests/e2e/run.sh" --build-dir "$build" --program "$program" -- \
  node "$root/bench/http/stream.mjs" "$@"
