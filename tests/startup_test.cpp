// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on real X servers of the test's own: the splash, the mode switch, the player, the end.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QImage>
#include <QTransform>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/StartedProgram.h"
#include "tests/TempLesson.h"
#include "tests/WaitFor.h"
#include "tests/XServer.h"
// clang-format off
#include "tests/XClient.h"
// clang-format on

namespace quelvo {
namespace {

using testing::ScriptOf;
using testing::StartedProgram;
using testing::TempFolder;
using testing::WaitFor;
using testing::XClient;
using testing::XServer;

#define SKIP_UNLESS_ALLOWED(kind) \
  if (!XServer::AllowedHere(kind)) GTEST_SKIP() << "Xorg with a private configuration needs root"
using Size = std::pair<int, int>;

constexpr Size kDesktop{1024, 768};
constexpr Size kPlayer{800, 600};
constexpr uint32_t kWhite = 0xFFFFFF;

std::optional<XClient::TopWindow> WindowOfSize(const XClient& x, int width, int height) {
  for (const auto& window : x.VisibleWindows()) {
    if (window.width == width && window.height == height) return window;
  }
  return std::nullopt;
}

// The program's window of that size (mutter's own guard window may have the monitor's size too).
std::optional<XClient::TopWindow> ProgramWindowOfSize(const XClient& x, Size size) {
  for (const auto& window : x.VisibleWindows()) {
    if (window.name == "Quelvo" && window.width == size.first && window.height == size.second) return window;
  }
  return std::nullopt;
}

// The program's window that the window manager shows full screen: the player.
std::optional<XClient::TopWindow> FullScreenWindow(const XClient& x) {
  for (const auto& window : x.VisibleWindows()) {
    if (window.name == "Quelvo" && x.FullScreen(window.id)) return window;
  }
  return std::nullopt;
}

bool ExitedNormally(const std::optional<int>& status) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// A server, a lesson folder and the program started in it.
class ProgramRun {
 public:
  // `arrange` sets the desktop up as the user has it before the program starts.
  explicit ProgramRun(XServer::Kind kind, const std::string* script = nullptr, int depth = 16,
                      std::vector<std::string> arguments = {},
                      const std::function<void(const std::string& display, const XClient&)>& arrange = {},
                      Size screen = kDesktop) {
    std::string why_not;
    server_ = XServer::Start(kind, &why_not, screen.first, screen.second, depth);
    if (!server_) {
      ADD_FAILURE() << "no X server: " << why_not;
      return;
    }
    if (script) folder_.Write("Dode/Dode.tvk", *script);
    x_ = std::make_unique<XClient>(server_->display());
    if (arrange) arrange(server_->display(), *x_);
    desktop_ = x_->Desktop();
    program_ = std::make_unique<StartedProgram>(QUELVO_BINARY, folder_.path(), server_->display(),
                                                server_->environment(), std::move(arguments));
  }

  bool Ready() const { return server_ && x_ && x_->Connected() && program_ && program_->Started(); }
  XServer& server() { return *server_; }
  XClient& x() { return *x_; }
  StartedProgram& program() { return *program_; }
  TempFolder& folder() { return folder_; }

  std::optional<XClient::TopWindow> Splash() { return WindowOfSize(*x_, 392, 266); }
  std::optional<XClient::TopWindow> Player() {
    auto window = WindowOfSize(*x_, kPlayer.first, kPlayer.second);
    return window && window->x == 0 && window->y == 0 ? window : std::nullopt;
  }
  bool ScreenIs(Size size) { return x_->ScreenSize() == size; }
  // The whole configuration (`xrandr --verbose`) is what it was before the program started.
  bool DesktopIsBack() { return x_->Desktop() == desktop_; }
  const std::string& DesktopBefore() const { return desktop_; }

 private:
  std::unique_ptr<XServer> server_;
  TempFolder folder_;
  std::unique_ptr<XClient> x_;
  std::string desktop_;
  std::unique_ptr<StartedProgram> program_;
};

// The player as shown before the first command, read from `window` (0: the screen) with the layout at
// `origin`, scaled by `scale`: the surface in the window background, the panel white, and the two apart.
bool ShowsThePlayer(const std::function<uint32_t(int, int)>& pixel, int origin_x, int origin_y,
                    double scale = 1) {
  const auto at = [&](int x, int y) {
    return pixel(origin_x + static_cast<int>(x * scale), origin_y + static_cast<int>(y * scale));
  };
  const uint32_t surface = at(100, 100);
  return surface != kWhite && surface == at(300, 550) && at(500, 300) == kWhite;
}
bool ShowsThePlayer(const XClient& x, Window window = 0, int origin_x = 0, int origin_y = 0, double scale = 1) {
  const auto pixel = [&](int px, int py) {
    const std::vector<uint32_t> one = x.ScreenPixels(px, py, 1, 1, window);
    return one.empty() ? 0xFFFFFFFFu : one[0];
  };
  return ShowsThePlayer(pixel, origin_x, origin_y, scale);
}

// Where a window of `window` pixels shows the 800 x 600 layout: scaled by one factor to fit, centred.
struct ScaledLayout {
  double scale;
  int x, y, width, height;
  explicit ScaledLayout(Size window)
      : scale(std::min(window.first / 800.0, window.second / 600.0)),
        x((window.first - static_cast<int>(std::lround(800 * scale))) / 2),
        y((window.second - static_cast<int>(std::lround(600 * scale))) / 2),
        width(static_cast<int>(std::lround(800 * scale))),
        height(static_cast<int>(std::lround(600 * scale))) {}
  // The window pixel that shows the middle of layout pixel (`lx`, `ly`).
  std::pair<int, int> At(double lx, double ly) const {
    return {x + static_cast<int>((lx + 0.5) * scale), y + static_cast<int>((ly + 0.5) * scale)};
  }
};

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string ProgramLog(const TempFolder& folder) {
  std::ifstream in(folder.path() / "program.log");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr const char* kScaledNotice = "the display could not switch to 800 x 600; the lesson is shown scaled";

TEST(Startup, SplashThenPlayerAt800x600ThenTheDesktopModeAgain) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  const std::string script = ScriptOf({"Clear", "Line", "10", "20", "200", "20", "3", "255", "Pause"});
  ProgramRun run(XServer::Kind::DummyXorg, &script);
  ASSERT_TRUE(run.Ready());

  ASSERT_TRUE(WaitFor([&] { return run.Splash().has_value(); }, 4)) << "no splash window";
  const auto splash = *run.Splash();
  EXPECT_EQ(splash.x, (1024 - 392) / 2);
  EXPECT_EQ(splash.y, (768 - 266) / 2);
  EXPECT_EQ(splash.name, "Quelvo");
  EXPECT_TRUE(run.ScreenIs(kDesktop));

  ASSERT_TRUE(WaitFor([&] { return run.ScreenIs(kPlayer); }, 12)) << "the mode never switched";
  EXPECT_GE(run.program().SecondsSinceStart(), 4.9) << "the splash ended early";
  ASSERT_TRUE(WaitFor([&] { return run.Player().has_value(); }, 4)) << "no full-screen player window";
  EXPECT_FALSE(run.Splash().has_value()) << "the splash is still up";
  const Window player = run.Player()->id;
  EXPECT_TRUE(WaitFor([&] { return run.x().Focus() == player; }, 4))
      << "the player window has no keyboard focus";

  // Before the first command the surface shows only the window background. On this 16-bit screen the
  // toolkit once drew stray copies of the panel's and the buttons' one-bit glyphs there.
  // Shown and focused is not yet painted: wait for the panel's white and one background colour above and
  // below the surface's edge.
  const auto painted = [&] {
    const uint32_t colour = run.x().ScreenPixel(100, 100);
    return colour != kWhite && colour == run.x().ScreenPixel(300, 550) &&
           run.x().ScreenPixel(500, 300) == kWhite;
  };
  ASSERT_TRUE(WaitFor(painted, 4)) << "the player window was never painted";
  const uint32_t background = run.x().ScreenPixel(100, 100);
  const std::vector<uint32_t> surface = run.x().ScreenPixels(0, 0, 392, 465);
  EXPECT_EQ(std::count(surface.begin(), surface.end(), background), 392 * 465)
      << "stray pixels on the surface";
  const std::vector<uint32_t> below = run.x().ScreenPixels(0, 465, 520, 135);
  EXPECT_EQ(std::count(below.begin(), below.end(), background), 520 * 135)
      << "stray pixels below the surface";

  // Enter reaches the speed control, which starts the lesson: "Clear" whitens the surface, then the line.
  run.x().Type("Return");
  EXPECT_TRUE(WaitFor([&] { return run.x().ScreenPixel(100, 100) == kWhite; }, 4))
      << "Enter did not start the lesson";
  EXPECT_TRUE(WaitFor([&] { return run.x().ScreenPixel(100, 20) == 0xFF0000; }, 4))
      << "the red line never came";

  run.x().Click(736, 580);  // "Выход"
  EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(5))) << "the exit button did not end the program";
  EXPECT_TRUE(WaitFor([&] { return run.ScreenIs(kDesktop); }, 3)) << "the desktop's mode was not put back";
}

