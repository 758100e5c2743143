// GoogleTest before Xlib, whose macros (None, Status) would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
// clang-format on
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "shell/DisplayMode.h"
#include "tests/XServer.h"

namespace quelvo {
namespace {

using testing::XServer;

#define SKIP_UNLESS_ALLOWED(kind) \
  if (!XServer::AllowedHere(kind)) GTEST_SKIP() << "Xorg with a private configuration needs root"

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Size& size) { return out << size.width << "x" << size.height; }

// The screen size as another client sees it.
Size ScreenSizeOf(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return {};
  XRRScreenConfiguration* config = XRRGetScreenInfo(display, DefaultRootWindow(display));
  Rotation rotation;
  const SizeID current = XRRConfigCurrentConfiguration(config, &rotation);
  int count = 0;
  XRRScreenSize* sizes = XRRConfigSizes(config, &count);
  const Size size{sizes[current].width, sizes[current].height};
  XRRFreeScreenConfigInfo(config);
  XCloseDisplay(display);
  return size;
}

// Polls, since the guard restores the mode in its own time after the program is gone.
bool BecomesSize(const std::string& display, Size wanted) {
  for (int i = 0; i < 100; ++i) {
    if (ScreenSizeOf(display) == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::unique_ptr<XServer> StartOrSkip(XServer::Kind kind, int width = 1024, int height = 768, int depth = 16) {
  std::string why_not;
  auto server = XServer::Start(kind, &why_not, width, height, depth);
  if (!server) ADD_FAILURE() << "no X server: " << why_not;
  return server;
}

constexpr Size kDesktop{1024, 768};
constexpr Size kPlayer{800, 600};

TEST(X11DisplayMode, SwitchesTo800x600AndRestores) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  auto server = StartOrSkip(XServer::Kind::DummyXorg);
  if (!server) return;
  ASSERT_EQ(ScreenSizeOf(server->display()), kDesktop);
  {
    X11DisplayMode mode(server->display());
    EXPECT_TRUE(mode.SwitchDisplayMode());
    EXPECT_EQ(ScreenSizeOf(server->display()), kPlayer);
    mode.RestoreDisplayMode();
    EXPECT_EQ(ScreenSizeOf(server->display()), kDesktop);
    mode.RestoreDisplayMode();  // a second restore changes nothing
    EXPECT_EQ(ScreenSizeOf(server->display()), kDesktop);
  }
  {
    X11DisplayMode mode(server->display());
    ASSERT_TRUE(mode.SwitchDisplayMode());
  }  // going out of scope is a normal ending too
  EXPECT_EQ(ScreenSizeOf(server->display()), kDesktop);
}

// However the program ends, the guard puts the desktop's mode back.
TEST(X11DisplayMode, TheGuardRestoresAfterAnAbnormalEnd) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  auto server = StartOrSkip(XServer::Kind::DummyXorg);
  if (!server) return;
  for (int signal_number : {SIGKILL, SIGSEGV, SIGTERM}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      StartDisplayModeGuard();
      X11DisplayMode mode(server->display());
      if (!mode.SwitchDisplayMode()) ::_exit(1);
      ::signal(signal_number, SIG_DFL);
      ::raise(signal_number);
      ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal_number << ": the child could not switch";
    EXPECT_TRUE(BecomesSize(server->display(), kDesktop)) << "signal " << signal_number;
  }
}

TEST(X11DisplayMode, ScreensThatCannotShowThePlayerRefuseAndStayAsTheyAre) {
  const struct {
    const char* name;
    int width, height, depth;
  } cases[] = {
      {"a single 1024x768 mode", 1024, 768, 16},
      {"800x600 at 8 bits, too shallow", 800, 600, 8},
  };
  for (const auto& c : cases) {
    auto server = StartOrSkip(XServer::Kind::Xvfb, c.width, c.height, c.depth);
    if (!server) return;
    X11DisplayMode mode(server->display());
    EXPECT_FALSE(mode.SwitchDisplayMode()) << c.name;
    EXPECT_EQ(ScreenSizeOf(server->display()), (Size{c.width, c.height})) << c.name;
  }
}

TEST(X11DisplayMode, NoDisplayFails) {
  X11DisplayMode mode(":987654");
  EXPECT_FALSE(mode.SwitchDisplayMode());
}

}  // namespace
}  // namespace quelvo
