#!/usr/bin/env bash
# Runs the page benchmarks of an automation build in the end-to-end tests'
# world, each in a program run of its own:
#   chat-stream  a 5,000-token answer on screen against the bridge alone
#   long-answers 0.7 MB and 7 MB answers, with and without spaces
#   refresh      the script time of a full refresh and of a poll round
#   decorate     the script time of decorating a finished 5,000-token answer
#   answer-patterns  the longest stretch without a frame and the processor time
#                of adversarial 200 KB and 2 MB answers against plain words
#   history      a 10-100 MB history of small chats loaded, and a 25-100 MB chat
#                resumed and saved: the page's longest wait and the web process's memory
#   idle         the CPU time over 60 s idle (window shown, polling) against the bare reference
#   bench/page/run.sh BUILD_DIR [NAME...]   (default: all but idle)
# BENCH_SHORT=1 runs each in its short form (one round, small sizes), idle
# among them by default; the build then needs -DVANTREL_BENCH=ON.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath "${1:?usage: bench/page/run.sh BUILD_DIR [NAME...]}")
shift
if (($# == 0)); then
  set -- chat-stream long-answers refresh decorate answer-patterns history
  [[ ${BENCH_SHORT:-} != 1 ]] || set -- "$@" idle
fi
program=$build/src/lib/vantrel-workstation
[[ -x $program ]] || { echo "no vantrel-workstation in $build" >&2; exit 2; }
for name in "$@"; do
  [[ -f $root/bench/page/$name.mjs ]] || { echo "no page benchmark named $name" >&2; exit 2; }
  "$root/tests/e2e/run.sh" --build-dir "$build" --program "$program" -- node "$root/bench/page/$name.mjs"
done
