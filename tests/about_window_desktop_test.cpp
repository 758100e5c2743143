// SPDX-License-Identifier: GPL-3.0-or-later
// The about window on a real X server under a real window manager (openbox), on Qt's X11 platform: where
// the window manager puts its frame, how the window comes back after the user minimized or covered it,
// and what it keeps when hidden and shown again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "shell/Form3.h"
#include "tests/XServer.h"
// clang-format off
#include "tests/WindowManager.h"
// clang-format on

namespace quelvo {
namespace {

using testing::ManagedWindows;
using testing::WindowManager;
using testing::XServer;
using Rect = ManagedWindows::Rect;

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;

// One X server, openbox on it and the application on it, for the whole test program.
struct Desktop {
  std::unique_ptr<XServer> server;
  std::unique_ptr<WindowManager> window_manager;
  std::unique_ptr<QApplication> application;
  std::unique_ptr<ManagedWindows> windows;
  std::string why_not;
};
Desktop* desktop = nullptr;

class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    desktop = new Desktop;
    desktop->server = XServer::Start(XServer::Kind::Xvfb, &desktop->why_not, kScreenWidth, kScreenHeight, 24);
    if (!desktop->server) return;
    desktop->window_manager = WindowManager::StartOpenbox(desktop->server->display(), &desktop->why_not);
    if (!desktop->window_manager) return;
    ::setenv("DISPLAY", desktop->server->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    static int argc = 1;
    static char name[] = "about_window_desktop_tests";
    static char* argv[] = {name, nullptr};
    desktop->application = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quelvo"));
    desktop->windows = std::make_unique<ManagedWindows>(desktop->server->display());
  }
  void TearDown() override {
    desktop->windows.reset();
    desktop->application.reset();
    desktop->window_manager.reset();
    desktop->server.reset();
    delete desktop;
    desktop = nullptr;
  }
};
[[maybe_unused]] const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

#define ASSERT_DESKTOP()                                                    \
  ASSERT_TRUE(desktop && desktop->windows && desktop->windows->Connected()) \
      << "no desktop: " << desktop->why_not

// Runs the application's events while it waits, as the program's own loop would.
bool WaitFor(const std::function<bool()>& condition, double seconds = 5) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void Settle(double seconds = 0.3) {
  WaitFor([] { return false; }, seconds);
}

std::string Describe(const Rect& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
         std::to_string(r.y);
}

// The frame's centre on the screen's, to the pixel an odd size leaves over.
bool FrameCentred(const Rect& frame) {
  return std::abs(2 * frame.x + frame.width - kScreenWidth) <= 1 &&
         std::abs(2 * frame.y + frame.height - kScreenHeight) <= 1;
}

// Shown, managed and framed: the window manager has put its frame round the window.
bool Framed(Window window) {
  const ManagedWindows& x = *desktop->windows;
  const auto extents = x.FrameExtents(window);
  return x.Normal(window) && extents && extents->top > 0 && x.Frame(window).height > x.Client(window).height;
}

// Whether the window manager tells the frame beforehand (_NET_REQUEST_FRAME_EXTENTS) or only once it has
// framed the window, the whole frame ends up in the middle of the screen.
TEST(AboutWindowUnderAWindowManager, TheFirstShowCentresTheWholeFrameOnTheScreen) {
  ASSERT_DESKTOP();
  const ManagedWindows& x = *desktop->windows;
  const std::vector<Atom> supported = x.Supported();
  std::vector<Atom> without_request;
  for (Atom atom : supported) {
    if (atom != x.AtomNamed("_NET_REQUEST_FRAME_EXTENTS")) without_request.push_back(atom);
  }
  ASSERT_LT(without_request.size(), supported.size()) << "openbox no longer offers the request";

  for (const auto& [name, offered] : {std::pair{"frame asked beforehand", supported},
                                      std::pair{"frame known once framed", without_request}}) {
    SCOPED_TRACE(name);
    x.SetSupported(offered);
    TForm3 about;
    about.Show();
    const auto window = static_cast<Window>(about.winId());
    ASSERT_TRUE(WaitFor([&] { return Framed(window); })) << "openbox never framed the window";
    Settle();
    const Rect frame = x.Frame(window);
    EXPECT_TRUE(FrameCentred(frame)) << "frame " << Describe(frame) << " on a " << kScreenWidth << "x"
                                     << kScreenHeight << " screen";
    const Rect client = x.Client(window);
    EXPECT_EQ(client.width, 392);
    EXPECT_EQ(client.height, 266);
    // What Qt believes agrees with what the window manager did.
    EXPECT_EQ(about.frameGeometry(), QRect(frame.x, frame.y, frame.width, frame.height));
    EXPECT_EQ(x.NetWmName(window), "О программе");
  }
  x.SetSupported(supported);
}

// Hidden by "ОК" or by a close request, shown again: the frame is back where the user had moved it.
TEST(AboutWindowUnderAWindowManager, StaysWhereTheUserMovedIt) {
  ASSERT_DESKTOP();
  const ManagedWindows& x = *desktop->windows;
  TForm3 about;
  about.Show();
  auto window = static_cast<Window>(about.winId());
  ASSERT_TRUE(WaitFor([&] { return Framed(window); }));
  Settle();
  const Rect centred = x.Frame(window);
  x.Move(window, 40, 30);
  ASSERT_TRUE(WaitFor([&] { return !(x.Frame(window) == centred); })) << "the move did not happen";
  Settle();
  const Rect moved = x.Frame(window);

  const std::vector<std::pair<const char*, std::function<void()>>> hides = {
      {"OK", [&] { about.SpeedButton1()->click(); }},
      {"close request", [&] { about.close(); }},
  };
  for (const auto& [name, hide] : hides) {
    SCOPED_TRACE(name);
    hide();
    ASSERT_TRUE(WaitFor([&] { return !x.Normal(window); })) << "still shown";
    about.Show();
    // Closing a window lets Qt destroy its native window; Show makes a new one.
    window = static_cast<Window>(about.winId());
    ASSERT_TRUE(WaitFor([&] { return Framed(window); })) << "not shown again";
    Settle();
    EXPECT_EQ(x.Frame(window), moved) << Describe(x.Frame(window)) << " instead of " << Describe(moved);
  }
}

// Show makes the window visible and brings it to the front, whatever the user did to it: minimized it,
// or activated the full-screen player over it.
TEST(AboutWindowUnderAWindowManager, ShowBringsItBackAndToTheFront) {
  ASSERT_DESKTOP();
  const ManagedWindows& x = *desktop->windows;
  QWidget player;
  player.setWindowTitle(QStringLiteral("Quelvo"));
  player.showFullScreen();
  const auto player_window = static_cast<Window>(player.winId());
  ASSERT_TRUE(WaitFor([&] { return x.Normal(player_window); }));
  TForm3 about;
  about.Show();
  const auto window = static_cast<Window>(about.winId());
  ASSERT_TRUE(WaitFor([&] { return Framed(window) && x.OnTop(window); })) << "the first Show";
  Settle();
  const Rect frame = x.Frame(window);

  const std::vector<std::pair<const char*, std::function<bool()>>> losses = {
      {"minimized",
       [&] {
         x.Minimize(window);
         return WaitFor([&] { return x.Iconic(window) && !x.Normal(window); });
       }},
      {"covered by the player",
       [&] {
         player.activateWindow();
         player.raise();
         return WaitFor([&] { return x.OnTop(player_window); });
       }},
      {"minimized again",
       [&] {
         x.Minimize(window);
         return WaitFor([&] { return x.Iconic(window) && !x.Normal(window); });
       }},
  };
  for (const auto& [name, lose] : losses) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(lose()) << "the window manager did not do it";
    Settle();
    about.Show();
    EXPECT_TRUE(WaitFor([&] { return x.Normal(window) && x.OnTop(window); })) << "not back in front";
    EXPECT_TRUE(about.isVisible());
    EXPECT_FALSE(about.isMinimized());
    Settle();
    EXPECT_EQ(x.Frame(window), frame) << "moved to " << Describe(x.Frame(window));
  }
}

}  // namespace
}  // namespace quelvo
