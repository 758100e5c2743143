// SPDX-License-Identifier: GPL-3.0-or-later
// Going back: the shipped lesson played from its first line to its last halt on the stage, every halt kept in
// the pause history as the player window keeps it, against the same playback keeping each halt's surface
// compressed whole with qCompress at level 1 (the fastest, as the history's own tiles are), with its panel
// text: the strongest simple way to keep every halt, in time and in memory. The counters give the memory
// each holds at the last halt, and what whole uncompressed snapshots would hold.
// Going back once at that last halt, as Backspace does (the history's Previous() and DropNewest()), against
// the peer's going back: its previous surface unpacked with qUncompress into the very bytes of an image,
// with no copy. What both then hand the stage costs the same, and is left out.

#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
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

// The shipped lesson played to its end, every halt kept both ways, and the last halt's snapshot.
struct PlayedLesson {
  quelvo::PauseHistory history;
  std::vector<QByteArray> compressed;
  QSize size;
  QImage::Format format = QImage::Format_Invalid;
  qsizetype bytes_per_line = 0;
  std::optional<quelvo::LessonSnapshot> last;
};

const PlayedLesson& PlayedToTheEnd() {
  static const std::unique_ptr<PlayedLesson> played = [] {
    auto lesson = std::make_unique<PlayedLesson>();
    quelvo::ScriptReader reader(kShippedLesson);
    reader.OpenScript();
    quelvo::Stage stage;
    HaltingPlayer player;
    quelvo::Interpreter interpreter(reader, stage, player);
    while (true) {
      player.halted = false;
      interpreter.Step();
      if (interpreter.LessonEnded()) break;
      if (!player.halted) continue;
      const QImage* surface = stage.BackingImage();
      if (surface == nullptr) throw std::runtime_error("a halt of the shipped lesson has no surface");
      lesson->size = surface->size();
      lesson->format = surface->format();
      lesson->bytes_per_line = surface->bytesPerLine();
      lesson->compressed.push_back(
          qCompress(surface->constBits(), static_cast<int>(surface->sizeInBytes()), 1));
      lesson->last = quelvo::LessonSnapshot{stage.State(), reader.Where(), player.next_enabled};
      // A deep copy: the stage draws on after the last halt.
      lesson->last->stage.backing = lesson->last->stage.backing->copy();
      lesson->history.Push(*lesson->last);
    }
    return lesson;
  }();
  return *played;
}

void GoBackWithTheHistory(benchmark::State& state) {
  const PlayedLesson& played = PlayedToTheEnd();
  quelvo::PauseHistory history = played.history;
  for (auto _ : state) {
    std::optional<quelvo::LessonSnapshot> previous = history.Previous();
    benchmark::DoNotOptimize(previous->stage.backing->constBits());
    history.DropNewest();
    state.PauseTiming();
    previous.reset();
    history.Push(*played.last);  // forward again, to the last halt
    state.ResumeTiming();
  }
}

void GoBackWithQUncompress(benchmark::State& state) {
  const PlayedLesson& played = PlayedToTheEnd();
  const QByteArray& packed = played.compressed[played.compressed.size() - 2];
  for (auto _ : state) {
    auto* pixels = new QByteArray(qUncompress(packed));
    const QImage previous(
        reinterpret_cast<const uchar*>(pixels->constData()), played.size.width(), played.size.height(),
        played.bytes_per_line, played.format, [](void* bytes) { delete static_cast<QByteArray*>(bytes); },
        pixels);
    benchmark::DoNotOptimize(previous.constBits());
  }
}

}  // namespace

quelvo::bench::KeptAlive quelvo::bench::SetUpBenchmarks(int& argc, char** argv) {
  KeptAlive application = OffscreenApplication<QGuiApplication>(argc, argv);
  RegisterPair(
      "HistoryPlay", benchmark::kMillisecond, [](benchmark::State& state) { PlayTheLesson(state, true); },
      [](benchmark::State& state) { PlayTheLesson(state, false); });
  RegisterPair("GoingBack", benchmark::kMicrosecond, GoBackWithTheHistory, GoBackWithQUncompress);
  return application;
}
