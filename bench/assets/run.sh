#!/usr/bin/env bash
# Runs the asset server benchmark of a build folder (-DVANTREL_BENCH=ON).
#   bench/assets/run.sh BUILD_DIR [benchmark options...]
# BENCH_SHORT=1 runs the short form: each case for a moment only.
set -euo pipefail
build=$(realpath "${1:?usage: bench/assets/run.sh BUILD_DIR [benchmark options...]}")
shift
short=()
[[ ${BENCH_SHORT:-} != 1 ]] || short=(--benchmark_min_time=0.01)
exec "$build/bench/assets/bench_assets" "${short[@]}" "$@"