// A desktop at 200 % (GNOME and KDE set Xft.dpi to 192 on X11) or Qt's own scale variables: every window
// (splash, player, about window) keeps its pixels. The switched player once came up 1600 x 1200 with its buttons off the screen.
TEST(Startup, ADesktopScaleLeavesEveryWindowPixelForPixel) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  struct Scale {
    const char* name;
    const char* xft_dpi;  // merged into the server's resources before the program starts, or null
    std::vector<std::string> environment;
  };
  const Scale kScales[] = {
      {"unscaled (the pixels the others must show)", nullptr, {}},
      {"QT_SCALE_FACTOR=2", nullptr, {"QT_SCALE_FACTOR=2"}},
      {"QT_SCREEN_SCALE_FACTORS=2", nullptr, {"QT_SCREEN_SCALE_FACTORS=2"}},
      {"Xft.dpi: 192", "192", {}},
      {"Xft.dpi: 192 with QT_ENABLE_HIGHDPI_SCALING=1", "192", {"QT_ENABLE_HIGHDPI_SCALING=1"}},
  };
  std::string why_not;
  const std::unique_ptr<XServer> server = XServer::Start(XServer::Kind::DummyXorg, &why_not, 1024, 768, 24);
  ASSERT_TRUE(server) << why_not;
  const XClient x(server->display());
  ASSERT_TRUE(x.Connected());
  std::vector<uint32_t> unscaled_splash, unscaled_player, unscaled_about;
  for (const Scale& scale : kScales) {
    SCOPED_TRACE(scale.name);
    const std::string resources = "DISPLAY=" + server->display() + " xrdb ";
    ASSERT_EQ(std::system((resources + (scale.xft_dpi ? "-merge" : "-remove") + " </dev/null").c_str()), 0);
    if (scale.xft_dpi) {
      const std::string merge =
          "echo 'Xft.dpi: " + std::string(scale.xft_dpi) + "' | " + resources + "-merge";
      ASSERT_EQ(std::system(merge.c_str()), 0);
    }
    const TempFolder folder;
    folder.Write("Dode/Dode.tvk", ScriptOf({"Stop"}));
    StartedProgram program(QUELVO_BINARY, folder.path(), server->display(), scale.environment);
    ASSERT_TRUE(program.Started());

    ASSERT_TRUE(WaitFor([&] { return WindowOfSize(x, 392, 266).has_value(); }, 4)) << "no 392 x 266 splash";
    const auto splash = *WindowOfSize(x, 392, 266);
    EXPECT_EQ(splash.x, (1024 - 392) / 2);
    EXPECT_EQ(splash.y, (768 - 266) / 2);
    const auto splash_pixels = [&] { return x.ScreenPixels(splash.x, splash.y, 392, 266); };
    if (unscaled_splash.empty()) {
      // Painted once its picture's ground is there, inside the panel's edge.
      ASSERT_TRUE(WaitFor([&] { return x.ScreenPixel(splash.x + 200, splash.y + 20) != 0; }, 3));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      unscaled_splash = splash_pixels();
    } else {
      EXPECT_TRUE(WaitFor([&] { return splash_pixels() == unscaled_splash; }, 3)) << "the splash differs";
    }

    ASSERT_TRUE(WaitFor([&] { return x.ScreenSize() == kPlayer; }, 12)) << "the mode never switched";
    ASSERT_TRUE(WaitFor([&] { return WindowOfSize(x, 800, 600).has_value(); }, 4))
        << "no 800 x 600 player window";
    EXPECT_EQ(WindowOfSize(x, 800, 600)->x, 0);
    EXPECT_EQ(WindowOfSize(x, 800, 600)->y, 0);
    ASSERT_TRUE(WaitFor([&] { return ShowsThePlayer(x); }, 4)) << "the player window was never painted";
    const auto player_pixels = [&] { return x.ScreenPixels(0, 0, 800, 600); };
    if (unscaled_player.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      unscaled_player = player_pixels();
    } else {
      EXPECT_TRUE(WaitFor([&] { return player_pixels() == unscaled_player; }, 3)) << "the player differs";
    }
    // The about window, from the authors button: 392 x 266, centred on the 800 x 600 screen, its pixels too.
    x.Click(736, 548);  // "Об авторах"
    ASSERT_TRUE(WaitFor([&] { return WindowOfSize(x, 392, 266).has_value(); }, 4)) << "no 392 x 266 about window";
    EXPECT_EQ(WindowOfSize(x, 392, 266)->x, (800 - 392) / 2);
    EXPECT_EQ(WindowOfSize(x, 392, 266)->y, (600 - 266) / 2);
    const auto about_pixels = [&] { return x.ScreenPixels((800 - 392) / 2, (600 - 266) / 2, 392, 266); };
    if (unscaled_about.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      unscaled_about = about_pixels();
    } else {
      EXPECT_TRUE(WaitFor([&] { return about_pixels() == unscaled_about; }, 3)) << "the about window differs";
    }
    program.Signal(SIGTERM);
    EXPECT_TRUE(ExitedNormally(program.WaitForExit(5)));
    EXPECT_TRUE(WaitFor([&] { return x.ScreenSize() == kDesktop; }, 3));
  }
}

