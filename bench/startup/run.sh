#!/usr/bin/env bash
# Runs the start-up benchmark of a build folder in the end-to-end tests' world.
#   bench/startup/run.sh BUILD_DIR [--runs N]
# The build needs the targets vantrel-workstation and startup-reference, built with
# -DVANTREL_AUTOMATION=ON: a WebDriver run stores the stand-in API's port in the page's storage.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath "${1:?usage: bench/startup/run.sh BUILD_DIR [--runs N]}")
shift
program=$build/src/lib/vantrel-workstation
[[ -x $program ]] || { echo "no vantrel-workstation in $build" >&2; exit 2; }
exec "$root/tests/e2e/run.sh" --build-dir "$build" --program "$program" -- \
  node "$root/bench/startup/bench.mjs" --reference "$build/bench/startup/startup-reference" "$@"
