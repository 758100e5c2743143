// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every benchmark program shares one main (bench/BenchMain.cpp): it takes Google Benchmark's flags, lets the
// program set itself up and register its benchmarks, runs them and shuts down. A program defines
// SetUpBenchmarks; what that returns is kept until the benchmarks have run (a Qt application, say).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace quelvo::bench {

using KeptAlive = std::shared_ptr<void>;

// Defined by each benchmark program.
KeptAlive SetUpBenchmarks(int& argc, char** argv);

// "<name>/Ours" and "<name>/Baseline": the pair that bench/table.py prints as one row. Both sides get the same
// unit and the same `tune` (repetitions, minimum time), so that neither is measured differently.
template <class Ours, class Baseline, class Tune>
void RegisterPair(const std::string& name, benchmark::TimeUnit unit, Ours&& ours, Baseline&& baseline,
                  Tune&& tune) {
  tune(benchmark::RegisterBenchmark((name + "/Ours").c_str(), std::forward<Ours>(ours))->Unit(unit));
  tune(benchmark::RegisterBenchmark((name + "/Baseline").c_str(), std::forward<Baseline>(baseline))->Unit(unit));
}

template <class Ours, class Baseline>
void RegisterPair(const std::string& name, benchmark::TimeUnit unit, Ours&& ours, Baseline&& baseline) {
  RegisterPair(name, unit, std::forward<Ours>(ours), std::forward<Baseline>(baseline),
               [](benchmark::internal::Benchmark*) {});
}

// A Qt application on the offscreen platform, so that text renders the same on every machine. `argc` is
// main's own: Qt keeps a reference to it.
template <class Application>
KeptAlive OffscreenApplication(int& argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return std::make_shared<Application>(argc, argv);
}

}  // namespace quelvo::bench
