// SPDX-License-Identifier: GPL-3.0-or-later
// The display-mode switch against real X servers: which monitor changes, what comes back, and the guard.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "display/DisplayMode.h"
#include "display/Guard.h"
#include "tests/XServer.h"
// clang-format off
#include "tests/XClient.h"
// clang-format on

namespace quelvo {
namespace {

using testing::XClient;
using testing::XServer;
using Monitor = XClient::Monitor;
using Monitors = std::vector<Monitor>;

#define SKIP_UNLESS_ALLOWED(kind) \
  if (!XServer::AllowedHere(kind)) GTEST_SKIP() << "Xorg with a private configuration needs root"

std::unique_ptr<XServer> StartServer(XServer::Kind kind, int depth = 16, int width = 1024, int height = 768) {
  std::string why_not;
  auto server = XServer::Start(kind, &why_not, width, height, depth);
  if (!server) ADD_FAILURE() << "no X server: " << why_not;
  return server;
}

bool WaitFor(const std::function<bool()>& condition, double seconds = 5) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return true;
}

// The copies the shared property lists as playing; -1 without the property.
long CopiesPlaying(const XClient& x) {
  const std::vector<long> items = x.Property32(x.Root(), "_QUELVO_DESKTOP");
  return items.size() >= 2 ? items[1] : -1;
}

const Monitor kDummy0Desktop{"DUMMY0", 0, 0, 1024, 768};
const Monitor kDummy0Player{"DUMMY0", 0, 0, 800, 600};
const Monitor kDummy1Desktop{"DUMMY1", 1024, 0, 1024, 768};
const Monitor kDummy1Player{"DUMMY1", 1024, 0, 800, 600};

// The fields of /proc/<pid>/stat this test reads; false once the process is gone (or fully reaped).
struct ProcessStat {
  std::string name;
  char state = 0;  // 'Z': ended, not yet reaped
  pid_t parent = 0;
  pid_t session = 0;
};
bool ReadStat(pid_t pid, ProcessStat* stat) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return false;
  // "pid (name) state parent group session ...": the name may hold spaces and parentheses itself.
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::istringstream rest(line.substr(close + 1));
  pid_t group = 0;
  if (!(rest >> stat->state >> stat->parent >> group >> stat->session)) return false;
  stat->name = line.substr(open + 1, close - open - 1);
  return true;
}

// The guard StartDisplayModeGuard started in this process, once it has detached (by then it ignores what
// it ignores), or -1 after a few seconds without it. The guard is found by its session: the one its
// starter made, a child of this process that stays unreaped (a zombie) until the first switch.
pid_t GuardOfThisProcess() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(name));
      ProcessStat guard, starter;
      if (ReadStat(pid, &guard) && guard.name == "quelvo-guard" && guard.session != pid &&
          ReadStat(guard.session, &starter) && starter.parent == ::getpid()) {
        return pid;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return -1;
}

// A program that switches in a child of the test and then ends as `end` says, with its guard running.
pid_t SwitchInChild(const std::string& display, const std::function<void(pid_t guard)>& end,
                    const std::string& monitor = {}) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::setpgid(0, 0);  // a process group of its own, as a shell's job
  StartDisplayModeGuard({QUELVO_GUARD_PROGRAM});
  const pid_t guard = GuardOfThisProcess();
  if (guard <= 0) ::_exit(3);
  X11DisplayMode mode(display, monitor);
  if (!mode.SwitchDisplayMode()) ::_exit(1);
  end(guard);
  ::_exit(2);
}