TEST(Startup, SignalsEndTheProgramAndPutTheModeBack) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    const std::string script = ScriptOf({"Stop"});
    ProgramRun run(XServer::Kind::DummyXorg, &script);
    ASSERT_TRUE(run.Ready());
    ASSERT_TRUE(WaitFor([&] { return run.Player().has_value() && run.ScreenIs(kPlayer); }, 12))
        << signal_number;
    run.program().Signal(signal_number);
    EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(5))) << signal_number;
    EXPECT_TRUE(WaitFor([&] { return run.DesktopIsBack(); }, 3)) << signal_number;
  }
}

TEST(Startup, AKilledProgramStillGetsTheModePutBack) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  const std::string script = ScriptOf({"Stop"});
  ProgramRun run(XServer::Kind::DummyXorg, &script);
  ASSERT_TRUE(run.Ready());
  ASSERT_TRUE(WaitFor([&] { return run.ScreenIs(kPlayer); }, 12));
  run.program().Signal(SIGKILL);
  run.program().WaitForExit(5);
  EXPECT_TRUE(WaitFor([&] { return run.ScreenIs(kDesktop); }, 5));
}

TEST(Startup, ClosingTheSplashEndsTheProgramAndLeavesTheModeAlone) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  const std::string script = ScriptOf({"Stop"});
  ProgramRun run(XServer::Kind::DummyXorg, &script);
  ASSERT_TRUE(run.Ready());
  ASSERT_TRUE(WaitFor([&] { return run.Splash().has_value(); }, 4));
  run.x().RequestClose(run.Splash()->id);
  EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(4)));
  EXPECT_LT(run.program().SecondsSinceStart(), 5.0);
  EXPECT_TRUE(run.ScreenIs(kDesktop));
}

// Xvfb has one mode only: the request fails, and the lesson plays full screen without a change of mode, the
// layout scaled to the largest size the monitor holds, centred, dark around, the keys and the pointer
// working at the scaled places; one line on standard error says why.
TEST(Startup, AScreenWithout800x600PlaysTheLessonScaledToIt) {
  struct Screen {
    Size size;
    int depth;
  };
  for (const Screen& screen : {Screen{{1024, 768}, 16}, Screen{{3840, 2160}, 24}}) {
    SCOPED_TRACE(std::to_string(screen.size.first) + "x" + std::to_string(screen.size.second));
    const std::string script = ScriptOf({"Clear", "Line", "10", "20", "200", "20", "3", "255", "Pause"});
    ProgramRun run(XServer::Kind::Xvfb, &script, screen.depth, {}, {}, screen.size);
    ASSERT_TRUE(run.Ready());
    ASSERT_TRUE(WaitFor([&] { return run.Splash().has_value(); }, 4));
    const auto player = [&] {
      const auto window = ProgramWindowOfSize(run.x(), screen.size);
      return window && window->x == 0 && window->y == 0 ? window : std::nullopt;
    };
    ASSERT_TRUE(WaitFor([&] { return player().has_value(); }, 12)) << "no monitor-sized player window";
    EXPECT_GE(run.program().SecondsSinceStart(), 4.9) << "the splash ended early";
    const ScaledLayout layout(screen.size);
    ASSERT_TRUE(WaitFor([&] { return ShowsThePlayer(run.x(), 0, layout.x, layout.y, layout.scale); }, 4))
        << "the scaled layout was never painted";
    EXPECT_FALSE(run.Splash().has_value());
    if (layout.x > 0) {
      for (const int x : {0, layout.x - 1, layout.x + layout.width, screen.size.first - 1})
        EXPECT_EQ(run.x().ScreenPixel(x, screen.size.second / 2), 0u) << "not dark at x " << x;
    }
    EXPECT_EQ(Occurrences(ProgramLog(run.folder()), kScaledNotice), 1u) << ProgramLog(run.folder());

    // Enter reaches the speed control: the lesson draws its red line, scaled.
    run.x().Type("Return");
    const auto [line_x, line_y] = layout.At(100, 20);
    EXPECT_TRUE(WaitFor([&] { return run.x().ScreenPixel(line_x, line_y) == 0xFF0000; }, 4))
        << "Enter did not start the lesson, or the line is not at its scaled place";
    // A click left of the speed control's thumb, on its picture, moves the thumb: its picture changes.
    const auto [bar_x, bar_y] = layout.At(520, 544);
    const auto bar = [&, bar_x = bar_x, bar_y = bar_y] {
      return run.x().ScreenPixels(bar_x, bar_y, static_cast<unsigned>(150 * layout.scale),
                                  static_cast<unsigned>(45 * layout.scale));
    };
    const std::vector<uint32_t> before = bar();
    const auto [groove_x, groove_y] = layout.At(560, 566);
    run.x().Click(groove_x, groove_y);
    EXPECT_TRUE(WaitFor([&] { return bar() != before; }, 3)) << "the speed control's picture did not change";

    const auto [exit_x, exit_y] = layout.At(736, 580);  // "Выход"
    run.x().Click(exit_x, exit_y);
    EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(5))) << "the exit button's scaled place did not end it";
    EXPECT_TRUE(run.DesktopIsBack());
  }
}

