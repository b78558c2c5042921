#!/usr/bin/env bash
# Runs the chat-saving benchmark of a build folder (-DVANTREL_BENCH=ON).
#   bench/writer/run.sh BUILD_DIR [answer bytes] [runs] [new|replace|in-place]
# BENCH_SHORT=1 runs the short form: one save of a 64 KB answer of each kind.
set -euo pipefail
build=$(realpath "${1:?usage: bench/writer/run.sh BUILD_DIR [answer bytes] [runs] [new|replace|in-place]}")
shift
bench=$build/bench/writer/bench_writer_save_chat
if [[ ${BENCH_SHORT:-} == 1 && $# -eq 0 ]]; then
  for kind in new replace in-place; do "$bench" 65536 1 "$kind"; done
  exit 0
fi
exec "$bench" "$@"