TEST(X11DisplayMode, SwitchesOnlyTheSplashMonitorAndPutsTheWholeDesktopBack) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  const std::vector<std::string> mirrored{"--addmode DUMMY1 1024x768", "--addmode DUMMY1 800x600",
                                          "--output DUMMY1 --mode 1024x768 --same-as DUMMY0"};
  const struct {
    const char* name;
    XServer::Kind kind;
    int depth;
    std::vector<std::string> before;  // xrandr arguments run first, in order
    std::pair<int, int> pointer;      // where the user left the pointer
    std::string monitor;
    Monitors during;
    std::pair<int, int> screen_during;
    PlayerArea area;
    std::vector<std::string> left_alone;
  } cases[] = {
      {"one monitor, depth 16",
       XServer::Kind::DummyXorg,
       16,
       {},
       {512, 384},
       "",
       {kDummy0Player},
       {800, 600},
       {0, 0, 800, 600},
       {}},
      {"one monitor, depth 24",
       XServer::Kind::DummyXorg,
       24,
       {},
       {512, 384},
       "",
       {kDummy0Player},
       {800, 600},
       {0, 0, 800, 600},
       {}},
      {"two monitors, depth 16",
       XServer::Kind::DummyXorgTwoMonitors,
       16,
       {},
       {512, 384},
       "",
       {kDummy0Player, kDummy1Desktop},
       {2048, 768},
       {0, 0, 800, 600},
       {}},
      {"two monitors, depth 24",
       XServer::Kind::DummyXorgTwoMonitors,
       24,
       {},
       {512, 384},
       "",
       {kDummy0Player, kDummy1Desktop},
       {2048, 768},
       {0, 0, 800, 600},
       {}},
      {"the right-hand monitor primary",
       XServer::Kind::DummyXorgTwoMonitors,
       24,
       {"--output DUMMY1 --primary"},
       {512, 384},
       "",
       {kDummy0Desktop, kDummy1Player},
       {1824, 768},
       {1024, 0, 800, 600},
       {}},
      {"the monitor named by the toolkit",
       XServer::Kind::DummyXorgTwoMonitors,
       24,
       {},
       {512, 384},
       "DUMMY1",
       {kDummy0Desktop, kDummy1Player},
       {1824, 768},
       {1024, 0, 800, 600},
       {}},
      {"a mirrored projector, depth 16",
       XServer::Kind::DummyXorg,
       16,
       mirrored,
       {512, 384},
       "",
       {kDummy0Player, {"DUMMY1", 0, 0, 800, 600}},
       {800, 600},
       {0, 0, 800, 600},
       {}},
      {"a mirrored projector, depth 24",
       XServer::Kind::DummyXorg,
       24,
       mirrored,
       {512, 384},
       "",
       {kDummy0Player, {"DUMMY1", 0, 0, 800, 600}},
       {800, 600},
       {0, 0, 800, 600},
       {}},
      {"a mirrored projector without an 800x600 mode",
       XServer::Kind::DummyXorgProjectorWithout800x600,
       24,
       {"--newmode 800x600 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync", "--addmode DUMMY0 800x600",
        "--addmode DUMMY1 1024x768", "--output DUMMY1 --mode 1024x768 --same-as DUMMY0"},
       {512, 384},
       "",
       {kDummy0Player, {"DUMMY1", 0, 0, 1024, 768}},
       {1024, 768},
       {0, 0, 800, 600},
       {"DUMMY1"}},
      {"panning on the player's monitor, the pointer at its far corner",
       XServer::Kind::DummyXorgTwoMonitors,
       24,
       {"--output DUMMY1 --off", "--output DUMMY0 --panning 1280x1024"},
       {1200, 1000},
       "",
       {kDummy0Player},
       {800, 600},
       {0, 0, 800, 600},
       {}},
      {"panning on the other monitor, left alone",
       XServer::Kind::DummyXorgTwoMonitors,
       24,
       {"--output DUMMY1 --panning 1280x1024+1024+0"},
       {512, 384},
       "",
       {kDummy0Player, {"DUMMY1", 1024, 0, 1280, 1024}},
       {2304, 1024},
       {0, 0, 800, 600},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = StartServer(c.kind, c.depth);
    if (!server) return;
    for (const std::string& arguments : c.before) {
      ASSERT_EQ(std::system(("DISPLAY=" + server->display() + " xrandr " + arguments).c_str()), 0)
          << arguments;
    }
    const XClient x(server->display());
    x.MovePointer(c.pointer.first, c.pointer.second);
    const std::string desktop = x.Desktop();
    ASSERT_NE(desktop, "");
    for (int ending = 0; ending < 2; ++ending) {
      {
        X11DisplayMode mode(server->display(), c.monitor);
        EXPECT_FALSE(mode.EmulatedPerClient());
        ASSERT_TRUE(mode.SwitchDisplayMode()) << "result " << static_cast<int>(mode.Report().result);
        EXPECT_EQ(mode.Report().result, SwitchReport::Result::Switched);
        EXPECT_EQ(mode.Report().mirrors_left_alone, c.left_alone);
        EXPECT_EQ(x.Monitors(), c.during);
        EXPECT_EQ(x.ScreenSize(), c.screen_during);
        EXPECT_EQ(mode.Area().x, c.area.x);
        EXPECT_EQ(mode.Area().y, c.area.y);
        EXPECT_EQ(mode.Area().width, c.area.width);
        EXPECT_EQ(mode.Area().height, c.area.height);
        EXPECT_EQ(CopiesPlaying(x), 1);
        if (ending == 0) {
          mode.RestoreDisplayMode();
          EXPECT_EQ(x.Desktop(), desktop) << "after RestoreDisplayMode";
          mode.RestoreDisplayMode();  // a second restore changes nothing
        }
      }  // going out of scope is a normal ending too
      EXPECT_EQ(x.Desktop(), desktop) << "ending " << ending;
      EXPECT_EQ(CopiesPlaying(x), -1) << "the shared record outlived the last copy";
      x.MovePointer(c.pointer.first, c.pointer.second);
    }
    // Killed: the guard puts it back.
    const pid_t child = SwitchInChild(
        server->display(), [](pid_t) { ::kill(::getpid(), SIGKILL); }, c.monitor);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not switch: status " << status;
    EXPECT_TRUE(WaitFor([&] { return x.Desktop() == desktop; })) << "after SIGKILL\n" << x.Desktop();
    EXPECT_EQ(CopiesPlaying(x), -1);
  }
}

