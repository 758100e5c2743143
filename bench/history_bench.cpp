// SPDX-License-Identifier: GPL-3.0-or-later
// Going back: the shipped lesson played from its first line to its last halt on the stage, every halt kept in
// the pause history as the player window keeps it, against the same playback keeping each halt's surface
// compressed whole with qCompress at level 1 (the fastest, as the history's own tiles are), with its panel
// text: the strongest simple way to keep every halt, in time and in memory. The counters give the memory
// each holds at the last halt, and what whole uncompressed snapshots would hold.

#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchMain.h"
#include "lesson/Interpreter.h"
#include "lesson/PlayerOperations.h"
#include "lesson/ScriptReader.h"
#include "stage/PauseHistory.h"
#include "stage/Stage.h"

namespace {

const std::filesystem::path kShippedLesson = std::filesystem::path(QUELVO_SOURCE_DIR) / "Dode" / "Dode.tvk";

class HaltingPlayer : public quelvo::PlayerOperations {
 public:
  bool halted = false;
  bool next_enabled = true;
  void StepTimerOff() override { halted = true; }
  void DisableNextButton() override { next_enabled = false; }
  void ShowAboutWindow() override {}
};

// One playback of the whole lesson, every halt pushed to a history when `keep_history`, else kept
// compressed whole.
void PlayTheLesson(benchmark::State& state, bool keep_history) {
  size_t halts = 0;
  size_t history_bytes = 0;
  size_t whole_bytes = 0;
  for (auto _ : state) {
    quelvo::ScriptReader reader(kShippedLesson);
    reader.OpenScript();
    quelvo::Stage stage;
    HaltingPlayer player;
    quelvo::Interpreter interpreter(reader, stage, player);
    quelvo::PauseHistory history;
    std::vector<std::pair<QByteArray, std::string>> compressed;
    halts = 0;
    whole_bytes = 0;
    while (true) {
      player.halted = false;
      interpreter.Step();
      if (interpreter.LessonEnded()) break;
      if (!player.halted) continue;
      ++halts;
      const QImage* surface = stage.BackingImage();
      if (keep_history) {
        history.Push({stage.State(), reader.Where(), player.next_enabled});
      } else {
        compressed.emplace_back(
            surface ? qCompress(surface->constBits(), static_cast<int>(surface->sizeInBytes()), 1)
                    : QByteArray(),
            stage.PanelText());
        compressed.back().first.squeeze();
      }
      whole_bytes += (surface ? static_cast<size_t>(surface->sizeInBytes()) : 0) + stage.PanelText().size();
    }
    if (keep_history) {
      history_bytes = history.Bytes();
    } else {
      history_bytes = 0;
      for (const auto& [pixels, text] : compressed)
        history_bytes += static_cast<size_t>(pixels.capacity()) + text.capacity() + sizeof(compressed[0]);
    }
    benchmark::DoNotOptimize(history_bytes);
  }
  state.counters["halts"] = static_cast<double>(halts);
  state.counters["history_bytes"] = static_cast<double>(history_bytes);
  state.counters["whole_snapshot_bytes"] = static_cast<double>(whole_bytes);
}

}  // namespace

quelvo::bench::KeptAlive quelvo::bench::SetUpBenchmarks(int& argc, char** argv) {
  KeptAlive application = OffscreenApplication<QGuiApplication>(argc, argv);
  RegisterPair(
      "HistoryPlay", benchmark::kMillisecond, [](benchmark::State& state) { PlayTheLesson(state, true); },
      [](benchmark::State& state) { PlayTheLesson(state, false); });
  return application;
}
