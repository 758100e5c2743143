// SPDX-License-Identifier: GPL-3.0-or-later
// A step: a mixed lesson of 100,000 commands played by the interpreter on the in-memory stage, against the
// same script played by a plain player written the obvious way: the whole file in memory, an if-chain over
// the command words, std::from_chars for numbers and one QPainter per command on a QImage.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "bench/BenchMain.h"
#include "bench/MixedLesson.h"
#include "lesson/Interpreter.h"
#include "pictures/PictureCatalogue.h"
#include "stage/SlotPictures.h"
#include "stage/Stage.h"
#include "tests/TempLesson.h"

namespace {

// Two players run the same generated script of kCommands commands, and their timings are
// registered as a pair. The script is written once to a temporary folder and shared. Every
// iteration builds a fresh player with the clock paused, since stepping uses the script up, and
// then steps it kCommands times. Each side then checks that the script is used up, so a player
// that falls out of step with the lines reports an error instead of a misleading speed.
constexpr int kCommands = 100'000;

// The folder is kept beside the path so that it lives as long as the script file is needed.
struct Lesson {
  quelvo::testing::TempFolder folder;
  std::filesystem::path path;
};

// The static is filled on the first call, so generating and writing the script happens once,
// whichever benchmark runs first.
const Lesson& MixedScript() {
  static const std::unique_ptr<Lesson> lesson = [] {
    auto made = std::make_unique<Lesson>();
    made->path = made->folder.Write("Dode/Dode.tvk", quelvo::bench::MixedLesson(kCommands));
    return made;
  }();
  return *lesson;
}

class IdlePlayer : public quelvo::PlayerOperations {
 public:
  void StepTimerOff() override {}
  void DisableNextButton() override {}
  void ShowAboutWindow() override {}
};

void SlotPictures(quelvo::Stage& stage) {
  for (int slot = 1; slot <= quelvo::kSlotCount; ++slot) {
    stage.SetSlotPicture(slot, quelvo::BuiltInSlotImage(slot));
  }
}

void StepsOnStage(benchmark::State& state) {
  const Lesson& lesson = MixedScript();
  IdlePlayer player;
  for (auto _ : state) {
    state.PauseTiming();
    auto stage = std::make_unique<quelvo::Stage>();
    SlotPictures(*stage);
    quelvo::ScriptReader reader(lesson.path);
    reader.OpenScript();
    // Declared last, so it is destroyed before the reader, stage and player it was given.
    quelvo::Interpreter interpreter(reader, *stage, player);
    state.ResumeTiming();
    for (int step = 0; step < kCommands; ++step) {
      interpreter.Step();
      // What the window takes from the stage after every step.
      benchmark::DoNotOptimize(stage->TakeMarkedRegion());
      benchmark::DoNotOptimize(stage->TakePanelChanged());
    }
    if (!reader.Script().PastEnd()) {
      // One extra read tells a script whose last line has just been read from one with lines left
      // over.
      reader.ReadScriptLine();
      if (!reader.Script().PastEnd()) state.SkipWithError("the steps did not reach the end of the script");
    }
  }
  // The rate divides all steps by the measured time: 3 iterations in 1.5 s give 300,000 / 1.5 =
  // 200,000 steps per second.
  state.counters["steps_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kCommands, benchmark::Counter::kIsRate);
}

// The obvious player: no error handling beyond what the benchmark's own script needs.
class PainterPlayer {
 public:
  explicit PainterPlayer(const std::filesystem::path& path) : surface_(393, 465, QImage::Format_RGB32) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    script_ = std::move(all).str();
    surface_.fill(Qt::white);
    font_ = quelvo::SurfaceFont();
  }

  // Takes one command word and then its parameter lines. Each branch must read exactly the lines
  // its command has, or the next call would take a parameter for a command word. An unknown word
  // uses up its own line and does nothing.
  void Step() {
    const std::string_view word = NextLine();
    if (word == "Line") {
      // Separate declarators are initialised from left to right, which keeps the reads in script
      // order; as arguments of one call they could be read in any order.
      const int x1 = Int(), y1 = Int(), x2 = Int(), y2 = Int(), width = Int();
      pen_ = ColourOf(Int());
      QPainter painter(&surface_);
      painter.setPen(QPen(pen_, width, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(x1, y1, x2, y2);
    } else if (word == "Rectangle") {
      const int x1 = Int(), y1 = Int(), x2 = Int(), y2 = Int(), fill = Int();
      brush_ = ColourOf(Int());
      const int border = Int();
      // Any other fill value keeps the style left by an earlier command.
      if (fill == 1) style_ = Qt::SolidPattern;
      if (fill == 2) style_ = Qt::CrossPattern;
      if (fill == 3) style_ = Qt::DiagCrossPattern;
      QPainter painter(&surface_);
      painter.setPen(QPen(pen_, border));
      painter.setBrush(QBrush(brush_, style_));
      // QRect includes both corner points and the outline adds a pixel, so with a border of 1, x1
      // = 10 and x2 = 20 paint columns 10 to 19: x2 itself stays out.
      painter.drawRect(QRect(QPoint(x1, y1), QPoint(x2 - 2, y2 - 2)));
    } else if (word == "Clear") {
      // The style outlasts this command: a later Text paints a white box behind its letters only
      // while it is solid.
      style_ = Qt::SolidPattern;
      QPainter painter(&surface_);
      painter.setPen(pen_);
      painter.setBrush(Qt::white);
      // Larger than the surface on every side, so that a thin outline falls out of view.
      painter.drawRect(QRect(QPoint(-5, -5), QPoint(498, 498)));
    } else if (word == "Memo" || word == "MemoAdd") {
      const bool add = word == "MemoAdd";
      panel_size_ = Int();
      const std::string_view text = NextLine();
      if (!add) panel_.clear();
      if (add) panel_.append("\r\n");
      panel_.append(text);
    } else if (word == "Text") {
      const int x = Int(), y = Int();
      pen_ = ColourOf(Int());
      const QString text = Decoded(NextLine());
      QPainter painter(&surface_);
      painter.setFont(font_);
      painter.setRenderHint(QPainter::TextAntialiasing, false);
      const QFontMetrics metrics(font_);
      if (style_ == Qt::SolidPattern) {
        painter.fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()), Qt::white);
      }
      painter.setPen(pen_);
      // drawText takes the baseline, so adding the ascent makes y the top of the text.
      painter.drawText(QPoint(x, y + metrics.ascent()), text);
    } else if (word.starts_with("Im") && word.size() > 3) {
      int slot = 0;
      // Skips "Im" and the final letter: "Im12V" gives 12, index 11. The number must lie in 1 to
      // kSlotCount, as the index is used unchecked.
      std::from_chars(word.data() + 2, word.data() + word.size() - 1, slot);
      const size_t index = static_cast<size_t>(slot - 1);
      if (word.back() == 'V') {
        const int x = Int(), y = Int();
        slots_[index] = {x, y, true};
      } else {
        slots_[index].shown = false;
      }
    }
  }

  const QImage& Surface() const { return surface_; }
  bool AtEnd() const { return at_ >= script_.size(); }

 private:
  struct Slot {
    int x, y;
    bool shown;
  };

  // Returns a view into script_, which therefore must not change after construction. "Line\r\n" at
  // offset 0 gives "Line" and moves at_ to 6. A last line without LF ends at the end of the
  // script, and further calls return empty views.
  std::string_view NextLine() {
    const char* from = script_.data() + at_;
    const char* end = script_.data() + script_.size();
    const char* lf = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(end - from)));
    const char* line_end = lf ? lf : end;
    at_ = static_cast<size_t>(line_end - script_.data()) + (lf ? 1 : 0);
    if (line_end > from && line_end[-1] == '\r') --line_end;
    return {from, static_cast<size_t>(line_end - from)};
  }

  // Text that does not start with a number gives 0. Hexadecimal goes through unsigned because
  // eight digits can exceed int: "$FFFFFFFF" becomes -1, which ColourOf turns into black.
  int Int() {
    const std::string_view text = NextLine();
    int value = 0;
    if (!text.empty() && text[0] == '$') {
      unsigned pattern = 0;
      std::from_chars(text.data() + 1, text.data() + text.size(), pattern, 16);
      value = static_cast<int>(pattern);
    } else {
      std::from_chars(text.data(), text.data() + text.size(), value);
    }
    return value;
  }

  // Red is the lowest byte: $FF8000 gives red 0, green 128, blue 255.
  static QColor ColourOf(int value) {
    if (value < 0) return QColor(0, 0, 0);
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
  }

  // Windows-1251 letters to Unicode; the rest of the code page is not needed here.
  static QString Decoded(std::string_view bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    for (size_t i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      // The 64 letters from 0xC0 stand in the same order in Unicode, so one offset serves: 0xE0
      // becomes U+0430 and 0xFF becomes U+044F.
      text[static_cast<qsizetype>(i)] =
          QChar(byte >= 0xC0 ? char16_t(0x0410 + (byte - 0xC0)) : char16_t(byte));
    }
    return text;
  }

  std::string script_;
  size_t at_ = 0;
  QImage surface_;
  QFont font_;
  QColor pen_{Qt::black};
  QColor brush_{Qt::white};
  Qt::BrushStyle style_ = Qt::SolidPattern;
  std::string panel_;
  int panel_size_ = 8;
  std::array<Slot, quelvo::kSlotCount> slots_{};
};

void StepsWithPainter(benchmark::State& state) {
  const Lesson& lesson = MixedScript();
  for (auto _ : state) {
    // Set-up is left out on both sides; this player then reads from memory, ours from the file.
    state.PauseTiming();
    PainterPlayer player(lesson.path);
    state.ResumeTiming();
    for (int step = 0; step < kCommands; ++step) player.Step();
    if (!player.AtEnd()) state.SkipWithError("the steps did not reach the end of the script");
    benchmark::DoNotOptimize(player.Surface().constBits());
  }
  state.counters["steps_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kCommands, benchmark::Counter::kIsRate);
}

}  // namespace

// The application object goes back to the caller because the benchmarks are only registered here
// and need it alive when they run.
quelvo::bench::KeptAlive quelvo::bench::SetUpBenchmarks(int& argc, char** argv) {
  KeptAlive application = OffscreenApplication<QGuiApplication>(argc, argv);
  RegisterPair("Step100k", benchmark::kMillisecond, StepsOnStage, StepsWithPainter,
               [](benchmark::internal::Benchmark* run) { run->MinTime(2.0); });
  return application;
}