// Where the server has only RandR 1.0 the whole screen takes the size; the same protocol is forced here.
TEST(X11DisplayMode, TheRandR10FallbackSizesTheScreenAndPutsItBack) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  auto server = StartServer(XServer::Kind::DummyXorg);
  if (!server) return;
  const XClient x(server->display());
  const std::string desktop = x.Desktop();
  X11DisplayMode mode(server->display(), "", X11DisplayMode::Protocol::RandR1_0);
  ASSERT_TRUE(mode.SwitchDisplayMode());
  EXPECT_EQ(x.ScreenSize(), (std::pair{800, 600}));
  EXPECT_EQ(x.Monitors(), Monitors{kDummy0Player});
  mode.RestoreDisplayMode();
  EXPECT_EQ(x.Desktop(), desktop);
}

// However the program ends, the guard puts the desktop back, both monitors exactly.
TEST(X11DisplayMode, TheGuardPutsTheDesktopBackAfterAnAbnormalEnd) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  auto server = StartServer(XServer::Kind::DummyXorgTwoMonitors, 24);
  if (!server) return;
  const XClient x(server->display());
  const std::string desktop = x.Desktop();
  const struct {
    const char* name;
    std::function<void(pid_t)> end;
  } endings[] = {
      {"SIGKILL", [](pid_t) { ::kill(::getpid(), SIGKILL); }},
      {"SIGSEGV", [](pid_t) { ::signal(SIGSEGV, SIG_DFL), ::raise(SIGSEGV); }},
      {"SIGTERM", [](pid_t) { ::signal(SIGTERM, SIG_DFL), ::raise(SIGTERM); }},
      {"SIGKILL to the whole process group", [](pid_t) { ::kill(0, SIGKILL); }},
      {"SIGHUP to the group, as when the terminal closes",
       [](pid_t) { ::signal(SIGHUP, SIG_DFL), ::kill(0, SIGHUP); }},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    const pid_t child = SwitchInChild(server->display(), ending.end);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not switch: status " << status;
    EXPECT_TRUE(WaitFor([&] { return x.Desktop() == desktop; })) << x.Desktop();
    EXPECT_EQ(CopiesPlaying(x), -1);
  }
}

// A guard that is gone or stopped costs the program nothing: no SIGPIPE, no waiting, and the program's
// own ending still puts the desktop back.
TEST(X11DisplayMode, AGuardThatIsGoneOrStoppedCostsTheProgramNothing) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  auto server = StartServer(XServer::Kind::DummyXorgTwoMonitors, 16);
  if (!server) return;
  const XClient x(server->display());
  const std::string desktop = x.Desktop();
  for (const int signal_number : {SIGKILL, SIGSTOP}) {
    SCOPED_TRACE(signal_number);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      StartDisplayModeGuard({QUELVO_GUARD_PROGRAM});
      const pid_t guard = GuardOfThisProcess();
      if (guard <= 0) ::_exit(3);
      ::kill(guard, signal_number);
      ::usleep(100000);
      X11DisplayMode mode(server->display());
      if (!mode.SwitchDisplayMode()) ::_exit(1);
      mode.RestoreDisplayMode();
      if (signal_number == SIGSTOP) ::kill(guard, SIGKILL);
      ::_exit(0);
    }
    int status = -1;
    EXPECT_TRUE(WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10))
        << "the program hung";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(x.Desktop(), desktop);
  }
}

