#!/usr/bin/env bash
# Runs the page-level HTTP bridge benchmarks of an automation build in the
# end-to-end tests' world: the memory of one large call (memory.mjs), then
# the streams and round trips (stream.mjs).
#   bench/http/run.sh BUILD_DIR [--runs N]
# BENCH_SHORT=1 runs the short form (one round, small sizes), and with it the
# folder's two native benchmarks (bench_http_engine, bench_http_reply_encoding),
# which are otherwise started by hand.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath "${1:?usage: bench/http/run.sh BUILD_DIR [--runs N]}")
shift
program=$build/src/lib/vantrel-workstation
[[ -x $program ]] || { echo "no vantrel-workstation in $build" >&2; exit 2; }
world=("$root/tests/e2e/run.sh" --build-dir "$build" --program "$program" --)
if [[ ${BENCH_SHORT:-} == 1 ]]; then
  "$build/bench/http/bench_http_engine"
  # A small answer in each form; the web view needs the world's display.
  "${world[@]}" "$build/bench/http/bench_http_reply_encoding" 16384
fi
# What one large call costs the native process, beside what WebKit itself
# costs to hand it over.
"${world[@]}" node "$root/bench/http/memory.mjs"
exec "${world[@]}" node "$root/bench/http/stream.mjs" "$@"
