// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/XServer.h"

extern char** environ;

namespace quelvo::testing {

// A program started as a user would start it: in a folder of its own, on a display of the test's own, the
// leader of a process group of its own (as a shell's job is).
class StartedProgram {
 public:
  StartedProgram(const std::string& binary, const std::filesystem::path& folder, const std::string& display,
                 const std::vector<std::string>& extra_environment = {},
                 std::vector<std::string> arguments = {}) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string_view variable(*entry);
      // The test runner's platform choice is for in-process widget tests, not for the program under test.
      if (variable.starts_with("DISPLAY=") || variable.starts_with("QT_QPA_PLATFORM=") ||
          variable.starts_with("WAYLAND_DISPLAY=")) {
        continue;
      }
      environment.emplace_back(variable);
    }
    environment.push_back("DISPLAY=" + display);
    for (const std::string& variable : extra_environment) environment.push_back(variable);
    // A desktop's programs find its session bus. Without one the toolkit would start a bus of its own for
    // each program (dbus-launch's autolaunch), which outlives the test and holds on to an inotify instance
    // until the machine runs out of them; a bus address where no bus listens leaves the toolkit without one.
    const auto names_bus = [](std::string_view variable) {
      return variable.starts_with("DBUS_SESSION_BUS_ADDRESS=");
    };
    if (std::none_of(environment.begin(), environment.end(), names_bus)) {
      environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder / "no-session-bus").string());
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    arguments.insert(arguments.begin(), binary);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const std::string log = (folder / "program.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawn(&pid_, binary.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
    if (pid_ > 0) GroupsToKill::Add(pid_);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    started_ = std::chrono::steady_clock::now();
  }

  ~StartedProgram() {
    if (pid_ <= 0) return;
    if (!exit_status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // What the toolkit started in the program's group (a message-bus launcher) goes with it.
    ::kill(-pid_, SIGKILL);
    GroupsToKill::Remove(pid_);
  }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  double SecondsSinceStart() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }

  void Signal(int signal_number) const { ::kill(pid_, signal_number); }
  // To every process of the program's group, as `timeout -s KILL` or a session manager sends it.
  void SignalGroup(int signal_number) const { ::kill(-pid_, signal_number); }

  // The wait status once the program has ended within `seconds`, else empty.
  std::optional<int> WaitForExit(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!exit_status_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exit_status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace quelvo::testing