// The guard runs from the first of its programs that starts, and holds nothing of the program's but its
// socket: a pipe it kept open (here one without close-on-exec) would hold the program's reader. It ends
// with the program.
TEST(DisplayModeGuard, RunsTheFirstProgramThatStartsAndHoldsOnlyItsSocket) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    StartDisplayModeGuard({"/nonexistent/quelvo-guard", "/dev/null", QUELVO_GUARD_PROGRAM});
    const pid_t guard = GuardOfThisProcess();
    if (::write(report[1], &guard, sizeof guard) != sizeof guard) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(report[1]);
  // The program ends however the checks below go.
  struct Ending {
    pid_t child;
    ~Ending() {
      if (child <= 0) return;
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  } program{child};
  pid_t guard = -1;
  ASSERT_EQ(::read(report[0], &guard, sizeof guard), static_cast<ssize_t>(sizeof guard));
  ::close(report[0]);
  ASSERT_GT(guard, 0) << "no guard started";
  const std::filesystem::path fds = "/proc/" + std::to_string(guard) + "/fd";
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(guard) + "/exe"),
            std::filesystem::canonical(QUELVO_GUARD_PROGRAM));
  std::map<int, std::string> held;
  for (const auto& entry : std::filesystem::directory_iterator(fds)) {
    held[std::stoi(entry.path().filename().string())] = std::filesystem::read_symlink(entry.path()).string();
  }
  ASSERT_EQ(held.size(), 4u);
  for (int fd : {0, 1, 2}) EXPECT_EQ(held[fd], "/dev/null") << fd;
  EXPECT_EQ(held[3].rfind("socket:", 0), 0u) << held[3];
  ::kill(child, SIGKILL);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  program.child = -1;
  ProcessStat stat;
  // Its new parent may reap it late.
  EXPECT_TRUE(WaitFor([&] { return !ReadStat(guard, &stat) || stat.state == 'Z'; }))
      << "the guard outlived the program";
}

