#!/usr/bin/env bash
# Installs what is needed, checks the layout (scripts/check-format.sh), builds
# every configuration (the presets of CMakePresets.json) and runs every test suite.
#   build/test  Debug with AddressSanitizer and UndefinedBehaviorSanitizer: unit tests,
#               and the benchmarks built (not run) so that they keep compiling; its
#               compile_commands.json feeds clang-tidy over src/ (scripts/check-tidy.sh)
#   build/release the shipped program, built as scripts/run.sh builds it (Release, no
#               automation): one end-to-end test starts it without WebDriver
#   build/e2e   the program with WebDriver automation and the benchmarks: end-to-end tests
#               under Xvfb, then every benchmark's short form (BENCH_SHORT=1)
#   build/fuzz  clang with libFuzzer: short fuzzing runs from the seeds in fuzz/<dir>/corpus
#               (FUZZ_SECONDS, default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
status=0

# Layout and lint of the C++ sources and the page; names the files at fault.
scripts/check-format.sh || status=1

cmake --preset test >/dev/null
cmake --build build/test -j "$jobs"
# Static analysis of the native sources (.clang-tidy); names each finding.
scripts/check-tidy.sh build/test || status=1
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/test --output-on-failure -j "$jobs" || status=1
# The URL parser's conformance figure against the Web Platform Tests data.
grep -h "WPT URL conformance" build/test/Testing/Temporary/LastTest.log || true

# Exactly scripts/run.sh's configuration and target.
cmake --preset release >/dev/null
cmake --build build/release -j "$jobs" --target vantrel-workstation

cmake --preset e2e >/dev/null
cmake --build build/e2e -j "$jobs"
ctest --test-dir build/e2e --output-on-failure -L e2e || status=1
# Each benchmark in its short form: it must run to its end; no speed is asserted.
ctest --test-dir build/e2e --output-on-failure -L bench -j "$jobs" || status=1

if [[ -f fuzz/CMakeLists.txt ]]; then
  cmake --preset fuzz >/dev/null
  cmake --build build/fuzz -j "$jobs" --target fuzz_all
  ctest --test-dir build/fuzz --output-on-failure -L fuzz -j "$jobs" || status=1
fi

exit "$status"
