#!/usr/bin/env bash
# Runs the chat-saving benchmark of a build folder (-DVANTREL_BENCH=ON).
#   bench/writer/run.sh BUILD_DIR [answer bytes] [runs]
# BENCH_SHORT=1 runs the short form: one save of a 64 KB answer.
set -euo pipefail
build=$(realpath "${1:?usage: bench/writer/run.sh BUILD_DIR [answer bytes] [runs]}")
shift
[[ ${BENCH_SHORT:-} != 1 || $# -gt 0 ]] || set -- 65536 1
exec "$build/bench/writer/bench_writer_save_chat" "$@"
