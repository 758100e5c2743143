// SPDX-License-Identifier: GPL-3.0-or-later
// Showing a step: from the timer's tick to the window repainted on the offscreen platform, which is what a
// user waits for after each tick. Against a bare widget of the same size that repaints, step by step, the
// very areas the player repainted, from a ready image: the toolkit's own floor for putting those areas on
// screen.

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QtTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BareSurface.h"
#include "bench/BenchMain.h"
#include "bench/PaintWatch.h"
#include "bench/MixedLesson.h"
#include "player/Form2.h"
#include "tests/TempLesson.h"

namespace {

constexpr int kCommands = 100'000;
constexpr int kMeasuredSteps = 50'000;
constexpr QSize kScreenSize{800, 600};  // the player window's size on the full-screen display

using quelvo::bench::PaintWatch;

// Runs the event loop until `watch` has seen a paint and the events it came with are done.
// False when no paint came within a second.
bool WaitForPaint(PaintWatch& watch) {
  const int before = watch.paints;
  QElapsedTimer waited;
  waited.start();
  while (watch.paints == before) {
    if (waited.elapsed() > 1000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return true;
}

std::unique_ptr<quelvo::TForm2> ShownPlayer(const std::filesystem::path& script, int& errors) {
  auto form = std::make_unique<quelvo::TForm2>(quelvo::Form2Links{
      .script = script,
      .error_box = [&errors](const std::string&) { ++errors; },
      .show_about = [] {},
      .closed = [] {},
  });
  form->setFixedSize(kScreenSize);
  form->show();
  if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
  return form;
}

// The script, and what each of its steps repainted in the player window, from one playing before either
// side is measured: the bare widget repaints exactly those areas, and the measured playing is checked
// against them.
struct Played {
  quelvo::testing::TempFolder folder;
  std::filesystem::path script;
  std::vector<QRegion> repainted;  // by step
  std::string why_not;
};

const Played& Script() {
  static const std::unique_ptr<Played> played = [] {
    auto made = std::make_unique<Played>();
    // No pauses: every step of this script changes what the window shows, so every tick ends in a paint.
    made->script = made->folder.Write("Dode/Dode.tvk", quelvo::bench::MixedLesson(kCommands, false));
    int errors = 0;
    const auto form = ShownPlayer(made->script, errors);
    if (!form) {
      made->why_not = "the player window was never exposed";
      return made;
    }
    PaintWatch watch(form.get());
    watch.TakeArea();
    for (int step = 0; step < kMeasuredSteps && errors == 0; ++step) {
      form->Timer1Timer();
      if (!WaitForPaint(watch)) {
        made->why_not = "a tick was never followed by a paint";
        break;
      }
      made->repainted.push_back(watch.TakeArea());
    }
    if (errors > 0) made->why_not = "the script raised errors";
    return made;
  }();
  return *played;
}

void ShowSteps(benchmark::State& state) {
  const Played& played = Script();
  int errors = 0;
  const auto form = ShownPlayer(played.script, errors);
  if (!form) {
    state.SkipWithError("the player window was never exposed");
    return;
  }
  PaintWatch watch(form.get());
  watch.TakeArea();
  size_t step = 0;
  bool missed = false, same = true;
  for (auto _ : state) {
    if (step >= played.repainted.size()) {
      state.SkipWithError("the script ran out of commands");
      break;
    }
    form->Timer1Timer();
    missed |= !WaitForPaint(watch);
    same &= watch.TakeArea() == played.repainted[step];
    ++step;
  }
  if (errors > 0) state.SkipWithError("the script raised errors");
  if (missed) state.SkipWithError("some ticks were never followed by a paint");
  if (!same) state.SkipWithError("the steps repainted other areas than on the first play");
}

// The bare floor, with something changed every tick, as a step changes the surface.
class TickingSurface : public quelvo::bench::BareSurface {
 public:
  TickingSurface() : BareSurface(WhiteWindow()) {}

  void Tick(const QRegion& area) {
    ++ticks_;
    const QPoint changed = area.boundingRect().topLeft();
    Image().setPixel(changed, ticks_ & 1 ? 0xFF000000u : 0xFFFFFFFFu);
    update(area);
  }

 private:
  static QImage WhiteWindow() {
    QImage image(kScreenSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
  }

  unsigned ticks_ = 0;
};

void ShowBareRepaints(benchmark::State& state) {
  const Played& played = Script();
  TickingSurface window;
  window.setFixedSize(kScreenSize);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    state.SkipWithError("the bare window was never exposed");
    return;
  }
  PaintWatch watch(&window);
  watch.TakeArea();
  size_t step = 0;
  bool missed = false, same = true;
  for (auto _ : state) {
    if (step >= played.repainted.size()) {
      state.SkipWithError("the script ran out of commands");
      break;
    }
    const QRegion& area = played.repainted[step];
    window.Tick(area);
    missed |= !WaitForPaint(watch);
    same &= watch.TakeArea() == area;
    ++step;
  }
  if (missed) state.SkipWithError("some ticks were never followed by a paint");
  if (!same) state.SkipWithError("the bare widget repainted other areas than it was told");
}

}  // namespace

quelvo::bench::KeptAlive quelvo::bench::SetUpBenchmarks(int& argc, char** argv) {
  KeptAlive application = OffscreenApplication<QApplication>(argc, argv);
  if (const std::string& why_not = Script().why_not; !why_not.empty()) {
    const auto fail = [why_not](benchmark::State& state) { state.SkipWithError(why_not.c_str()); };
    RegisterPair("ShowingStep", benchmark::kMillisecond, fail, fail);
    return application;
  }
  // Each iteration is one step; each repetition plays the script from its start in a new window.
  RegisterPair("ShowingStep", benchmark::kMicrosecond, ShowSteps, ShowBareRepaints,
               [](benchmark::internal::Benchmark* run) {
                 run->Iterations(kMeasuredSteps)->Repetitions(5)->ReportAggregatesOnly(true);
               });
  return application;
}
