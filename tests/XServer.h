#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/TempLesson.h"

extern char** environ;

namespace quelvo::testing {

// A real X server of the test's own, started on a display number the server picks (-displayfd, so tests
// running side by side never collide), and stopped when the object goes.
class XServer {
 public:
  enum class Kind {
    // Xorg with the dummy video driver: real RandR modes 1024x768 and 800x600, depth 16.
    DummyXorg,
    // Xvfb: one mode only, the size and depth given.
    Xvfb,
  };

  // Xorg reads a private configuration only when started by root; for anyone else its tests are skipped
  // (CI runs as root). Every other reason a server does not come up is a failure.
  static bool AllowedHere(Kind kind) { return kind != Kind::DummyXorg || ::geteuid() == 0; }

  // Null, with the reason in `why_not`, when the server cannot be started here.
  static std::unique_ptr<XServer> Start(Kind kind, std::string* why_not, int width = 1024, int height = 768,
                                        int depth = 16) {
    std::unique_ptr<XServer> server(new XServer);
    std::vector<std::string> args;
    int fds[2];
    if (::pipe(fds) != 0) return Fail(why_not, "pipe failed");
    const std::string displayfd = std::to_string(fds[1]);
    if (kind == Kind::DummyXorg) {
      const std::string binary = "/usr/lib/xorg/Xorg";
      if (!std::filesystem::exists(binary)) return Fail(why_not, "Xorg is not installed");
      if (::geteuid() != 0) return Fail(why_not, "Xorg with a private configuration needs root");
      const auto config = server->folder_.Write("xorg.conf", DummyConfig());
      std::filesystem::create_directories(server->folder_.path() / "conf.d");
      args = {binary, "-config", config.string(), "-configdir", (server->folder_.path() / "conf.d").string(),
              "-noreset", "-nolisten", "tcp", "-logfile", (server->folder_.path() / "Xorg.log").string(),
              "-displayfd", displayfd};
    } else {
      const std::string binary = "/usr/bin/Xvfb";
      if (!std::filesystem::exists(binary)) return Fail(why_not, "Xvfb is not installed");
      args = {binary, "-screen", "0",
              std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth), "-noreset",
              "-nolisten", "tcp", "-displayfd", displayfd};
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const std::string log = (server->folder_.path() / "server.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const int spawned = posix_spawn(&server->pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      ::close(fds[0]);
      server->pid_ = -1;
      return Fail(why_not, "could not start " + args[0]);
    }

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
    return server;
  }

  ~XServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // The display name, such as ":3".
  const std::string& display() const { return display_; }

 private:
  XServer() = default;

  static std::unique_ptr<XServer> Fail(std::string* why_not, const std::string& reason) {
    if (why_not) *why_not = reason;
    return nullptr;
  }

  static std::string DummyConfig() {
    return R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 16384
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1024x768" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
  Modeline "800x600" 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 16
  SubSection "Display"
    Depth 16
    Modes "1024x768" "800x600"
  EndSubSection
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
};

}  // namespace quelvo::testing
