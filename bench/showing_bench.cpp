// SPDX-License-Identifier: GPL-3.0-or-later
// Showing a step: from the timer's tick to the window repainted on the offscreen platform, which is what a
// user waits for after each tick. Against a bare widget of the same size repainting the same area from a
// ready image: the toolkit's own floor for putting that area on screen.

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QtTest>
#include <cstdlib>
#include <memory>

#include "bench/BareSurface.h"
#include "bench/BenchMain.h"
#include "bench/MixedLesson.h"
#include "player/Form2.h"
#include "tests/TempLesson.h"

namespace {

constexpr int kCommands = 100'000;
constexpr QSize kScreenSize{800, 600};  // the player window's size on the full-screen display

// Counts the paint events of one window and its children.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* window) : window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window_) {
      ++paints;
    }
    return false;
  }

 private:
  QWidget* window_;
};

// Runs the event loop until `counter` has seen a paint and the events it came with are done.
// False when no paint came within a second.
bool WaitForPaint(PaintCounter& counter) {
  const int before = counter.paints;
  QElapsedTimer waited;
  waited.start();
  while (counter.paints == before) {
    if (waited.elapsed() > 1000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return true;
}

void ShowSteps(benchmark::State& state) {
  quelvo::testing::TempFolder folder;
  // No pauses: every step of this script changes what the window shows, so every tick ends in a paint.
  const auto path = folder.Write("Dode/Dode.tvk", quelvo::bench::MixedLesson(kCommands, false));
  int errors = 0;
  quelvo::TForm2 form(quelvo::Form2Links{
      .script = path,
      .error_box = [&errors](const std::string&) { ++errors; },
      .show_about = [] {},
      .closed = [] {},
  });
  form.setFixedSize(kScreenSize);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) {
    state.SkipWithError("the player window was never exposed");
    return;
  }
  PaintCounter counter(&form);
  int missed = 0, ticks = 0;
  for (auto _ : state) {
    if (++ticks > kCommands) {
      state.SkipWithError("the script ran out of commands");
      break;
    }
    form.Timer1Timer();
    if (!WaitForPaint(counter)) ++missed;
  }
  if (errors > 0) state.SkipWithError("the script raised errors");
  if (missed > 0) state.SkipWithError("some ticks were never followed by a paint");
}

// The bare floor, with something changed every tick, as a step changes the surface.
class TickingSurface : public quelvo::bench::BareSurface {
 public:
  TickingSurface() : BareSurface(WhiteSurface()) {}

  void Tick() {
    ++ticks_;
    Image().setPixel(static_cast<int>(ticks_ % 393u), 10, ticks_ & 1 ? 0xFF000000u : 0xFFFFFFFFu);
    update(Image().rect());
  }

 private:
  static QImage WhiteSurface() {
    QImage image(393, 465, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
  }

  unsigned ticks_ = 0;
};

void ShowBareRepaints(benchmark::State& state) {
  TickingSurface window;
  window.setFixedSize(kScreenSize);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    state.SkipWithError("the bare window was never exposed");
    return;
  }
  PaintCounter counter(&window);
  int missed = 0;
  for (auto _ : state) {
    window.Tick();
    if (!WaitForPaint(counter)) ++missed;
  }
  if (missed > 0) state.SkipWithError("some ticks were never followed by a paint");
}

}  // namespace

quelvo::bench::KeptAlive quelvo::bench::SetUpBenchmarks(int& argc, char** argv) {
  KeptAlive application = OffscreenApplication<QApplication>(argc, argv);
  RegisterPair("ShowingStep", benchmark::kMillisecond, ShowSteps, ShowBareRepaints);
  return application;
}