// Where no guard program runs, the program goes on without one: no process is left for it to reap.
TEST(DisplayModeGuard, NoProgramThatRunsStartsNothing) {
  const std::vector<std::vector<std::string>> cases{{}, {"/nonexistent/quelvo-guard"}, {"/dev/null", "/"}};
  for (const auto& programs : cases) {
    SCOPED_TRACE(programs.size());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      StartDisplayModeGuard(programs);
      display::TellGuard(":0", {});
      ::_exit(::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
}

// Copies share the desktop from before the first switched; it comes back when the last one ends, however
// each of them ends.
TEST(X11DisplayMode, SeveralCopiesPutBackTheFirstCopysDesktopWhenTheLastEnds) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  auto server = StartServer(XServer::Kind::DummyXorgTwoMonitors, 24);
  if (!server) return;
  const XClient x(server->display());
  const std::string desktop = x.Desktop();
  const Monitors playing{kDummy0Player, kDummy1Desktop};
  // A copy in this process ends by RestoreDisplayMode; one in a child is killed, leaving it to its guard.
  enum class Copy { Here, Killed };
  const struct {
    const char* name;
    Copy first, second;
    bool first_ends_first;
  } cases[] = {
      {"the first ends first", Copy::Here, Copy::Here, true},
      {"the second ends first", Copy::Here, Copy::Here, false},
      {"the first is killed while the second plays", Copy::Killed, Copy::Here, true},
      {"the second is killed, then the first ends", Copy::Here, Copy::Killed, false},
      {"both are killed", Copy::Killed, Copy::Killed, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct Started {
      std::unique_ptr<X11DisplayMode> here;
      pid_t child = -1;
    };
    const auto start = [&](Copy copy) {
      Started started;
      if (copy == Copy::Here) {
        started.here = std::make_unique<X11DisplayMode>(server->display());
        EXPECT_TRUE(started.here->SwitchDisplayMode());
      } else {
        started.child = SwitchInChild(server->display(), [](pid_t) { ::pause(); });
      }
      return started;
    };
    const auto end = [&](Started& started) {
      if (started.here) {
        started.here->RestoreDisplayMode();
      } else {
        ::kill(started.child, SIGKILL);
        ::waitpid(started.child, nullptr, 0);
      }
    };
    Started first = start(c.first);
    ASSERT_TRUE(WaitFor([&] { return CopiesPlaying(x) == 1; }));
    Started second = start(c.second);
    ASSERT_TRUE(WaitFor([&] { return CopiesPlaying(x) == 2; }));
    EXPECT_EQ(x.Monitors(), playing);
    end(c.first_ends_first ? first : second);
    EXPECT_TRUE(WaitFor([&] { return CopiesPlaying(x) == 1; })) << "one copy ended, one plays";
    EXPECT_EQ(x.Monitors(), playing) << "the monitor went back under a copy still playing";
    end(c.first_ends_first ? second : first);
    EXPECT_TRUE(WaitFor([&] { return x.Desktop() == desktop; })) << x.Desktop();
    EXPECT_EQ(CopiesPlaying(x), -1);
  }
}

// A copy killed together with its guard (`pkill -9 quelvo` matches both) leaves the monitor switched and
// itself on the shared list. It plays no more: the next copy to end, however it ends, puts back the desktop
// from before the dead one, instead of waiting for it forever.
TEST(X11DisplayMode, ACopyThatDiedWithItsGuardNoLongerKeepsTheDesktopSwitched) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  auto server = StartServer(XServer::Kind::DummyXorgTwoMonitors, 24);
  if (!server) return;
  const XClient x(server->display());
  const std::string desktop = x.Desktop();
  for (const bool next_is_killed : {false, true}) {
    SCOPED_TRACE(next_is_killed ? "the next copy is killed, leaving it to its guard" : "the next copy ends");
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) {
      // No guard: nothing stands in for this copy.
      X11DisplayMode mode(server->display());
      if (!mode.SwitchDisplayMode()) ::_exit(1);
      ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(dead, &status, 0), dead);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the copy could not switch: status " << status;
    ASSERT_EQ(x.Monitors(), (Monitors{kDummy0Player, kDummy1Desktop}));
    ASSERT_EQ(CopiesPlaying(x), 1);

    if (next_is_killed) {
      const pid_t next = SwitchInChild(server->display(), [](pid_t) { ::kill(::getpid(), SIGKILL); });
      ASSERT_EQ(::waitpid(next, &status, 0), next);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the next copy could not switch: status " << status;
    } else {
      X11DisplayMode next(server->display());
      ASSERT_TRUE(next.SwitchDisplayMode());
      EXPECT_EQ(x.Monitors(), (Monitors{kDummy0Player, kDummy1Desktop}));
      next.RestoreDisplayMode();
    }
    EXPECT_TRUE(WaitFor([&] { return x.Desktop() == desktop; })) << x.Desktop();
    EXPECT_EQ(CopiesPlaying(x), -1);
  }
}

// `pkill -9 quelvo` kills a copy with its guard, and the user then arranges the desktop anew: the next copy
// keeps the user's arrangement and puts that back, not the one from before the killed copy.
TEST(X11DisplayMode, TheUsersNewDesktopOutlivesARecordLeftByKilledCopies) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  auto server = StartServer(XServer::Kind::DummyXorgTwoMonitors, 24);
  if (!server) return;
  const XClient x(server->display());
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) {
    X11DisplayMode mode(server->display());  // no guard: as if killed with it
    if (!mode.SwitchDisplayMode()) ::_exit(1);
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(dead, &status, 0), dead);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the copy could not switch: status " << status;
  ASSERT_EQ(CopiesPlaying(x), 1);

  ASSERT_EQ(std::system(("DISPLAY=" + server->display() +
                         " xrandr --output DUMMY0 --mode 1024x768 --output DUMMY1 --left-of DUMMY0")
                            .c_str()),
            0);
  const std::string users = x.Desktop();
  {
    X11DisplayMode next(server->display());
    ASSERT_TRUE(next.SwitchDisplayMode());
    EXPECT_EQ(x.Monitors(), (Monitors{{"DUMMY0", 1024, 0, 800, 600}, {"DUMMY1", 0, 0, 1024, 768}}));
  }
  EXPECT_EQ(x.Desktop(), users);
  EXPECT_EQ(CopiesPlaying(x), -1);
}

