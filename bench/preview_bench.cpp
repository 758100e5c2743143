// SPDX-License-Identifier: GPL-3.0-or-later
// Reloading the preview: a save of the shipped lesson, with the author at its last halt (the whole lesson is
// played again), from the reload's start until the window has painted what it now shows. Against a fresh
// player window on the same lesson played to the same halt, unshown and unchecked: what playing it costs.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench/BenchMain.h"
#include "player/Form2.h"
#include "player/HeadlessPlay.h"
#include "shell/Preview.h"
#include "tests/TempLesson.h"

namespace {

// Further than any lesson goes: to its last halt.
constexpr int kBeyondTheLastHalt = 1'000'000;

std::filesystem::path ShippedLesson(const quelvo::testing::TempFolder& folder) {
  const std::filesystem::path copy = folder.path() / "Dode" / "Dode.tvk";
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy_file(std::filesystem::path(QUELVO_SOURCE_DIR) / "Dode" / "Dode.tvk", copy);
  return copy;
}

void Reload(benchmark::State& state) {
  const quelvo::testing::TempFolder folder;
  std::FILE* report = std::fopen("/dev/null", "w");
  quelvo::PreviewWindow preview(ShippedLesson(folder), {}, report);
  preview.show();
  const int halt = quelvo::PlayToHalt(preview.Player(), kBeyondTheLastHalt);
  QCoreApplication::processEvents();
  for (auto _ : state) {
    preview.Reload();
    QCoreApplication::processEvents();  // the paint of the window put in place
  }
  if (preview.Player().Halts() != halt) state.SkipWithError("the reload did not come back to the same halt");
  state.counters["halt"] = halt;
  std::fclose(report);
}

void PlayFreshPlayer(benchmark::State& state) {
  const quelvo::testing::TempFolder folder;
  const std::filesystem::path lesson = ShippedLesson(folder);
  int errors = 0;
  for (auto _ : state) {
    quelvo::Form2Links links;
    links.script = lesson;
    links.error_box = [&errors](const std::string&) { ++errors; };
    quelvo::TForm2 player(std::move(links));
    benchmark::DoNotOptimize(quelvo::PlayToHalt(player, kBeyondTheLastHalt));
  }
  if (errors > 0) state.SkipWithError("the shipped lesson raised errors");
}

}  // namespace

quelvo::bench::KeptAlive quelvo::bench::SetUpBenchmarks(int& argc, char** argv) {
  KeptAlive application = OffscreenApplication<QApplication>(argc, argv);
  QApplication::setApplicationName("Quelvo");
  RegisterPair("PreviewReload", benchmark::kMillisecond, Reload, PlayFreshPlayer);
  return application;
}
