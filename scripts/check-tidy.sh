#!/usr/bin/env bash
# Static analysis of the native sources (src/) with clang-tidy and the checks
# in .clang-tidy, over a configured build's compile_commands.json (default
# build/test). Prints each finding; exits 1 when there is any.
#   scripts/check-tidy.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
if [[ ! -f $build/compile_commands.json ]]; then
  echo "check-tidy: $build/compile_commands.json is missing (configure $build first)"
  exit 1
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
started=$SECONDS
# The file argument is a regular expression over the database's paths.
if run-clang-tidy-14 -quiet -j "$(nproc)" -p "$build" "^$PWD/src/" >"$log" 2>&1; then
  echo "check-tidy: no findings in src/ ($((SECONDS - started)) s)"
  exit 0
fi
# Without the colours and the counts of suppressed warnings in system headers.
sed -e 's/\x1b\[[0-9;]*m//g' "$log" | grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^clang-tidy-14 ' || true
echo "check-tidy: clang-tidy found problems in src/ (listed above)"
exit 1
