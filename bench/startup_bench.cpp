// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: from the process start to the splash's first paint on screen, and the peak memory by then,
// against a bare Qt window of the splash's size and place. Both run as a user starts them, on an Xvfb of
// our own, and are watched from outside the way a user sees them: the screen area the window covers is
// read back with XGetImage until it has taken its painted look. Neither program is changed or told
// anything for the measurement.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/BenchMain.h"
#include "tests/StartedProgram.h"
#include "tests/TempLesson.h"
#include "tests/XServer.h"

// After everything else: Xlib's macros clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;
using quelvo::testing::XServer;

constexpr int kScreenWidth = 1024, kScreenHeight = 768;
constexpr int kWindowWidth = 392, kWindowHeight = 266;  // the splash window; the bare one copies it
// The look counts as settled when the area has not changed for this long; the splash stays for 5 s.
constexpr auto kSettled = std::chrono::milliseconds(500);
constexpr auto kGiveUp = std::chrono::seconds(4);

// The X server and a connection to it, shared by every run.
struct Screen {
  std::unique_ptr<XServer> server;
  Display* display = nullptr;
  std::string why_not;
  ~Screen() {
    if (display) XCloseDisplay(display);
  }

  // A hash of what the screen shows where the window goes.
  std::optional<size_t> WindowArea() const {
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), (kScreenWidth - kWindowWidth) / 2,
                  (kScreenHeight - kWindowHeight) / 2, kWindowWidth, kWindowHeight, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const std::string_view bytes(image->data, static_cast<size_t>(image->bytes_per_line) * kWindowHeight);
    const size_t hash = std::hash<std::string_view>{}(bytes);
    XDestroyImage(image);
    return hash;
  }
};

Screen& SharedScreen() {
  static const std::unique_ptr<Screen> screen = [] {
    auto made = std::make_unique<Screen>();
    made->server = XServer::Start(XServer::Kind::Xvfb, &made->why_not, kScreenWidth, kScreenHeight, 24);
    if (made->server) {
      made->display = XOpenDisplay(made->server->display().c_str());
      if (!made->display) made->why_not = "cannot connect to " + made->server->display();
    }
    return made;
  }();
  return *screen;
}

// VmHWM of a running process, in KiB: the most it has had resident.
double PeakResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

struct StartUp {
  double seconds_to_paint;
  double peak_kib;
};

// Starts `binary` in `folder`, and returns when it has been put on screen in its settled look: the time
// of the first poll that saw that look, counted from just before the process was created.
std::optional<StartUp> StartAndWatch(const std::string& binary, const std::filesystem::path& folder,
                                     const Screen& screen, std::string& why_not) {
  const auto fail = [&why_not](std::string reason) {
    why_not = std::move(reason);
    return std::nullopt;
  };
  const std::optional<size_t> empty = screen.WindowArea();
  if (!empty) return fail("cannot read the screen");

  struct Look {
    Clock::duration at;
    size_t hash;
  };
  std::vector<Look> looks;
  const Clock::time_point start = Clock::now();
  quelvo::testing::StartedProgram program(binary, folder, screen.server->display());
  if (!program.Started()) return fail("cannot start " + binary);
  size_t last = *empty;
  Clock::time_point last_change = start;
  for (;;) {
    const std::optional<size_t> now = screen.WindowArea();
    const Clock::time_point seen = Clock::now();
    if (now && *now != last) {
      looks.push_back({seen - start, *now});
      last = *now;
      last_change = seen;
    }
    if (!looks.empty() && seen - last_change >= kSettled) break;
    if (seen - start > kGiveUp) return fail(binary + " put nothing on screen");
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double peak = PeakResidentKiB(program.pid());
  program.Signal(SIGTERM);
  if (!program.WaitForExit(5)) why_not = binary + " did not end on SIGTERM";

  // The first time the area showed its final look: earlier looks are a window not yet fully painted.
  Clock::duration first_paint{};
  for (const Look& look : looks) {
    if (look.hash == last) {
      first_paint = look.at;
      break;
    }
  }
  // The next run starts on an empty screen again.
  const Clock::time_point cleared = Clock::now();
  while (screen.WindowArea() != empty && Clock::now() - cleared < std::chrono::seconds(2)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return StartUp{std::chrono::duration<double>(first_paint).count(), peak};
}

void StartUpToFirstPaint(benchmark::State& state, const std::string& binary, bool with_lesson) {
  Screen& screen = SharedScreen();
  if (!screen.display) {
    state.SkipWithError(("no X server: " + screen.why_not).c_str());
    return;
  }
  quelvo::testing::TempFolder folder;
  // The player reads its lesson at start-up: the shipped one, where a user would have it.
  if (with_lesson) {
    std::filesystem::create_directories(folder.path() / "Dode");
    std::filesystem::copy_file(std::filesystem::path(QUELVO_SOURCE_DIR) / "Dode" / "Dode.tvk",
                               folder.path() / "Dode" / "Dode.tvk");
  }
  double peak_kib = 0;
  for (auto _ : state) {
    std::string why_not;
    const std::optional<StartUp> run = StartAndWatch(binary, folder.path(), screen, why_not);
    if (!run || !why_not.empty()) {
      state.SkipWithError(why_not.c_str());
      break;
    }
    state.SetIterationTime(run->seconds_to_paint);
    peak_kib = std::max(peak_kib, run->peak_kib);
  }
  state.counters["peak_rss_mib"] = peak_kib / 1024.0;
}

}  // namespace

// Google Benchmark's own --benchmark_enable_random_interleaving, which its header does not declare.
namespace benchmark {
extern bool FLAGS_benchmark_enable_random_interleaving;
}  // namespace benchmark

quelvo::bench::KeptAlive quelvo::bench::SetUpBenchmarks(int&, char**) {
  // Each run is one start of a fresh process; ten of them, and the table takes their median. The two
  // programs' runs take turns in a random order: on a shared machine the load drifts over the seconds the
  // runs take, and ten of one program and then ten of the other would give one of them the quieter half.
  benchmark::FLAGS_benchmark_enable_random_interleaving = true;
  RegisterPair(
      "StartUp", benchmark::kMillisecond,
      [](benchmark::State& state) { StartUpToFirstPaint(state, QUELVO_BINARY, true); },
      [](benchmark::State& state) { StartUpToFirstPaint(state, BARE_BINARY, false); },
      [](benchmark::internal::Benchmark* run) {
        run->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
      });
  return {};
}
