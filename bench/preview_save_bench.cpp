// SPDX-License-Identifier: GPL-3.0-or-later
// An author's save, from the first byte written to the preview window's new pixels on an X server: the
// shipped lesson in the window `quelvo --preview` shows (made in this process, on the xcb platform) on an
// Xvfb of the benchmark's own, the author at its 30th or its 1st halt, and each save changing the colour of a
// short line drawn just before that halt. The save is made as editors make it: a new file renamed over the
// script, or the script rewritten in place. The window's area is read back with XGetImage from a second
// connection, in a thread of its own, until it has taken its new look; the time is that of the first read
// that showed it.
//
// The peer is the least a watching window can do for the same save: the same kind of file watch, the same
// settle delay, the file read and the same line's area repainted from the colour the file now names. What
// it takes is the watch, the settle delay and one paint reaching the server; what ours takes beyond it is
// playing the lesson again to the halt and showing it.

#include <QApplication>
#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/BenchMain.h"
#include "player/Form2.h"
#include "player/HeadlessPlay.h"
#include "shell/Preview.h"
#include "stage/StageAreas.h"
#include "tests/TempLesson.h"
#include "tests/XServer.h"

// After everything else: Xlib's macros clash with Qt's and others' names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;
using quelvo::testing::TempFolder;
using quelvo::testing::XServer;

// The new look counts as the window's last when nothing has changed for this long after it.
constexpr auto kSettled = std::chrono::milliseconds(250);
constexpr auto kGiveUp = std::chrono::seconds(3);
// The line each save recolours: on the visible surface, near its top, clear of the lesson's pictures.
constexpr int kMarkY = 3;
constexpr QRect kMarkArea(10, kMarkY - 2, 200, 5);
// The colours it alternates between, as the script writes them ($BBGGRR) and as the window shows them.
constexpr const char* kMarkColours[] = {"$0000FF", "$FF0000"};
constexpr QRgb kShownColours[] = {0xFF0000, 0x0000FF};

struct X {
  std::unique_ptr<XServer> server;
  Display* display = nullptr;  // the watcher's own connection, used by the reading thread only
  std::string why_not;
};

X& SharedX() {
  static X x = [] {
    X made;
    made.server = XServer::Start(XServer::Kind::Xvfb, &made.why_not, 1024, 768, 24);
    if (made.server) {
      made.display = XOpenDisplay(made.server->display().c_str());
      if (!made.display) made.why_not = "cannot connect to " + made.server->display();
    }
    return made;
  }();
  return x;
}

// A hash of what the window shows, read from the server.
std::optional<size_t> WindowPixels(Display* display, Window window) {
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(quelvo::kPlayerClientSize.width()),
                            static_cast<unsigned>(quelvo::kPlayerClientSize.height()), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  const std::string_view bytes(image->data, static_cast<size_t>(image->bytes_per_line) *
                                                static_cast<size_t>(quelvo::kPlayerClientSize.height()));
  const size_t hash = std::hash<std::string_view>{}(bytes);
  XDestroyImage(image);
  return hash;
}

std::string MarkLine(const char* colour) {
  const std::string y = std::to_string(kMarkY);
  return "Line\r\n10\r\n" + y + "\r\n200\r\n" + y + "\r\n3\r\n" + colour + "\r\n";
}

// The shipped lesson with the mark line before its `halt`th halt ("Pause" or "Stop"), in `colour`.
std::string LessonWithMark(const std::string& lesson, int halt, const char* colour) {
  size_t at = 0;
  for (int seen = 0; at < lesson.size();) {
    const size_t end = lesson.find("\r\n", at);
    if (end == std::string::npos) break;
    const std::string_view line(lesson.data() + at, end - at);
    if ((line == "Pause" || line == "Stop") && ++seen == halt) break;
    at = end + 2;
  }
  return lesson.substr(0, at) + MarkLine(colour) + lesson.substr(at);
}

enum class Save { kRename, kInPlace };