// A copy stopped while its X server restarts, then killed: its guard finds a new server under the same
// name, with a copy of the next run playing whose mark window may have the same id. It leaves it alone.
TEST(X11DisplayMode, AGuardWhoseServerWentAwayNeverActsOnANewOne) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  // A display number far above the ones servers pick for themselves, so that no other test's server takes
  // the name while this one restarts.
  std::unique_ptr<XServer> server;
  std::string why_not;
  for (int attempt = 0; attempt < 5 && !server; ++attempt) {
    server = XServer::Start(XServer::Kind::DummyXorg, &why_not, 1024, 768, 24,
                            500 + (::getpid() + 37 * attempt) % 400);
  }
  ASSERT_TRUE(server) << "no X server: " << why_not;
  pid_t old_copy = -1;
  {
    const XClient x(server->display());
    old_copy = SwitchInChild(server->display(), [](pid_t) { ::pause(); });
    ASSERT_TRUE(WaitFor([&] { return CopiesPlaying(x) == 1; }));
  }
  ::kill(old_copy, SIGSTOP);
  ASSERT_TRUE(server->Restart()) << "the display name was taken meanwhile";

  // The same order of connections as before, so the new copy's mark is likely the same window id.
  const XClient x(server->display());
  const std::string desktop = x.Desktop();
  X11DisplayMode next(server->display());
  ASSERT_TRUE(next.SwitchDisplayMode());
  ::kill(old_copy, SIGKILL);
  ::waitpid(old_copy, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the old guard's moment to act
  EXPECT_EQ(x.Monitors(), Monitors{kDummy0Player})
      << "the old copy's guard put the new server's desktop back";
  EXPECT_EQ(CopiesPlaying(x), 1);
  next.RestoreDisplayMode();
  EXPECT_EQ(x.Desktop(), desktop);
}

// Under a Wayland compositor Xwayland emulates the mode for the asking client only: the request
// succeeds, every other client still sees the real desktop, and nothing real changes.
TEST(X11DisplayMode, XwaylandEmulatesTheModeForTheAskingClientOnly) {
  for (const XServer::Kind kind : {XServer::Kind::Mutter, XServer::Kind::Weston}) {
    SCOPED_TRACE(kind == XServer::Kind::Mutter ? "mutter" : "weston");
    auto server = StartServer(kind);
    if (!server) return;
    const XClient x(server->display());
    const std::string desktop = x.Desktop();
    const Monitors real = x.Monitors();
    ASSERT_EQ(real.size(), 1u);
    EXPECT_EQ(real[0].width, 1024);
    {
      X11DisplayMode mode(server->display());
      EXPECT_TRUE(mode.EmulatedPerClient());
      ASSERT_TRUE(mode.SwitchDisplayMode());
      EXPECT_EQ(mode.Report().result, SwitchReport::Result::Emulated);
      EXPECT_EQ(mode.Report().monitor, (Rect{0, 0, 1024, 768})) << "the real monitor";
      EXPECT_EQ(mode.Area().width, 800);
      EXPECT_EQ(mode.Area().height, 600);
      EXPECT_EQ(x.Monitors(), real) << "another client sees the emulated mode";
      EXPECT_EQ(x.Desktop(), desktop);
    }
    EXPECT_EQ(x.Desktop(), desktop);
    EXPECT_EQ(CopiesPlaying(x), -1);
  }
}

// The report says why, and of which monitor, so that the caller can show the lesson another way.
TEST(X11DisplayMode, ScreensThatCannotShowThePlayerRefuseAndStayAsTheyAre) {
  using Result = SwitchReport::Result;
  const struct {
    const char* name;
    int width, height, depth;
    Result result;
    Rect monitor;
  } cases[] = {
      {"a single 1024x768 mode", 1024, 768, 16, Result::NoPlayerMode, {0, 0, 1024, 768}},
      {"a single 3840x2160 mode", 3840, 2160, 24, Result::NoPlayerMode, {0, 0, 3840, 2160}},
      {"800x600 at 8 bits, too shallow", 800, 600, 8, Result::TooShallow, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = StartServer(XServer::Kind::Xvfb, c.depth, c.width, c.height);
    if (!server) return;
    const XClient x(server->display());
    const std::string desktop = x.Desktop();
    X11DisplayMode mode(server->display());
    EXPECT_EQ(mode.Survey().result, c.result);
    EXPECT_FALSE(mode.SwitchDisplayMode());
    EXPECT_EQ(mode.Report().result, c.result);
    EXPECT_EQ(mode.Report().monitor, c.monitor);
    EXPECT_EQ(x.Desktop(), desktop);
    EXPECT_EQ(CopiesPlaying(x), -1);
  }
}

TEST(X11DisplayMode, NoDisplayFails) {
  X11DisplayMode mode(":987654");
  EXPECT_FALSE(mode.SwitchDisplayMode());
  EXPECT_EQ(mode.Report().result, SwitchReport::Result::NoDisplay);
}

}  // namespace
}  // namespace quelvo