// A lesson that is a link to a device (/dev/zero would be read for ever, memory growing without end): the
// player refuses it at its open with an error box, and a signal still ends the program within a second.
TEST(Startup, AScriptThatIsADeviceGetsAnErrorBoxAndASignalEndsTheProgram) {
  ProgramRun run(XServer::Kind::Xvfb);
  ASSERT_TRUE(run.Ready());
  std::filesystem::create_directory(run.folder().path() / "Dode");
  std::filesystem::create_symlink("/dev/zero", run.folder().path() / "Dode" / "Dode.tvk");
  const auto box = [&]() -> std::optional<XClient::TopWindow> {
    for (const auto& window : run.x().VisibleWindows()) {
      if (window.name == "Quelvo" && !(window.width == 392 && window.height == 266)) return window;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(WaitFor([&] { return box().has_value(); }, 6)) << "no error box for the device";
  const auto signalled = std::chrono::steady_clock::now();
  run.program().Signal(SIGTERM);
  const std::optional<int> status = run.program().WaitForExit(1.0);
  ASSERT_TRUE(status.has_value()) << "still running a second after SIGTERM";
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count(), 1.0);
  EXPECT_TRUE(WaitFor([&] { return run.DesktopIsBack(); }, 3));
}

TEST(Startup, AMissingLessonShowsItsErrorBoxDuringTheSplash) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  for (const bool with_folder : {false, true}) {
    ProgramRun run(XServer::Kind::DummyXorg);
    ASSERT_TRUE(run.Ready());
    if (with_folder) std::filesystem::create_directory(run.folder().path() / "Dode");
    const auto box = [&]() -> std::optional<XClient::TopWindow> {
      for (const auto& window : run.x().VisibleWindows()) {
        if (window.name == "Quelvo" && !(window.width == 392 && window.height == 266)) return window;
      }
      return std::nullopt;
    };
    ASSERT_TRUE(WaitFor([&] { return box().has_value() && run.Splash().has_value(); }, 4))
        << "no error box over the splash, folder " << with_folder;
    run.x().RequestClose(box()->id);
    ASSERT_TRUE(WaitFor([&] { return run.ScreenIs(kPlayer) && run.Player().has_value(); }, 12))
        << "the program did not go on after the box";
    run.program().Signal(SIGTERM);
    EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(5)));
  }
}

// The splash waits for a start-up error box that is still open when its time runs out.
TEST(Startup, TheSplashWaitsForAnOpenErrorBox) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  ProgramRun run(XServer::Kind::DummyXorg);
  ASSERT_TRUE(run.Ready());
  ASSERT_TRUE(WaitFor([&] { return WindowOfSize(run.x(), 392, 266).has_value(); }, 4));
  std::this_thread::sleep_for(std::chrono::milliseconds(6500));
  EXPECT_TRUE(run.ScreenIs(kDesktop));
  EXPECT_TRUE(run.Splash().has_value()) << "the splash ended under the open box";
  for (const auto& window : run.x().VisibleWindows()) {
    if (window.name == "Quelvo" && window.width != 392) run.x().RequestClose(window.id);
  }
  EXPECT_TRUE(WaitFor([&] { return run.ScreenIs(kPlayer) && run.Player().has_value(); }, 4));
  EXPECT_FALSE(run.Splash().has_value());
  run.program().Signal(SIGTERM);
  EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(5)));
  EXPECT_TRUE(WaitFor([&] { return run.ScreenIs(kDesktop); }, 3));
}

// `quelvo LESSON` from a folder that holds no lesson: the named file plays, and the restart button opens it
// again by its name, so a lesson saved over (by a rename, as editors do) plays as it now is.
TEST(Startup, ALessonGivenByPathPlaysFromAnotherFolderAndRestartReadsItAgain) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  const TempFolder lessons;
  const std::filesystem::path lesson = lessons.Write(
      "my lessons/урок 1.tvk", ScriptOf({"Clear", "Line", "10", "20", "200", "20", "3", "255", "Pause"}));
  // Relative to the program's own folder, a sibling of this one in the temporary folder.
  const std::filesystem::path relative =
      std::filesystem::path("..") / lessons.path().filename() / "my lessons" / "урок 1.tvk";
  ProgramRun run(XServer::Kind::DummyXorg, nullptr, 16, {relative.string()});
  ASSERT_TRUE(run.Ready());
  ASSERT_EQ(run.folder().path().parent_path(), lessons.path().parent_path());
  ASSERT_TRUE(WaitFor([&] { return run.ScreenIs(kPlayer) && run.Player().has_value(); }, 12)) << "no player";
  const auto painted = [&] {
    return run.x().ScreenPixel(500, 300) == kWhite && run.x().ScreenPixel(100, 100) != kWhite;
  };
  ASSERT_TRUE(WaitFor(painted, 4)) << "the player window was never painted";

  run.x().Type("Return");
  EXPECT_TRUE(WaitFor([&] { return run.x().ScreenPixel(100, 20) == 0xFF0000; }, 4))
      << "the given lesson did not play";

  const std::filesystem::path saved =
      lessons.Write("saved.tvk", ScriptOf({"Clear", "Line", "10", "60", "200", "60", "3", "65280", "Pause"}));
  std::filesystem::rename(saved, lesson);
  run.x().Click(736, 516);  // "В начало"
  run.x().Type("Return");
  EXPECT_TRUE(WaitFor([&] { return run.x().ScreenPixel(100, 60) == 0x00FF00; }, 4))
      << "the restart did not read the file again";
  EXPECT_EQ(run.x().ScreenPixel(100, 20), kWhite) << "the new lesson's Clear did not run first";

  run.x().Click(736, 580);  // "Выход"
  EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(5)));
}

// Qt's -display is passed on: with no DISPLAY in the environment, the windows come up where it says.
TEST(Startup, TheToolkitsDisplayOptionPutsTheWindowsOnThatDisplay) {
  std::string why_not;
  const std::unique_ptr<XServer> server = XServer::Start(XServer::Kind::Xvfb, &why_not, 1024, 768, 16);
  ASSERT_TRUE(server) << why_not;
  const TempFolder folder;
  folder.Write("Dode/Dode.tvk", ScriptOf({"Stop"}));
  const XClient x(server->display());
  StartedProgram program(QUELVO_BINARY, folder.path(), "", {}, {"-display", server->display()});
  ASSERT_TRUE(x.Connected() && program.Started());
  EXPECT_TRUE(WaitFor([&] { return WindowOfSize(x, 392, 266).has_value(); }, 4))
      << "no splash on that display";
  // Xvfb has no 800 x 600 mode: the player comes there too, scaled to the screen.
  EXPECT_TRUE(WaitFor([&] { return WindowOfSize(x, 1024, 768).has_value(); }, 12)) << "no player on that display";
  program.Signal(SIGTERM);
  EXPECT_TRUE(ExitedNormally(program.WaitForExit(5)));
}

