#include "shell/DisplayMode.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace quelvo {
namespace {

// What the guard needs to put a display back: which display, and the size and rotation it had.
struct SavedMode {
  char display[256];
  int width;
  int height;
  unsigned short rotation;
  bool armed;  // false once the program has put the mode back itself
};

int guard_fd = -1;  // write end of the pipe to the guard; -1 without a guard

void TellGuard(const SavedMode& mode) {
  if (guard_fd < 0) return;
  ssize_t written;
  do {
    written = ::write(guard_fd, &mode, sizeof mode);
  } while (written < 0 && errno == EINTR);
}

// Xlib's default handler ends the process on any protocol error; a refused mode change must only fail.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

struct ScreenSize {
  int width;
  int height;
  Rotation rotation;
};

std::optional<ScreenSize> CurrentScreenSize(Display* display) {
  XRRScreenConfiguration* config = XRRGetScreenInfo(display, DefaultRootWindow(display));
  if (!config) return std::nullopt;
  Rotation rotation = RR_Rotate_0;
  const SizeID current = XRRConfigCurrentConfiguration(config, &rotation);
  int count = 0;
  XRRScreenSize* sizes = XRRConfigSizes(config, &count);
  std::optional<ScreenSize> size;
  if (current < count) size = ScreenSize{sizes[current].width, sizes[current].height, rotation};
  XRRFreeScreenConfigInfo(config);
  return size;
}

// The size index of width x height among the screen's sizes, if it has one.
std::optional<SizeID> FindSize(XRRScreenConfiguration* config, int width, int height) {
  int count = 0;
  XRRScreenSize* sizes = XRRConfigSizes(config, &count);
  for (int i = 0; i < count; ++i) {
    if (sizes[i].width == width && sizes[i].height == height) return static_cast<SizeID>(i);
  }
  return std::nullopt;
}

bool SetScreenSize(Display* display, int width, int height, Rotation rotation) {
  const Window root = DefaultRootWindow(display);
  XRRScreenConfiguration* config = XRRGetScreenInfo(display, root);
  if (!config) return false;
  const std::optional<SizeID> size = FindSize(config, width, height);
  Status status = RRSetConfigFailed;
  if (size) status = XRRSetScreenConfig(display, config, root, *size, rotation, CurrentTime);
  XRRFreeScreenConfigInfo(config);
  XSync(display, False);
  return size && status == RRSetConfigSuccess;
}

[[noreturn]] void RunGuard(int read_fd) {
  // The guard outlives the program by design: it must not die of the terminal's or a kill-all's signals.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(signal_number, SIG_IGN);
  ::prctl(PR_SET_NAME, "quelvo-guard", 0, 0, 0);
  SavedMode last{};
  SavedMode incoming{};
  for (;;) {
    const ssize_t got = ::read(read_fd, &incoming, sizeof incoming);
    if (got == static_cast<ssize_t>(sizeof incoming)) {
      last = incoming;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;  // the program has ended
  }
  if (last.armed) {
    last.display[sizeof last.display - 1] = '\0';
    XSetErrorHandler(IgnoreXError);
    if (Display* display = XOpenDisplay(last.display)) {
      SetScreenSize(display, last.width, last.height, last.rotation);
      XCloseDisplay(display);
    }
  }
  ::_exit(0);
}

}  // namespace

void StartDisplayModeGuard() {
  if (guard_fd >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (child == 0) {
    ::close(fds[1]);
    RunGuard(fds[0]);
  }
  ::close(fds[0]);
  guard_fd = fds[1];
}

struct X11DisplayMode::Connection {
  Display* display = nullptr;
  std::optional<ScreenSize> previous;  // set while the switched mode is in force
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

X11DisplayMode::X11DisplayMode(std::string display_name)
    : connection_(std::make_unique<Connection>()), display_name_(std::move(display_name)) {}

X11DisplayMode::~X11DisplayMode() { RestoreDisplayMode(); }

bool X11DisplayMode::SwitchDisplayMode() {
  XSetErrorHandler(IgnoreXError);
  if (!connection_->display) {
    connection_->display = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
  }
  Display* display = connection_->display;
  if (!display) return false;
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base)) return false;

  // The test: X cannot change the depth of a running server, so a screen of at least 16 bits (which
  // shows 16-bit colours exactly) and a size of 800 x 600 are what the request needs.
  if (DefaultDepth(display, DefaultScreen(display)) < kPlayerScreenDepth) return false;
  const std::optional<ScreenSize> previous = CurrentScreenSize(display);
  if (!previous) return false;
  XRRScreenConfiguration* config = XRRGetScreenInfo(display, DefaultRootWindow(display));
  if (!config) return false;
  const bool available = FindSize(config, kPlayerScreenWidth, kPlayerScreenHeight).has_value();
  XRRFreeScreenConfigInfo(config);
  if (!available) return false;

  SavedMode saved{};
  std::strncpy(saved.display, DisplayString(display), sizeof saved.display - 1);
  saved.width = previous->width;
  saved.height = previous->height;
  saved.rotation = previous->rotation;
  saved.armed = true;
  TellGuard(saved);  // before the change, so no ending can leave it unrecorded

  if (!SetScreenSize(display, kPlayerScreenWidth, kPlayerScreenHeight, previous->rotation)) {
    saved.armed = false;
    TellGuard(saved);
    return false;
  }
  connection_->previous = previous;
  return true;
}

void X11DisplayMode::RestoreDisplayMode() {
  if (!connection_ || !connection_->previous) return;
  const ScreenSize previous = *connection_->previous;
  connection_->previous.reset();
  SetScreenSize(connection_->display, previous.width, previous.height, previous.rotation);
  TellGuard(SavedMode{{}, 0, 0, 0, false});
}

}  // namespace quelvo