void Write(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void SaveAs(Save save, const std::filesystem::path& script, const std::string& bytes) {
  if (save == Save::kInPlace) return Write(script, bytes);
  const std::filesystem::path fresh = script.parent_path() / ("." + script.filename().string() + ".new");
  Write(fresh, bytes);
  std::filesystem::rename(fresh, script);
}

// Saves with `save` and runs the event loop until the window's area has settled in a new look: the
// seconds from the save's start to the first read that showed that look, or nothing (with the reason).
std::optional<double> SaveAndWatch(const std::function<void()>& save, Window window, std::string& why_not) {
  X& x = SharedX();
  const std::optional<size_t> before = WindowPixels(x.display, window);
  if (!before) {
    why_not = "cannot read the window";
    return std::nullopt;
  }
  QEventLoop loop;
  std::atomic<bool> gave_up = false;
  Clock::time_point start;
  Clock::time_point first_seen;
  std::atomic<bool> started = false;
  std::thread watcher([&] {
    while (!started) std::this_thread::yield();
    size_t last = *before;
    Clock::time_point last_change = start;
    bool changed = false;
    for (;;) {
      const std::optional<size_t> now = WindowPixels(x.display, window);
      const Clock::time_point seen = Clock::now();
      if (now && *now != last) {
        last = *now;
        last_change = first_seen = seen;
        changed = true;
      }
      if (changed && seen - last_change >= kSettled) break;
      if (seen - start > kGiveUp) {
        gave_up = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  start = Clock::now();
  started = true;
  save();
  loop.exec();
  watcher.join();
  if (gave_up) {
    why_not = "the window did not change";
    return std::nullopt;
  }
  return std::chrono::duration<double>(first_seen - start).count();
}

std::string ShippedLesson() {
  std::ifstream in(std::filesystem::path(QUELVO_SOURCE_DIR) / "Dode" / "Dode.tvk", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool HaveX(benchmark::State& state) {
  if (SharedX().display) return true;
  state.SkipWithError(("no X server: " + SharedX().why_not).c_str());
  return false;
}

// The shipped lesson in a folder of its own, with the mark before its `halt`th halt, saved with `save`.
struct MarkedLesson {
  MarkedLesson(int at_halt, Save how) : halt(at_halt), save(how) {
    std::filesystem::create_directories(script.parent_path());
    Write(script, LessonWithMark(lesson, halt, kMarkColours[0]));
  }
  void SaveWithMark(int colour) const {
    SaveAs(save, script, LessonWithMark(lesson, halt, kMarkColours[colour]));
  }

  const TempFolder folder;
  const std::filesystem::path script = folder.path() / "Dode" / "Dode.tvk";
  const std::string lesson = ShippedLesson();
  const int halt;
  const Save save;
};

// Shows `window` and times one save a repetition to its pixels, after a first save that is not timed (the
// first reload of a process pays for what is loaded once). Returns the colour index the mark has last.
int TimeSaves(benchmark::State& state, const MarkedLesson& lesson, QWidget& window) {
  window.show();
  QCoreApplication::processEvents();
  int colour = 1;
  const auto save = [&](std::string& why_not) {
    return SaveAndWatch([&] { lesson.SaveWithMark(colour); }, static_cast<Window>(window.winId()), why_not);
  };
  std::string why_not;
  if (!save(why_not)) {
    state.SkipWithError(why_not.c_str());
    return colour;
  }
  for (auto _ : state) {
    colour = 1 - colour;
    const std::optional<double> took = save(why_not);
    if (!took) {
      state.SkipWithError(why_not.c_str());
      break;
    }
    state.SetIterationTime(*took);
    state.counters["after_settle_ms"] = *took * 1e3 - quelvo::LessonWatch::kSettleMs;
  }
  state.counters["settle_ms"] = quelvo::LessonWatch::kSettleMs;
  return colour;
}

void PreviewSave(benchmark::State& state, int halt, Save save) {
  if (!HaveX(state)) return;
  const MarkedLesson lesson(halt, save);
  std::FILE* report = std::fopen("/dev/null", "w");
  {
    quelvo::PreviewWindow preview(lesson.script, {}, report);
    if (quelvo::PlayToHalt(preview.Player(), halt) != halt) {
      state.SkipWithError("the lesson has fewer halts");
    } else {
      const int colour = TimeSaves(state, lesson, preview);
      if (preview.Player().Halts() != halt)
        state.SkipWithError("the save did not come back to the same halt");
      const QRgb shown = preview.Player().grab(QRect(50, kMarkY, 1, 1)).toImage().pixel(0, 0) & 0xFFFFFF;
      if (shown != kShownColours[colour]) state.SkipWithError("the mark is not shown");
    }
  }
  std::fclose(report);
}

// The peer: a window that watches the file as the preview does, and after the same settle delay reads it
// and repaints the mark's area in the colour it names.
class WatchingWindow : public QWidget {
 public:
  explicit WatchingWindow(std::filesystem::path file) : file_(std::move(file)) {
    setFixedSize(quelvo::kPlayerClientSize);
    settle_.setSingleShot(true);
    settle_.setTimerType(Qt::PreciseTimer);  // as the preview's
    settle_.setInterval(quelvo::LessonWatch::kSettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] {
      std::ifstream in(file_, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      colour_ =
          bytes.find(MarkLine(kMarkColours[1])) != std::string::npos ? kShownColours[1] : kShownColours[0];
      update(kMarkArea);
    });
    const auto changed = [this] {
      watcher_.removePath(QString::fromStdString(file_.string()));
      watcher_.addPath(QString::fromStdString(file_.string()));
      settle_.start();
    };
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, changed);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
    watcher_.addPath(QString::fromStdString(file_.parent_path().string()));
    watcher_.addPath(QString::fromStdString(file_.string()));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.fillRect(QRect(10, kMarkY - 1, 191, 3), QColor::fromRgb(colour_));
  }

 private:
  std::filesystem::path file_;
  QFileSystemWatcher watcher_;
  QTimer settle_;
  QRgb colour_ = kShownColours[0];
};

void WatchingWindowSave(benchmark::State& state, Save save) {
  if (!HaveX(state)) return;
  const MarkedLesson lesson(30, save);
  WatchingWindow window(lesson.script);
  TimeSaves(state, lesson, window);
}

}  // namespace

quelvo::bench::KeptAlive quelvo::bench::SetUpBenchmarks(int& argc, char** argv) {
  // The reading thread has a connection of its own, but Xlib is told all the same.
  XInitThreads();
  // Without a server every row says why (HaveX); the server itself outlives the application.
  std::shared_ptr<QApplication> application;
  if (SharedX().display) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("DISPLAY", SharedX().server->display().c_str(), 1);
    application = std::make_shared<QApplication>(argc, argv);
    QApplication::setApplicationName("Quelvo");
  }
  struct Row {
    const char* name;
    int halt;
    Save save;
  };
  for (const Row& row :
       {Row{"PreviewSave30Rename", 30, Save::kRename}, Row{"PreviewSave30InPlace", 30, Save::kInPlace},
        Row{"PreviewSave1Rename", 1, Save::kRename}, Row{"PreviewSave1InPlace", 1, Save::kInPlace}}) {
    RegisterPair(
        row.name, benchmark::kMillisecond,
        [row](benchmark::State& state) { PreviewSave(state, row.halt, row.save); },
        [row](benchmark::State& state) { WatchingWindowSave(state, row.save); },
        [](benchmark::internal::Benchmark* run) {
          run->UseManualTime()->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true);
        });
  }
  return application;
}