// How a run of the program ends, and the wait status that ending gives.
enum class Ending { ExitButton, AltF4, Sigterm, Sigint, Sighup, Sigkill, SigkillToTheGroup, Crash };

struct EndingCase {
  const char* name;
  Ending ending;
  int depth;
  friend void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }
};

void End(ProgramRun& run, Window player, Ending ending) {
  switch (ending) {
    case Ending::ExitButton:
      run.x().Click(736, 580);
      break;  // "Выход"
    case Ending::AltF4:
      run.x().RequestClose(player);
      break;
    case Ending::Sigterm:
      run.program().Signal(SIGTERM);
      break;
    case Ending::Sigint:
      run.program().Signal(SIGINT);
      break;
    case Ending::Sighup:
      run.program().Signal(SIGHUP);
      break;
    case Ending::Sigkill:
      run.program().Signal(SIGKILL);
      break;
    case Ending::SigkillToTheGroup:
      run.program().SignalGroup(SIGKILL);
      break;
    case Ending::Crash:
      run.program().Signal(SIGSEGV);
      break;
  }
}

bool EndedAsExpected(const std::optional<int>& status, Ending ending) {
  if (ending == Ending::Sigkill || ending == Ending::SigkillToTheGroup) {
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL;
  }
  // Under the address sanitizer a crash ends in its report and an abort.
  if (ending == Ending::Crash) {
    return status && WIFSIGNALED(*status) && (WTERMSIG(*status) == SIGSEGV || WTERMSIG(*status) == SIGABRT);
  }
  return ExitedNormally(status);
}

class TwoMonitors : public ::testing::TestWithParam<EndingCase> {};

// The player takes the monitor that showed the splash; the other monitor stays lit and untouched
// throughout; every ending puts back the whole configuration.
TEST_P(TwoMonitors, OnlyTheSplashMonitorSwitchesAndEveryEndingPutsTheDesktopBack) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorgTwoMonitors);
  const EndingCase& c = GetParam();
  const std::string script = ScriptOf({"Stop"});
  ProgramRun run(XServer::Kind::DummyXorgTwoMonitors, &script, c.depth);
  ASSERT_TRUE(run.Ready());
  using Monitors = std::vector<XClient::Monitor>;
  const XClient::Monitor right{"DUMMY1", 1024, 0, 1024, 768};
  ASSERT_EQ(run.x().Monitors(), (Monitors{{"DUMMY0", 0, 0, 1024, 768}, right}));
  const std::vector<uint32_t> right_before = run.x().ScreenPixels(1024, 0, 1024, 768);

  ASSERT_TRUE(WaitFor([&] { return run.Splash().has_value(); }, 4));
  EXPECT_EQ(run.Splash()->x, (1024 - 392) / 2) << "the splash is centred on the first monitor";
  ASSERT_TRUE(WaitFor([&] { return run.Player().has_value() && ShowsThePlayer(run.x()); }, 12))
      << "no painted 800x600 player at the first monitor's corner";
  EXPECT_EQ(run.x().Monitors(), (Monitors{{"DUMMY0", 0, 0, 800, 600}, right}));
  EXPECT_EQ(run.x().ScreenSize(), (Size{2048, 768}));
  for (const auto& window : run.x().VisibleWindows()) {
    EXPECT_LE(window.x + window.width, 1024) << "a window of the program reaches the second monitor";
  }
  EXPECT_EQ(run.x().ScreenPixels(1024, 0, 1024, 768), right_before) << "the second monitor's picture changed";

  End(run, run.Player()->id, c.ending);
  EXPECT_TRUE(EndedAsExpected(run.program().WaitForExit(5), c.ending));
  EXPECT_TRUE(WaitFor([&] { return run.DesktopIsBack(); }, 5)) << "before:\n"
                                                               << run.DesktopBefore() << "after:\n"
                                                               << run.x().Desktop();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TwoMonitors,
    ::testing::Values(EndingCase{"ExitButton", Ending::ExitButton, 24},
                      EndingCase{"ExitButtonDepth16", Ending::ExitButton, 16},
                      EndingCase{"AltF4", Ending::AltF4, 24}, EndingCase{"Sigterm", Ending::Sigterm, 24},
                      EndingCase{"Sigint", Ending::Sigint, 24}, EndingCase{"Sighup", Ending::Sighup, 24},
                      EndingCase{"Sigkill", Ending::Sigkill, 24},
                      EndingCase{"SigkillToTheGroup", Ending::SigkillToTheGroup, 24},
                      EndingCase{"SigkillToTheGroupDepth16", Ending::SigkillToTheGroup, 16},
                      EndingCase{"Crash", Ending::Crash, 24}),
    [](const auto& test) { return std::string(test.param.name); });

// A classroom's desktop as the user arranged it: xrandr's arguments in order, and the pointer's place.
struct ClassroomCase {
  const char* name;
  XServer::Kind kind;
  int depth;
  std::vector<std::string> xrandr;
  std::pair<int, int> pointer;
  std::vector<XClient::Monitor> during;
  friend void PrintTo(const ClassroomCase& c, std::ostream* out) { *out << c.name; }
};

class ClassroomDesktops : public ::testing::TestWithParam<ClassroomCase> {};

// Mirrored projectors show the player whole where they can; panning stops on the player's monitor and
// only there; the buttons work and the exit button puts the user's whole desktop back.
TEST_P(ClassroomDesktops, ThePlayerIsWholeOnItsMonitorAndTheDesktopComesBack) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  const ClassroomCase& c = GetParam();
  const std::string script = ScriptOf({"Stop"});
  ProgramRun run(c.kind, &script, c.depth, {}, [&c](const std::string& display, const XClient& x) {
    for (const std::string& arguments : c.xrandr) {
      ASSERT_EQ(std::system(("DISPLAY=" + display + " xrandr " + arguments).c_str()), 0) << arguments;
    }
    x.MovePointer(c.pointer.first, c.pointer.second);
  });
  ASSERT_TRUE(run.Ready());
  ASSERT_TRUE(WaitFor([&] { return run.Player().has_value() && ShowsThePlayer(run.x()); }, 12))
      << "no painted 800x600 player at 0,0";
  EXPECT_TRUE(run.x().FullScreen(run.Player()->id));
  EXPECT_EQ(run.x().Monitors(), c.during);
  run.x().Click(736, 580);  // "Выход", the button furthest from the origin
  EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(5))) << "the exit button did not end the program";
  EXPECT_TRUE(WaitFor([&] { return run.DesktopIsBack(); }, 5)) << "before:\n"
                                                               << run.DesktopBefore() << "after:\n"
                                                               << run.x().Desktop();
}

