// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/Guard.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "display/DisplayMode.h"
#include "display/RandR.h"

extern char** environ;

namespace quelvo {
namespace {

// What the guard needs to stand in for the program: which display, and which copy it was.
struct GuardMessage {
  char display[256];
  uint32_t window;  // 0: nothing to put back
  uint64_t token;
};

int guard_socket = -1;  // the program's end of the socket to the guard; -1 without a guard

// The process started to detach the guard ends at once; it is reaped the first time the guard is needed.
pid_t guard_starter = -1;

void ReapGuardStarter() {
  if (guard_starter <= 0) return;
  while (::waitpid(guard_starter, nullptr, 0) < 0 && errno == EINTR) {
  }
  guard_starter = -1;
}

// Starts `program` in a session of its own with `socket` as kGuardSocket and nothing else of ours open
// (a pipe it kept would hold the program's reader); -1 where it cannot be run.
pid_t SpawnGuard(const char* program, int socket) {
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attributes;
  if (::posix_spawn_file_actions_init(&files) != 0) return -1;
  if (::posix_spawnattr_init(&attributes) != 0) {
    ::posix_spawn_file_actions_destroy(&files);
    return -1;
  }
  // Every other descriptor of ours is close-on-exec or closed by the guard itself; dup2 onto the fixed
  // number clears close-on-exec on this one alone (glibc does that even where the numbers are equal).
  int failed = ::posix_spawn_file_actions_adddup2(&files, socket, display::kGuardSocket);
  for (int fd : {0, 1, 2}) {
    failed |= ::posix_spawn_file_actions_addopen(&files, fd, "/dev/null", O_RDWR, 0);
  }
  failed |= ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = -1;
  char name[] = "quelvo-guard";
  char* const argv[] = {name, nullptr};
  // glibc's posix_spawn shares our memory until the exec (CLONE_VFORK): unlike a fork, it leaves no page
  // of the program to be copied on its next write, which the toolkit's start would pay for.
  if (failed != 0 || ::posix_spawn(&child, program, &files, &attributes, argv, environ) != 0) child = -1;
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&files);
  return child;
}

}  // namespace

namespace display {

void TellGuard(const std::string& display, const CopyId& copy) {
  ReapGuardStarter();
  if (guard_socket < 0) return;
  GuardMessage message{};
  std::strncpy(message.display, display.c_str(), sizeof message.display - 1);
  message.window = copy.window;
  message.token = copy.token;
  ssize_t sent;
  do {
    sent = ::send(guard_socket, &message, sizeof message, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
}

void RunGuardProgram(int socket) {
  // The guard outlives the program by design: neither the terminal's signals nor a kill of the program's
  // group reach it (its starter gave it a session of its own), and it ignores the polite ones sent to
  // everything.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
    ::signal(signal_number, SIG_IGN);
  }
  // Whatever the program's own parent left open without close-on-exec is not the guard's to hold.
  ::close_range(static_cast<unsigned>(socket) + 1, ~0U, 0);
  // Forked once more, so the guard is nobody's child that someone must wait for: the program reaps the
  // process it started, which ends here at once.
  const pid_t guard = ::fork();
  if (guard != 0) ::_exit(guard < 0 ? 1 : 0);

  GuardMessage last{};
  GuardMessage incoming{};
  for (;;) {
    const ssize_t got = ::recv(socket, &incoming, sizeof incoming, 0);
    if (got == static_cast<ssize_t>(sizeof incoming)) {
      last = incoming;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;  // the program has ended
  }
  if (last.window != 0) {
    last.display[sizeof last.display - 1] = '\0';
    const ErrorsIgnored errors;
    // The display may by now be another server under the same name; the copy's token is on no record
    // of another server's, so the guard then touches nothing.
    if (Display* x = XOpenDisplay(last.display)) {
      LeaveRecord(x, CopyId{last.window, last.token});
      XCloseDisplay(x);
    }
  }
  ::_exit(0);
}

}  // namespace display

void StartDisplayModeGuard(const std::vector<std::string>& guard_programs) {
  if (guard_socket >= 0) return;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
  pid_t starter = -1;
  for (const std::string& program : guard_programs) {
    starter = SpawnGuard(program.c_str(), ends[0]);
    if (starter > 0) break;
  }
  ::close(ends[0]);
  if (starter <= 0) {
    // No guard: messages are not sent at all.
    ::close(ends[1]);
    return;
  }
  // Not waited for here: the process that detaches the guard is reaped when the guard is first needed. A
  // guard that never started closed its end, and messages to it then fail harmlessly.
  guard_starter = starter;
  guard_socket = ends[1];
}

std::vector<std::string> GuardProgramsOfThisExecutable() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string executable(path, static_cast<size_t>(length));
  const std::string folder = executable.substr(0, executable.rfind('/') + 1);
  // Installed, where the install put it beside the program's folder; in the build tree, next to the program.
  return {folder + QUELVO_GUARD_FROM_BINDIR, folder + "quelvo-guard"};
}

}  // namespace quelvo
