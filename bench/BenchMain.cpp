// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/BenchMain.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const quelvo::bench::KeptAlive kept = quelvo::bench::SetUpBenchmarks(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
