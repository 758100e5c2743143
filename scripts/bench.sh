#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the benchmarks on a Release build (build-bench), runs them all and prints one table: each of our
# measurements against its baseline, both measured in the same run. Progress goes to stderr, the table to
# stdout (Markdown, as the README carries it). Usage: scripts/bench.sh [extra Google Benchmark flags]
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh bench
if [[ ! -x /usr/bin/python3 ]]; then
  echo "scripts/bench.sh needs /usr/bin/python3 to print the table" >&2
  exit 1
fi

build=build-bench
benchmarks=(reading drawing step showing screen_step history preview preview_save startup)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUELVO_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${benchmarks[@]/#/bench_}" quelvo quelvo-frames quelvo-handout >&2

results="$build/bench-results"
rm -rf "$results"
mkdir -p "$results"
for name in "${benchmarks[@]}"; do
  echo "== bench_$name" >&2
  "$build/bench/bench_$name" --benchmark_out="$results/$name.json" --benchmark_out_format=json "$@" >&2
done

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "Machine: $(nproc) CPUs, ${cpu:-unknown CPU}; $(uname -sr); Qt $(qtpaths6 --qt-version 2>/dev/null || echo '?')."
echo
/usr/bin/python3 bench/table.py "$results"/*.json
echo "== the tools and the player on whole lessons" >&2
/usr/bin/python3 bench/tools.py "$build" .
