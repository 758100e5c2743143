// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/Guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "display/DisplayMode.h"
#include "display/RandR.h"

namespace quelvo {
namespace {

// What the guard needs to stand in for the program: which display, and which copy it was.
struct GuardMessage {
  char display[256];
  uint32_t window;  // 0: nothing to put back
  uint64_t token;
};

int guard_socket = -1;  // the program's end of the socket to the guard; -1 without a guard

// The child that forked the guard ends at once; it is reaped the first time the guard is needed.
pid_t guard_starter = -1;

void ReapGuardStarter() {
  if (guard_starter <= 0) return;
  while (::waitpid(guard_starter, nullptr, 0) < 0 && errno == EINTR) {
  }
  guard_starter = -1;
}

[[noreturn]] void RunGuard(int socket) {
  // The guard outlives the program by design: neither the terminal's signals nor a kill of the program's
  // group reach it (it has a session of its own), and it ignores the polite ones sent to everything.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
    ::signal(signal_number, SIG_IGN);
  }
  ::prctl(PR_SET_NAME, "quelvo-guard", 0, 0, 0);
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
    const display::ErrorsIgnored errors;
    // The display may by now be another server under the same name; the copy's token is on no record
    // of another server's, so the guard then touches nothing.
    if (Display* x = XOpenDisplay(last.display)) {
      display::LeaveRecord(x, display::CopyId{last.window, last.token});
      XCloseDisplay(x);
    }
  }
  ::_exit(0);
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

}  // namespace display

void StartDisplayModeGuard() {
  if (guard_socket >= 0) return;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
  // Forked twice, so the guard is nobody's child that someone must wait for, and in a session of its own.
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return;
  }
  if (child == 0) {
    ::close(ends[1]);
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    // Nothing of the program's stays open in the guard: a pipe it kept would hold the program's reader.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      for (int fd : {0, 1, 2}) ::dup2(null, fd);
      if (null > 2) ::close(null);
    }
    RunGuard(ends[0]);
  }
  ::close(ends[0]);
  // Not waited for here: the child that starts the guard is reaped when the guard is first needed. A guard
  // that never started closed its end, and messages to it then fail harmlessly.
  guard_starter = child;
  guard_socket = ends[1];
}

}  // namespace quelvo
