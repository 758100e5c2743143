// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/TempLesson.h"

extern char** environ;

namespace quelvo::testing {

// Process groups a test started: killed if the test process ends without its destructors running (Xlib
// calls exit() when a server goes away under a client), so no server or program outlives the test.
class GroupsToKill {
 public:
  static void Add(pid_t group) {
    static const bool registered = std::atexit(KillAll) == 0;
    (void)registered;
    Groups().push_back(group);
  }
  static void Remove(pid_t group) { std::erase(Groups(), group); }

 private:
  static std::vector<pid_t>& Groups() {
    static std::vector<pid_t> groups;
    return groups;
  }
  static void KillAll() {
    for (pid_t group : Groups()) ::kill(-group, SIGKILL);
  }
};

// A real X server of the test's own, started on a display number the server picks (-displayfd, or the one
// a compositor names in its log, so tests running side by side never collide), and stopped with everything
// it started when the object goes.
class XServer {
 public:
  enum class Kind {
    // Xorg with the dummy video driver, one monitor (DUMMY0, 1024x768), 800x600 among its RandR modes.
    DummyXorg,
    // The same with a second monitor, DUMMY1 at 1024x768, right of DUMMY0 (screen 2048x768).
    DummyXorgTwoMonitors,
    // DummyXorg, where DUMMY1 (a projector to mirror DUMMY0 on) lists no 800x600 mode once lit.
    DummyXorgProjectorWithout800x600,
    // Xvfb: one mode only, the size and depth given.
    Xvfb,
    // GNOME's compositor, headless, one monitor (1024x768 unless told), with Xwayland (which emulates mode
    // changes).
    Mutter,
    // weston, headless, one output (1024x768 unless told), with Xwayland.
    Weston,
    // weston with its output turned a quarter (--transform=rotate-90): a portrait monitor.
    WestonRotated,
  };

  // Xorg reads a private configuration only when started by root; for anyone else its tests are skipped
  // (CI runs as root). Every other reason a server does not come up is a failure.
  static bool AllowedHere(Kind kind) { return !IsXorg(kind) || ::geteuid() == 0; }

  // Null, with the reason in `why_not`, when the server cannot be started here. `width`, `height`: Xvfb's
  // screen; `depth`: Xvfb's and Xorg's.
  // `display_number`: the display to take instead of the lowest free one (which the next server started
  // elsewhere takes as soon as this one stops; a test that restarts its server needs a name of its own).
  static std::unique_ptr<XServer> Start(Kind kind, std::string* why_not, int width = 1024, int height = 768,
                                        int depth = 16, int display_number = -1) {
    std::unique_ptr<XServer> server(new XServer);
    if (kind == Kind::Mutter || kind == Kind::Weston || kind == Kind::WestonRotated)
      return StartCompositor(std::move(server), kind, why_not, width, height);
    std::vector<std::string> args;
    int fds[2];
    if (::pipe(fds) != 0) return Fail(why_not, "pipe failed");
    const std::string displayfd = std::to_string(fds[1]);
    const bool xorg = IsXorg(kind);
    if (xorg) {
      const std::string binary = "/usr/lib/xorg/Xorg";
      if (!std::filesystem::exists(binary)) return Fail(why_not, "Xorg is not installed");
      if (::geteuid() != 0) return Fail(why_not, "Xorg with a private configuration needs root");
      const auto config =
          server->folder_.Write("xorg.conf", DummyConfig(depth, kind == Kind::DummyXorgTwoMonitors,
                                                         kind == Kind::DummyXorgProjectorWithout800x600));
      std::filesystem::create_directories(server->folder_.path() / "conf.d");
      args = {binary,
              "-config",
              config.string(),
              "-configdir",
              (server->folder_.path() / "conf.d").string(),
              "-noreset",
              "-nolisten",
              "tcp",
              "-logfile",
              (server->folder_.path() / "Xorg.log").string(),
              "-displayfd",
              displayfd};
    } else {
      const std::string binary = "/usr/bin/Xvfb";
      if (!std::filesystem::exists(binary)) return Fail(why_not, "Xvfb is not installed");
      args = {binary,     "-screen",
              "0",        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth),
              "-noreset", "-nolisten",
              "tcp",      "-displayfd",
              displayfd};
    }
    if (display_number >= 0) args.insert(args.begin() + 1, ":" + std::to_string(display_number));
    server->args_ = args;
    const std::string log = (server->folder_.path() / "server.out").string();
    if (!server->Spawn(args, log, {}, fds[0])) {
      ::close(fds[0]);
      ::close(fds[1]);
      return Fail(why_not, "could not start " + args[0]);
    }
    ::close(fds[1]);