const XClient::Monitor kPlayerOn0{"DUMMY0", 0, 0, 800, 600};
const std::vector<std::string> kMirrored{"--addmode DUMMY1 1024x768", "--addmode DUMMY1 800x600",
                                         "--output DUMMY1 --mode 1024x768 --same-as DUMMY0"};

INSTANTIATE_TEST_SUITE_P(
    Desktops, ClassroomDesktops,
    ::testing::Values(ClassroomCase{"MirroredProjector",
                                    XServer::Kind::DummyXorg,
                                    24,
                                    kMirrored,
                                    {512, 384},
                                    {kPlayerOn0, {"DUMMY1", 0, 0, 800, 600}}},
                      ClassroomCase{"MirroredProjectorDepth16",
                                    XServer::Kind::DummyXorg,
                                    16,
                                    kMirrored,
                                    {512, 384},
                                    {kPlayerOn0, {"DUMMY1", 0, 0, 800, 600}}},
                      ClassroomCase{"MirroredProjectorWithout800x600",
                                    XServer::Kind::DummyXorgProjectorWithout800x600,
                                    24,
                                    {"--newmode 800x600 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync",
                                     "--addmode DUMMY0 800x600", "--addmode DUMMY1 1024x768",
                                     "--output DUMMY1 --mode 1024x768 --same-as DUMMY0"},
                                    {512, 384},
                                    {kPlayerOn0, {"DUMMY1", 0, 0, 1024, 768}}},
                      ClassroomCase{"PanningWithThePointerInTheFarCorner",
                                    XServer::Kind::DummyXorgTwoMonitors,
                                    24,
                                    {"--output DUMMY1 --off", "--output DUMMY0 --panning 1280x1024"},
                                    {1200, 1000},
                                    {kPlayerOn0}},
                      ClassroomCase{"PanningWithThePointerInTheFarCornerDepth16",
                                    XServer::Kind::DummyXorgTwoMonitors,
                                    16,
                                    {"--output DUMMY1 --off", "--output DUMMY0 --panning 1280x1024"},
                                    {1200, 1000},
                                    {kPlayerOn0}},
                      ClassroomCase{"PanningOnTheOtherMonitor",
                                    XServer::Kind::DummyXorgTwoMonitors,
                                    24,
                                    {"--output DUMMY1 --panning 1280x1024+1024+0"},
                                    {512, 384},
                                    {kPlayerOn0, {"DUMMY1", 1024, 0, 1280, 1024}}}),
    [](const auto& test) { return std::string(test.param.name); });

struct BoxCase {
  const char* name;
  int signal_number;
  bool during_the_lesson;  // else during start-up
  friend void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }
};

class SignalWithABoxOpen : public ::testing::TestWithParam<BoxCase> {};

// A signal while an error box is open ends the program at once: the box closes, no player comes (or
// stays), the desktop is as before.
TEST_P(SignalWithABoxOpen, EndsTheProgramAndPutsTheDesktopBack) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  const BoxCase& c = GetParam();
  const std::string script = ScriptOf({"Line", "not a number"});
  ProgramRun run(XServer::Kind::DummyXorg, c.during_the_lesson ? &script : nullptr);
  ASSERT_TRUE(run.Ready());
  const auto box = [&]() -> std::optional<XClient::TopWindow> {
    for (const auto& window : run.x().VisibleWindows()) {
      if (window.name == "Quelvo" && window.width != 392 && window.width != kPlayer.first) return window;
    }
    return std::nullopt;
  };
  if (c.during_the_lesson) {
    ASSERT_TRUE(WaitFor([&] { return run.Player().has_value() && ShowsThePlayer(run.x()); }, 12));
    run.x().Type("Return");
  }
  ASSERT_TRUE(WaitFor([&] { return box().has_value(); }, 5)) << "no error box";
  run.program().Signal(c.signal_number);
  EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(3))) << "the signal was lost under the box";
  if (!c.during_the_lesson) {
    EXPECT_LT(run.program().SecondsSinceStart(), 5.0) << "the splash ran on";
  }
  EXPECT_TRUE(WaitFor([&] { return run.DesktopIsBack(); }, 3));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWithABoxOpen,
                         ::testing::Values(BoxCase{"SigtermAtStartUp", SIGTERM, false},
                                           BoxCase{"SigintAtStartUp", SIGINT, false},
                                           BoxCase{"SighupAtStartUp", SIGHUP, false},
                                           BoxCase{"SigtermDuringTheLesson", SIGTERM, true}),
                         [](const auto& test) { return std::string(test.param.name); });

long CopiesPlaying(const XClient& x) {
  const std::vector<long> items = x.Property32(x.Root(), "_QUELVO_DESKTOP");
  return items.size() >= 2 ? items[1] : -1;
}

class TwoCopies : public ::testing::TestWithParam<int> {};

// A second copy started while the first plays: the monitor stays at 800x600 until the last one ends,
// however the first ends; then the desktop from before the first comes back.
TEST_P(TwoCopies, TheDesktopComesBackWhenTheLastEnds) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  const int first_ends_by = GetParam();
  const std::string script = ScriptOf({"Stop"});
  ProgramRun run(XServer::Kind::DummyXorg, &script);
  ASSERT_TRUE(run.Ready());
  ASSERT_TRUE(WaitFor([&] { return run.Player().has_value() && run.ScreenIs(kPlayer); }, 12));
  TempFolder second_folder;
  second_folder.Write("Dode/Dode.tvk", script);
  StartedProgram second(QUELVO_BINARY, second_folder.path(), run.server().display());
  const auto players = [&] {
    int count = 0;
    for (const auto& window : run.x().VisibleWindows()) count += window.width == 800 && window.height == 600;
    return count;
  };
  ASSERT_TRUE(WaitFor([&] { return players() == 2 && CopiesPlaying(run.x()) == 2; }, 12))
      << "the second copy did not play";
  run.program().Signal(first_ends_by);
  run.program().WaitForExit(5);
  EXPECT_TRUE(WaitFor([&] { return CopiesPlaying(run.x()) == 1; }, 5));
  EXPECT_TRUE(run.ScreenIs(kPlayer)) << "the mode went back under the second copy";
  EXPECT_EQ(players(), 1);
  second.Signal(SIGTERM);
  EXPECT_TRUE(ExitedNormally(second.WaitForExit(5)));
  EXPECT_TRUE(WaitFor([&] { return run.DesktopIsBack(); }, 5)) << run.x().Desktop();
  EXPECT_EQ(CopiesPlaying(run.x()), -1);
}

