#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds twice (normal, and with AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test on both builds. Fails on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh test

jobs=$(nproc)
# Every option that decides what is built and tested is given here, so whatever an earlier command left in a
# build folder's cache (scripts/play.sh turns the tests off), every test is built, warnings fail the build,
# and a run in which no test was found fails too.
run_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DQUELVO_BUILD_GUI=ON \
    -DQUELVO_WERROR=ON -DQUELVO_FUZZ=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j "$jobs")
}

run_build build -DQUELVO_SANITIZE=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 \
  run_build build-sanitize -DQUELVO_SANITIZE=ON
# A minute of each fuzzer; any finding fails the run.
./scripts/fuzz.sh script 60
./scripts/fuzz.sh picture 60
echo "All tests passed on the normal and the sanitizer builds."