    // The server writes its display number once it accepts connections.
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos) {
      if (::poll(&ready, 1, 200) > 0) {
        char buffer[16];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<size_t>(got));
      }
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      return Fail(why_not, args[0] + " did not come up; see " + log);
    }
    server->display_ = ":" + number.substr(0, number.find('\n'));
    if (kind == Kind::DummyXorgTwoMonitors) {
      const std::string xrandr = "DISPLAY=" + server->display_ + " xrandr ";
      if (std::system((xrandr + "--addmode DUMMY1 1024x768").c_str()) != 0 ||
          std::system((xrandr + "--output DUMMY1 --mode 1024x768 --right-of DUMMY0").c_str()) != 0) {
        return Fail(why_not, "xrandr could not light the second monitor");
      }
    }
    return server;
  }

  ~XServer() { Stop(); }

  // Stops the server and starts a new one under the same display name, as when a user's session
  // restarts its X server. False when the new one does not come up (the name may have been taken).
  bool Restart() {
    Stop();
    if (args_.empty()) return false;
    std::vector<std::string> args = args_;
    const auto displayfd = std::find(args.begin(), args.end(), "-displayfd");
    if (displayfd == args.end()) return false;
    args.erase(displayfd, displayfd + 2);
    if (args[1] != display_) args.insert(args.begin() + 1, display_);
    if (!Spawn(args, (folder_.path() / "server-restarted.out").string(), {}, -1)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::string probe = "DISPLAY=" + display_ + " xdpyinfo >/dev/null 2>&1";
    while (std::system(probe.c_str()) != 0) {
      if (std::chrono::steady_clock::now() > deadline || ::waitpid(pid_, nullptr, WNOHANG) == pid_)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  void Stop() {
    if (pid_ <= 0) return;
    // The server, or the compositor with its Xwayland and message bus: a process group of their own.
    ::kill(-pid_, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
      ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(-pid_, SIGKILL);  // whatever of the group is left
    if (!ended) ::waitpid(pid_, nullptr, 0);
    GroupsToKill::Remove(pid_);
    pid_ = -1;
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // weston's own picture of its output (what the user sees), as a PNG file that weston-screenshooter writes
  // into `folder`; empty when there is none.
  std::filesystem::path CompositorScreenshot(const std::filesystem::path& folder) const {
    std::string command = "cd '" + folder.string() + "' && env";
    for (const std::string& variable : environment_) command += " '" + variable + "'";
    command += " weston-screenshooter >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename().string().starts_with("wayland-screenshot")) return entry.path();
    }
    return {};
  }

  // A compositor's log so far, with its Xwayland's Wayland requests; empty for a plain X server.
  std::string CompositorLog() const {
    if (log_.empty()) return {};
    std::ifstream in(log_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // The display name, such as ":3".
  const std::string& display() const { return display_; }
  // What a client of a compositor's session has besides DISPLAY (runtime folder, Wayland display, X
  // authority); empty for a plain X server.
  const std::vector<std::string>& environment() const { return environment_; }

 private:
  XServer() = default;

  static bool IsXorg(Kind kind) {
    return kind == Kind::DummyXorg || kind == Kind::DummyXorgTwoMonitors ||
           kind == Kind::DummyXorgProjectorWithout800x600;
  }

  static std::unique_ptr<XServer> Fail(std::string* why_not, const std::string& reason) {
    if (why_not) *why_not = reason;
    return nullptr;
  }

  bool Spawn(std::vector<std::string> args, const std::string& log,
             const std::vector<std::string>& extra_environment, int close_in_child) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    for (const std::string& variable : extra_environment) environment.push_back(variable);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (close_in_child >= 0) posix_spawn_file_actions_addclose(&actions, close_in_child);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) pid_ = -1;
    if (spawned == 0) GroupsToKill::Add(pid_);
    return spawned == 0;
  }

  // The compositor names its Xwayland display in its log; Xwayland itself may start only with the first
  // X client, so the server is ready once a client gets in.
  static std::unique_ptr<XServer> StartCompositor(std::unique_ptr<XServer> server, Kind kind,
                                                  std::string* why_not, int width, int height) {
    const std::filesystem::path runtime = server->folder_.path() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string socket = "wl-quelvo";
    const std::vector<std::string> session{"XDG_RUNTIME_DIR=" + runtime.string()};
    std::vector<std::string> args;
    std::string marker;
    if (kind == Kind::Mutter) {
      args = {"dbus-run-session", "--",
              "mutter",           "--wayland",
              "--headless",       "--virtual-monitor",
              std::to_string(width) + "x" + std::to_string(height),
              "--wayland-display=" + socket};
      marker = "Using public X11 display :";
    } else {
      // The pixman renderer and the debug protocols: a test can take the compositor's own screenshot.
      args = {"weston",       "--backend=headless-backend.so",
              "--use-pixman", "--debug",
              "--xwayland",   "--socket=" + socket,
              "--width=" + std::to_string(width), "--height=" + std::to_string(height),
              "--idle-time=0"};
      if (kind == Kind::WestonRotated) args.push_back("--transform=rotate-90");
      marker = "xserver listening on display :";
    }
    const std::filesystem::path log = server->folder_.path() / "compositor.out";
    std::vector<std::string> compositor_environment = session;
    // Xwayland, the compositor's client, then logs its Wayland requests (how it asks for a window scaled).
    compositor_environment.push_back("WAYLAND_DEBUG=client");
    if (!server->Spawn(args, log.string(), compositor_environment, -1)) {
      return Fail(why_not, "could not start " + args[0]);
    }
    server->log_ = log;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string number;
    while (number.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::ifstream in(log);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const size_t at = text.find(marker);
      if (at == std::string::npos) continue;
      size_t end = at + marker.size();
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      number = text.substr(at + marker.size(), end - at - marker.size());
    }
    if (number.empty()) return Fail(why_not, args[0] + " named no X display; see " + log.string());
    server->display_ = ":" + number;
    server->environment_ = session;
    server->environment_.push_back("WAYLAND_DISPLAY=" + socket);
    if (kind == Kind::Mutter) {
      // Its Xwayland wants the authority file mutter writes into the runtime folder.
      std::string authority;
      while (authority.empty() && std::chrono::steady_clock::now() < deadline) {
        for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
          if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth.")) authority = entry.path();
        }
        if (authority.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (authority.empty()) return Fail(why_not, "mutter wrote no X authority; see " + log.string());
      server->environment_.push_back("XAUTHORITY=" + authority);
      // The test's own clients connect through Xlib, which reads it from the environment.
      ::setenv("XAUTHORITY", authority.c_str(), 1);
    }
    const std::string probe = "DISPLAY=" + server->display_ + " xdpyinfo >/dev/null 2>&1";
    while (std::system(probe.c_str()) != 0) {
      if (std::chrono::steady_clock::now() > deadline) return Fail(why_not, "Xwayland did not come up");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return server;
  }

  static std::string DummyConfig(int depth, bool two_monitors, bool narrow_projector) {
    // Room for two monitors side by side, and for one of them to pan over 1280 x 1024.
    const std::string virtual_size = two_monitors ? "    Virtual 2304 1024\n" : "";
    // The projector's horizontal range starts above 800x600's 37.9 kHz. The driver filters the first
    // monitor's modes by it too on some probes, so that one has the same range; a test gives it 800x600
    // as a mode of the user's (xrandr --newmode, --addmode), which no probe drops.
    const std::string projector_option =
        narrow_projector
            ? "  Option \"Monitor-DUMMY0\" \"monitor\"\n  Option \"Monitor-DUMMY1\" \"projector\"\n"
            : "";
    const std::string projector = narrow_projector ? R"(Section "Monitor"
  Identifier "projector"
  HorizSync 45.0-1000.0
  VertRefresh 5.0-200.0
EndSection
)"
                                                   : "";
    return R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 64000
)" + projector_option +
           R"(EndSection
)" + projector +
           R"(Section "Monitor"
  Identifier "monitor"
  HorizSync )" + std::string(narrow_projector ? "45.0" : "5.0") + R"(-1000.0
  VertRefresh 5.0-200.0
  Modeline "1024x768" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
  Modeline "800x600" 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth )" +
           std::to_string(depth) + R"(
  SubSection "Display"
    Depth )" +
           std::to_string(depth) + R"(
    Modes "1024x768" "800x600"
)" + virtual_size +
           R"(  EndSubSection
EndSection
Section "ServerLayout"
  Identifier "layout"
  Screen "screen"
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
)";
  }

  TempFolder folder_;
  pid_t pid_ = -1;
  std::string display_;
  std::vector<std::string> args_;  // a plain X server's command line
  std::vector<std::string> environment_;
  std::filesystem::path log_;
};

}  // namespace quelvo::testing
