#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds one libFuzzer target (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs it for the
# given time on a scratch copy of the committed seeds, so a run never writes into the tree. Fails on any
# finding and prints the path of the input that shows it.
# Usage: scripts/fuzz.sh script|picture SECONDS [more libFuzzer options]
# QUELVO_FUZZ_WORK sets where the working corpora and findings live (default: /tmp/quelvo-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# < 2)) || [[ $1 != script && $1 != picture ]] || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "Usage: $0 script|picture SECONDS [libFuzzer options]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

./scripts/install-deps.sh fuzz

build=build-fuzz
mkdir -p "$build"
# Two runs may start at once (one per target); they share the build, so they take turns building it.
(
  flock 9
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELVO_FUZZ=ON \
    -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target "fuzz_$target"
) 9>"$build/.build-lock"

work=${QUELVO_FUZZ_WORK:-/tmp/quelvo-fuzz}/$target
corpus=$work/corpus
findings=$work/findings
mkdir -p "$corpus" "$findings"
# The working corpus keeps what earlier runs found; the seeds join it afresh each time.
cp -f tests/fuzz/corpus/"$target"/* "$corpus"/
before=$(find "$findings" -type f | wc -l)
touch "$work/.started"

options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$findings"/)
# Scripts stay small so that runs are many; a picture must be able to hold a whole slot asset.
if [[ $target == script ]]; then options+=(-dict=tests/fuzz/script.dict -max_len=4096); fi

status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 \
  "$build/tests/fuzz/fuzz_$target" "${options[@]}" "$@" "$corpus" || status=$?

after=$(find "$findings" -type f | wc -l)
if ((status != 0 || after != before)); then
  echo "fuzz_$target found a fault (exit status $status). Inputs that show it:" >&2
  find "$findings" -type f -newer "$work/.started" >&2
  exit 1
fi
echo "fuzz_$target: no finding in $seconds seconds."
