// SPDX-License-Identifier: GPL-3.0-or-later
// Showing a step on a real X server: the main thread's CPU time from the tick to the repaint painted,
// flushed and taken by the server, over every step of the shipped lesson, in the player window on an Xvfb
// of our own. Against a bare widget of the same size on the same server that repaints, step by step, the
// very areas the player repainted, from one ready image: the toolkit's floor for putting those areas on
// that screen. Only the main thread's CPU counts (CLOCK_THREAD_CPUTIME_ID): the server's own work and the
// waits for it are the same for both and are not the program's.
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <utility>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BareSurface.h"
#include "bench/BenchMain.h"
#include "bench/PaintWatch.h"
#include "player/Form2.h"
#include "tests/TempLesson.h"
#include "tests/XServer.h"

// After everything else: Xlib's macros clash with other headers.
#include <X11/Xlib.h>

namespace {

using quelvo::bench::PaintWatch;

constexpr QSize kScreenSize{800, 600};  // the player window's size on the full-screen display

double CpuSeconds(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
double ThreadCpuSeconds() { return CpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

// What follows a tick in the event loop, as the program's own loop runs it: the posted repaint (if the
// tick asked for one) painted and flushed, then a round trip, so the server has taken every request.
// Waiting blocks without using the CPU. False when a repaint was due and none came within a second.
bool FinishStep(PaintWatch& watch, bool repaint_due) {
  const int before = watch.paints;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (repaint_due && watch.paints == before) {
    QElapsedTimer waited;
    waited.start();
    QTimer wake;  // lets the blocking wait look at the clock now and then
    wake.start(100);
    while (watch.paints == before) {
      if (waited.elapsed() > 1000) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  }
  XSync(qApp->nativeInterface<QNativeInterface::QX11Application>()->display(), False);
  return true;
}

bool ShowAndSettle(QWidget& window) {
  window.setFixedSize(kScreenSize);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return false;
  // The first paint and whatever the mapping brings are over before the first step.
  QTest::qWait(100);
  return true;
}

// The shipped lesson played once to its end: what each step repainted. Played before either side is
// measured, so that the bare widget repaints exactly what the player did, step for step; the measured run
// of the player is checked against it.
struct ShippedLesson {
  std::unique_ptr<quelvo::testing::TempFolder> folder;
  std::filesystem::path script;
  std::vector<QRegion> repainted;  // by step
  QImage last_frame;               // the window at the lesson's end, as the bare widget shows it
  std::string why_not;
};

std::unique_ptr<quelvo::TForm2> PlayerWindow(const std::filesystem::path& script, int& errors) {
  return std::make_unique<quelvo::TForm2>(quelvo::Form2Links{
      .script = script,
      .error_box = [&errors](const std::string&) { ++errors; },
      .show_about = [] {},
      .closed = [] {},
  });
}

const ShippedLesson& Lesson() {
  static const std::unique_ptr<ShippedLesson> lesson = [] {
    auto made = std::make_unique<ShippedLesson>();
    made->folder = std::make_unique<quelvo::testing::TempFolder>();
    // Where a user has it; the lesson brings no pictures of its own, so the shipped ones are shown.
    std::filesystem::create_directories(made->folder->path() / "Dode");
    made->script = made->folder->path() / "Dode" / "Dode.tvk";
    std::filesystem::copy_file(std::filesystem::path(QUELVO_SOURCE_DIR) / "Dode" / "Dode.tvk", made->script);
    int errors = 0;
    const auto form = PlayerWindow(made->script, errors);
    if (!ShowAndSettle(*form)) {
      made->why_not = "the player window was never exposed";
      return made;
    }
    PaintWatch watch(form.get());
    while (!form->LessonEnded() && errors == 0) {
      form->Timer1Timer();
      // A step that asks for no repaint is told from one whose repaint is slow by waiting a while.
      QElapsedTimer waited;
      waited.start();
      const int before = watch.paints;
      while (watch.paints == before && waited.elapsed() < 50) QCoreApplication::processEvents();
      made->repainted.push_back(watch.TakeArea());
    }
    if (errors > 0) made->why_not = "the shipped lesson raised errors";
    made->last_frame = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return made;
  }();
  return *lesson;
}

// The whole process's CPU time per step over a repetition, for comparison: the toolkit hands parts of some
// drawing to helper threads, and the connection to the server has a reader thread of its own.
class ProcessCpu {
 public:
  ProcessCpu() : start_(CpuSeconds(CLOCK_PROCESS_CPUTIME_ID)) {}
  void Count(benchmark::State& state) const {
    state.counters["process_cpu_us"] =
        (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - start_) * 1e6 / static_cast<double>(state.iterations());
  }

 private:
  double start_;
};

void CountSteps(benchmark::State& state, const ShippedLesson& lesson, double cpu_seconds) {
  int64_t painted = 0, pixels = 0;
  for (const QRegion& area : lesson.repainted) {
    painted += area.isEmpty() ? 0 : 1;
    for (const QRect& rect : area) pixels += int64_t{rect.width()} * rect.height();
  }
  const auto steps = static_cast<double>(lesson.repainted.size());
  state.counters["steps"] = steps;
  state.counters["repainted_steps"] = static_cast<double>(painted);
  state.counters["pixels_per_step"] = static_cast<double>(pixels) / steps;
  state.counters["cpu_ms_per_lesson"] = cpu_seconds * 1e3 / static_cast<double>(state.iterations()) * steps;
}

void ShowSteps(benchmark::State& state) {
  const ShippedLesson& lesson = Lesson();
  int errors = 0;
  const auto form = PlayerWindow(lesson.script, errors);
  if (!ShowAndSettle(*form)) {
    state.SkipWithError("the player window was never exposed");
    return;
  }
  PaintWatch watch(form.get());
  watch.TakeArea();
  size_t step = 0;
  bool same = true, missed = false;
  double total = 0, in_tick = 0;
  const ProcessCpu process;
  for (auto _ : state) {
    const bool due = !lesson.repainted[step].isEmpty();
    const double start = ThreadCpuSeconds();
    form->Timer1Timer();
    const double stepped = ThreadCpuSeconds();
    missed |= !FinishStep(watch, due);
    const double used = ThreadCpuSeconds() - start;
    state.SetIterationTime(used);
    total += used;
    in_tick += stepped - start;
    same &= watch.TakeArea() == lesson.repainted[step];
    ++step;
  }
  process.Count(state);
  if (errors > 0) state.SkipWithError("the lesson raised errors");
  if (missed) state.SkipWithError("some ticks were never followed by a repaint");
  if (!same) state.SkipWithError("the steps repainted other areas than on the first play");
  CountSteps(state, lesson, total);
  // Where it goes: the tick's own work (the lesson's command, a halt kept), and the showing after it.
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["tick_us"] = in_tick * 1e6 / iterations;
  state.counters["show_us"] = (total - in_tick) * 1e6 / iterations;
}

// The peer repaints the areas the player repainted, so both send the server the same amount.
void ShowBareRepaints(benchmark::State& state) {
  const ShippedLesson& lesson = Lesson();
  quelvo::bench::BareSurface window(lesson.last_frame);
  if (!ShowAndSettle(window)) {
    state.SkipWithError("the bare window was never exposed");
    return;
  }
  PaintWatch watch(&window);
  watch.TakeArea();
  size_t step = 0;
  bool same = true, missed = false;
  double total = 0;
  const ProcessCpu process;
  for (auto _ : state) {
    const QRegion& area = lesson.repainted[step];
    const double start = ThreadCpuSeconds();
    if (!area.isEmpty()) window.update(area);
    missed |= !FinishStep(watch, !area.isEmpty());
    const double used = ThreadCpuSeconds() - start;
    state.SetIterationTime(used);
    total += used;
    same &= watch.TakeArea() == area;
    ++step;
  }
  process.Count(state);
  if (missed) state.SkipWithError("some updates were never followed by a repaint");
  if (!same) state.SkipWithError("the bare widget repainted other areas than it was told");
  CountSteps(state, lesson, total);
  state.counters["show_us"] = total * 1e6 / static_cast<double>(state.iterations());
}

}  // namespace

quelvo::bench::KeptAlive quelvo::bench::SetUpBenchmarks(int& argc, char** argv) {
  // The server outlives the application that is connected to it.
  struct Kept {
    std::unique_ptr<quelvo::testing::XServer> server;
    std::unique_ptr<QApplication> application;
  };
  auto kept = std::make_shared<Kept>();
  std::string why_not;
  // The player's own screen: 800 x 600 in 24 bits, where the window is shown as it is.
  kept->server = quelvo::testing::XServer::Start(quelvo::testing::XServer::Kind::Xvfb, &why_not,
                                                 kScreenSize.width(), kScreenSize.height(), 24);
  if (kept->server) {
    ::setenv("DISPLAY", kept->server->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    kept->application = std::make_unique<QApplication>(argc, argv);
    if (const ShippedLesson& lesson = Lesson(); !lesson.why_not.empty()) why_not = lesson.why_not;
  } else {
    why_not = "no X server: " + why_not;
  }
  if (!why_not.empty()) {
    const auto fail = [why_not](benchmark::State& state) { state.SkipWithError(why_not.c_str()); };
    RegisterPair("ShowingStepOnX", benchmark::kMicrosecond, fail, fail);
    return kept;
  }
  // Each iteration is one step; each repetition plays the whole lesson in a new window.
  const auto steps = static_cast<benchmark::IterationCount>(Lesson().repainted.size());
  RegisterPair("ShowingStepOnX", benchmark::kMicrosecond, ShowSteps, ShowBareRepaints,
               [steps](benchmark::internal::Benchmark* run) {
                 run->UseManualTime()->Iterations(steps)->Repetitions(10)->ReportAggregatesOnly(true);
               });
  return kept;
}
