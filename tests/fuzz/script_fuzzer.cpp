// SPDX-License-Identifier: GPL-3.0-or-later
// Plays arbitrary bytes as a lesson script: the reader, the interpreter and the real stage, step by step
// the way the player's timer drives them, with every LessonError caught as the error box would take it.

#include <sys/mman.h>
#include <unistd.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lesson/Errors.h"
#include "lesson/Interpreter.h"
#include "lesson/ScriptReader.h"
#include "pictures/PictureCatalogue.h"
#include "stage/Stage.h"

namespace quelvo {
namespace {

// The player's side needs nothing but to be called.
class IdlePlayer : public PlayerOperations {
 public:
  void StepTimerOff() override {}
  void DisableNextButton() override {}
  void ShowAboutWindow() override {}
};

// The input lives in one memory file, rewritten per run; the reader opens it by name as it opens a lesson.
int script_fd = -1;
std::string script_path;

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::abort();
}

void WriteScript(const uint8_t* data, size_t size) {
  if (::ftruncate(script_fd, 0) != 0) Fail("ftruncate");
  size_t written = 0;
  while (written < size) {
    const ssize_t got = ::pwrite(script_fd, data + written, size - written, static_cast<off_t>(written));
    if (got <= 0) Fail("pwrite");
    written += static_cast<size_t>(got);
  }
}

// What a step may change that the window must show again.
struct Shown {
  std::array<QPoint, kSlotCount> places;
  std::array<bool, kSlotCount> visible;
  std::string panel_text;
  int32_t panel_font_size;
};

Shown ShownOf(const Stage& stage) {
  Shown shown{};
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    shown.places[static_cast<size_t>(slot - 1)] = stage.Slot(slot).place;
    shown.visible[static_cast<size_t>(slot - 1)] = stage.Slot(slot).visible;
  }
  shown.panel_text = stage.PanelText();
  shown.panel_font_size = stage.PanelFontSize();
  return shown;
}

// The part of a slot at `place` that can lie in the window (well beyond its client area), worked out in 64
// bits so that it does not lean on the stage's own clamping.
QRect OnScreen(QPoint place, QSize size) {
  constexpr int64_t kReach = 4096;
  const int64_t left = std::max<int64_t>(place.x(), -kReach), top = std::max<int64_t>(place.y(), -kReach);
  const int64_t right = std::min<int64_t>(int64_t{place.x()} + size.width() - 1, kReach);
  const int64_t bottom = std::min<int64_t>(int64_t{place.y()} + size.height() - 1, kReach);
  if (left > right || top > bottom) return QRect();
  return QRect(QPoint(static_cast<int>(left), static_cast<int>(top)),
               QPoint(static_cast<int>(right), static_cast<int>(bottom)));
}

// QRegion::contains(QRect) only asks for an overlap.
bool Covers(const QRegion& region, const QRect& rect) { return (QRegion(rect) - region).isEmpty(); }

// What the window does after each step: takes the marked areas, and lays out the panel's font when the
// panel changed. A slot that appeared, left or moved must be marked where it was and where it is, and a
// panel whose text or font changed must say so, or the window would keep showing the old state.
void ShowChanges(Stage& stage, const Shown& before) {
  const QRegion marked = stage.TakeMarkedRegion();
  const bool panel_changed = stage.TakePanelChanged();
  const Shown after = ShownOf(stage);
  for (size_t i = 0; i < kSlotCount; ++i) {
    if (before.places[i] == after.places[i] && before.visible[i] == after.visible[i]) continue;
    const QSize size = SlotTable()[i].size;
    if (before.visible[i] && !Covers(marked, OnScreen(before.places[i], size))) std::abort();
    if (after.visible[i] && !Covers(marked, OnScreen(after.places[i], size))) std::abort();
  }
  const bool panel_differs =
      before.panel_text != after.panel_text || before.panel_font_size != after.panel_font_size;
  if (panel_differs && !panel_changed) std::abort();
  if (panel_changed) {
    const QFontMetrics metrics(PanelFont(stage.PanelFontSize()));
    if (metrics.height() <= 0) std::abort();
  }
}

// The slots hold the embedded pictures, as in the player, so that showing a slot builds its real look. They
// are converted once: the stage keeps a picture already in its own format as a shared, read-only copy.
void LoadSlotPictures(Stage& stage) {
  static const std::array<QImage, kSlotCount> pictures = [] {
    std::array<QImage, kSlotCount> converted;
    for (int slot = 1; slot <= kSlotCount; ++slot) {
      const Picture& picture = DecodeSlotPicture(slot);
      const QImage rows(picture.rgb.data(), picture.width, picture.height, 3 * picture.width,
                        QImage::Format_RGB888);
      converted[static_cast<size_t>(slot - 1)] = rows.convertToFormat(QImage::Format_RGB32);
    }
    return converted;
  }();
  for (int slot = 1; slot <= kSlotCount; ++slot)
    stage.SetSlotPicture(slot, pictures[static_cast<size_t>(slot - 1)]);
}

// The stage's own promises, checked after the script has run.
void CheckStage(const Stage& stage) {
  if (const QImage* backing = stage.BackingImage(); backing && backing->size() != kSurfaceRect.size()) {
    std::abort();
  }
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    const SlotState& state = stage.Slot(slot);
    const QSize shown = state.picture.size().boundedTo(SlotTable()[static_cast<size_t>(slot - 1)].size);
    if (state.visible && stage.SlotLook(slot).size() != shown) std::abort();
  }
}

}  // namespace
}  // namespace quelvo

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Lives as long as the process: the stage's fonts need it in every run.
  new QGuiApplication(*argc, *argv);
  quelvo::script_fd = ::memfd_create("lesson-script", MFD_CLOEXEC);
  if (quelvo::script_fd < 0) quelvo::Fail("memfd_create");
  quelvo::script_path = "/proc/self/fd/" + std::to_string(quelvo::script_fd);
  // The slot pictures and the font caches are made once for the program's life; making them here keeps
  // them out of the first run's leak check.
  quelvo::Stage warm_up;
  quelvo::LoadSlotPictures(warm_up);
  warm_up.TextOut(0, 0, "warm up");
  quelvo::PanelFont(12);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quelvo;
  WriteScript(data, size);
  ScriptReader reader(script_path);
  Stage stage;
  LoadSlotPictures(stage);
  IdlePlayer player;
  Interpreter interpreter(reader, stage, player);
  try {
    reader.OpenScript();
  } catch (const LessonError&) {
    std::abort();  // the memory file is always there
  }
  // Every step reads at least one line and every line but the last ends in a byte of its own, so the script
  // must come to its end within size + 2 steps; more would be a reader that stopped moving.
  bool ended = false;
  for (size_t step = 0; step < size + 2 && !ended; ++step) {
    const Shown before = ShownOf(stage);
    try {
      interpreter.Step();
    } catch (const LessonError&) {
      // The error box shows it; the next tick reads on.
    }
    ShowChanges(stage, before);
    ended = interpreter.LessonEnded();
  }
  if (!ended) std::abort();
  CheckStage(stage);
  return 0;
}