INSTANTIATE_TEST_SUITE_P(FirstEndsBy, TwoCopies, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& test) { return test.param == SIGTERM ? "Sigterm" : "Sigkill"; });

// -display names the display the windows go on, and that is the display that switches.
TEST(Startup, TheDisplayOptionSwitchesTheDisplayTheWindowsAreOn) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  std::string why_not;
  auto environment_display = XServer::Start(XServer::Kind::DummyXorg, &why_not);
  ASSERT_TRUE(environment_display) << why_not;
  auto named = XServer::Start(XServer::Kind::DummyXorg, &why_not);
  ASSERT_TRUE(named) << why_not;
  const XClient a(environment_display->display()), b(named->display());
  const std::string desktop_a = a.Desktop(), desktop_b = b.Desktop();
  TempFolder folder;
  folder.Write("Dode/Dode.tvk", ScriptOf({"Stop"}));
  StartedProgram program(QUELVO_BINARY, folder.path(), environment_display->display(), {},
                         {"-display", named->display()});
  ASSERT_TRUE(WaitFor([&] { return b.ScreenSize() == kPlayer && WindowOfSize(b, 800, 600).has_value(); }, 12))
      << "the named display did not get the player";
  EXPECT_TRUE(a.VisibleWindows().empty()) << "a window went to DISPLAY";
  EXPECT_EQ(a.Desktop(), desktop_a) << "DISPLAY was switched";
  program.Signal(SIGTERM);
  EXPECT_TRUE(ExitedNormally(program.WaitForExit(5)));
  EXPECT_TRUE(WaitFor([&] { return b.Desktop() == desktop_b; }, 3));
  EXPECT_EQ(a.Desktop(), desktop_a);
}

class OnXwayland : public ::testing::TestWithParam<int> {};

// GNOME's compositor: the mode is emulated for the program alone, so its full-screen window is 800x600
// (marked for the compositor to scale to the monitor) while the real mode never changes.
TEST_P(OnXwayland, UnderMutterThePlayerIsAScaled800x600WindowAndTheRealModeStays) {
  const std::string script = ScriptOf({"Stop"});
  ProgramRun run(XServer::Kind::Mutter, &script);
  ASSERT_TRUE(run.Ready());
  // Before the switch the player is on screen as an ordinary 800x600 window: only its full-screen form
  // counts.
  const auto player = [&] { return FullScreenWindow(run.x()); };
  ASSERT_TRUE(WaitFor([&] { return player() && ShowsThePlayer(run.x(), player()->id); }, 12))
      << "no painted full-screen player window";
  // The compositor may take a moment to settle the full-screen window's size and Xwayland to mark it.
  const auto scaled = [&] {
    return player() && player()->width == 800 && player()->height == 600 &&
           run.x().Property32(player()->id, "_XWAYLAND_RANDR_EMU_MONITOR_RECTS") ==
               std::vector<long>{0, 0, 800, 600};
  };
  EXPECT_TRUE(WaitFor(scaled, 3)) << "not an 800x600 window marked for scaling: " << player()->width << "x"
                                  << player()->height;
  EXPECT_EQ(player()->x, 0);
  EXPECT_EQ(player()->y, 0);
  // Xwayland asks the compositor to show the window's 800x600 on the whole 1024x768 monitor.
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::string log = run.server().CompositorLog();
        return log.find("set_source(0.00000000, 0.00000000, 800.00000000, 600.00000000)") !=
                   std::string::npos &&
               log.find("set_destination(1024, 768)") != std::string::npos;
      },
      3))
      << "no viewport scaling the player to the monitor";
  EXPECT_TRUE(run.DesktopIsBack()) << "the real mode changed";
  End(run, player()->id, GetParam() == SIGKILL ? Ending::Sigkill : Ending::Sigterm);
  run.program().WaitForExit(5);
  EXPECT_TRUE(WaitFor([&] { return run.DesktopIsBack() && CopiesPlaying(run.x()) == -1; }, 5));
}

INSTANTIATE_TEST_SUITE_P(Endings, OnXwayland, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& test) { return test.param == SIGTERM ? "Sigterm" : "Sigkill"; });

// --window: after the splash the player is an ordinary 800x600 window, centred, and the display is never
// switched though it could be; sized anew, the window shows the layout scaled to fit, centred.
TEST(Startup, WithWindowThePlayerIsAnOrdinaryWindowThatScalesTheLayout) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  const std::string script = ScriptOf({"Clear", "Line", "10", "20", "200", "20", "3", "255", "Pause"});
  ProgramRun run(XServer::Kind::DummyXorg, &script, 16, {"--window"});
  ASSERT_TRUE(run.Ready());
  ASSERT_TRUE(WaitFor([&] { return run.Splash().has_value(); }, 4)) << "no splash";
  const auto player = [&] { return ProgramWindowOfSize(run.x(), kPlayer); };
  ASSERT_TRUE(WaitFor([&] { return player().has_value() && !run.Splash().has_value(); }, 12))
      << "no 800x600 player window after the splash";
  EXPECT_GE(run.program().SecondsSinceStart(), 4.9);
  EXPECT_EQ(player()->x, (1024 - 800) / 2);
  EXPECT_EQ(player()->y, (768 - 600) / 2);
  EXPECT_FALSE(run.x().FullScreen(player()->id));
  ASSERT_TRUE(WaitFor([&] { return ShowsThePlayer(run.x(), player()->id); }, 4)) << "never painted";
  EXPECT_TRUE(run.DesktopIsBack()) << "the display was switched";
  run.x().Type("Return");
  const Window id = player()->id;
  const auto window_pixel = [&](int x, int y) {
    const std::vector<uint32_t> one = run.x().ScreenPixels(x, y, 1, 1, id);
    return one.empty() ? 0xFFFFFFFFu : one[0];
  };
  EXPECT_TRUE(WaitFor([&] { return window_pixel(100, 20) == 0xFF0000; }, 4)) << "Enter did not play";

  constexpr Size kSized{1000, 700};
  const std::string resize = "DISPLAY=" + run.server().display() + " xdotool windowmove " +
                             std::to_string(id) + " 0 0 windowsize " + std::to_string(id) + " " +
                             std::to_string(kSized.first) + " " + std::to_string(kSized.second);
  ASSERT_EQ(std::system(resize.c_str()), 0);
  const auto sized = [&] { return ProgramWindowOfSize(run.x(), kSized); };
  const ScaledLayout layout(kSized);
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto [line_x, line_y] = layout.At(100, 20);
        return sized() && window_pixel(line_x, line_y) == 0xFF0000 &&
               window_pixel(layout.x - 1, 350) == 0 && window_pixel(layout.x + layout.width, 350) == 0;
      },
      4))
      << "the sized window does not show the layout scaled and centred";
  const auto [exit_x, exit_y] = layout.At(736, 580);  // "Выход"
  run.x().Click(sized()->x + exit_x, sized()->y + exit_y);
  EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(5)));
  EXPECT_EQ(Occurrences(ProgramLog(run.folder()), kScaledNotice), 0u);
  EXPECT_TRUE(run.DesktopIsBack());
}

// Under Xwayland on a monitor that is not 4:3 the emulated 800x600 would be stretched out of shape: the mode
// is left alone, and the monitor-sized full-screen window shows the layout scaled by one factor, centred.
// weston makes every full-screen window monitor-sized anyway, so there the layout is scaled on every
// monitor, a portrait one (its output turned a quarter) too.
struct CompositorCase {
  const char* name;
  XServer::Kind kind;
  Size monitor;  // as the compositor starts it
  Size window;   // the full-screen window: the monitor as X clients see it
  bool emulated;  // 4:3: the program asks Xwayland for its emulated 800x600 (which weston does not heed)
  friend void PrintTo(const CompositorCase& c, std::ostream* out) { *out << c.name; }
};

class ScaledUnderACompositor : public ::testing::TestWithParam<CompositorCase> {};

TEST_P(ScaledUnderACompositor, TheLayoutIsScaledWholeAndCentredInTheMonitorSizedWindow) {
  const CompositorCase& c = GetParam();
  const std::string script = ScriptOf({"Stop"});
  ProgramRun run(c.kind, &script, 16, {}, {}, c.monitor);
  ASSERT_TRUE(run.Ready());
  const auto player = [&] { return ProgramWindowOfSize(run.x(), c.window); };
  const ScaledLayout layout(c.window);
  // weston may frame the window for a moment before it makes it full screen at the monitor's corner.
  ASSERT_TRUE(WaitFor(
      [&] {
        return player() && player()->x == 0 && player()->y == 0 &&
               ShowsThePlayer(run.x(), player()->id, layout.x, layout.y, layout.scale);
      },
      12))
      << "no monitor-sized player window with the layout scaled in it";
  const std::vector<long> emulated =
      c.emulated ? std::vector<long>{0, 0, 800, 600} : std::vector<long>{};
  EXPECT_EQ(run.x().Property32(player()->id, "_XWAYLAND_RANDR_EMU_MONITOR_RECTS"), emulated)
      << "the emulated mode asked for or not as the monitor's shape says";
  // The bands beside or above and below the layout are dark; the layout's own corners are not.
  const auto pixel = [&](int x, int y) {
    const std::vector<uint32_t> one = run.x().ScreenPixels(x, y, 1, 1, player()->id);
    return one.empty() ? 0xFFFFFFFFu : one[0];
  };
  if (layout.x > 0) {
    EXPECT_EQ(pixel(layout.x - 1, c.window.second / 2), 0u);
    EXPECT_EQ(pixel(layout.x + layout.width, c.window.second / 2), 0u);
  }
  if (layout.y > 0) {
    EXPECT_EQ(pixel(c.window.first / 2, layout.y - 1), 0u);
    EXPECT_EQ(pixel(c.window.first / 2, layout.y + layout.height), 0u);
  }
  // The exit button and the speed control lie inside the monitor, painted: the button's face is neither
  // dark nor the panel's white.
  for (const auto& [lx, ly] : {std::pair{736.0, 580.0}, {684.0, 480.0}, {525.0, 566.0}}) {
    const auto [x, y] = layout.At(lx, ly);
    EXPECT_LT(x, c.window.first);
    EXPECT_LT(y, c.window.second);
    EXPECT_NE(pixel(x, y), 0u) << "dark at layout " << lx << "," << ly;
  }
  EXPECT_EQ(Occurrences(ProgramLog(run.folder()), kScaledNotice), 0u) << "nothing failed, nothing to say";
  if (c.kind != XServer::Kind::Mutter) {
    // What weston puts on its output is that window as it is.
    // The compositor repaints its output in its own time: a loaded machine may need a second look.
    TempFolder shots;
    QImage output;
    const auto shown = [&](int x, int y) { return static_cast<uint32_t>(output.pixel(x, y)) & 0xFFFFFF; };
    const bool shows_layout = WaitFor(
        [&] {
          output = QImage(QString::fromStdString(run.server().CompositorScreenshot(shots.path()).string()));
          // The screenshot is of the output's own pixels, which a turned output shows a quarter turned back.
          if (c.kind == XServer::Kind::WestonRotated) output = output.transformed(QTransform().rotate(90));
          return output.size() == QSize(c.window.first, c.window.second) &&
                 ShowsThePlayer(shown, layout.x, layout.y, layout.scale);
        },
        5);
    ASSERT_FALSE(output.isNull()) << "no screenshot of weston's output";
    EXPECT_EQ(output.size(), QSize(c.window.first, c.window.second));
    EXPECT_TRUE(shows_layout) << "weston's output does not show the scaled layout";
  }
  EXPECT_TRUE(run.DesktopIsBack()) << "the real mode changed";
  // No click here: weston's headless Xwayland has no pointer, and crashes on a synthetic one (the scaled
  // buttons are tried on Xvfb and in the player's window test).
  run.program().Signal(SIGTERM);
  EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(5)));
  EXPECT_TRUE(run.DesktopIsBack());
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, ScaledUnderACompositor,
    ::testing::Values(
        CompositorCase{"Mutter1920x1080", XServer::Kind::Mutter, {1920, 1080}, {1920, 1080}, false},
        CompositorCase{"Mutter1280x1024", XServer::Kind::Mutter, {1280, 1024}, {1280, 1024}, false},
        CompositorCase{"Weston1024x768", XServer::Kind::Weston, {1024, 768}, {1024, 768}, true},
        CompositorCase{"Weston1920x1080", XServer::Kind::Weston, {1920, 1080}, {1920, 1080}, false},
        CompositorCase{"WestonPortrait", XServer::Kind::WestonRotated, {1024, 768}, {768, 1024}, false}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quelvo
