#include "display/DisplayMode.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace quelvo {
namespace {

// One CRTC as RandR 1.2 sets it; mode None when it is off.
struct CrtcSetting {
  RRCrtc crtc = 0;
  RRMode mode = 0;
  int x = 0;
  int y = 0;
  Rotation rotation = RR_Rotate_0;
  std::vector<RROutput> outputs;
  bool operator==(const CrtcSetting&) const = default;
};

// What the desktop looks like: enough to put it back exactly.
struct Configuration {
  bool whole_screen = false;  // RandR 1.0: only the screen's size and rotation
  int width = 0;
  int height = 0;
  int width_mm = 0;
  int height_mm = 0;
  Rotation rotation = RR_Rotate_0;  // RandR 1.0
  RROutput primary = 0;
  std::vector<CrtcSetting> crtcs;  // every CRTC, lit or not
};

// The configuration and what the server offers around it.
struct ServerState {
  Configuration configuration;
  struct Output {
    RROutput id;
    std::string name;
    RRCrtc crtc;
    std::vector<RRMode> modes;
  };
  std::vector<Output> outputs;
  struct Mode {
    RRMode id;
    int width;
    int height;
  };
  std::vector<Mode> modes;
  // Xwayland's screen follows the compositor and refuses a size from a client; its CRTCs take modes,
  // which it emulates for the client that asked.
  bool fixed_screen_size = false;
};

// The root-window property that all copies share: the copies playing, and the desktop from before the
// first of them switched. INTEGER, format 32.
constexpr const char* kSharedProperty = "_QUELVO_DESKTOP";
constexpr long kSharedLayout = 1;

struct Shared {
  std::vector<uint32_t> copies;
  Configuration desktop;
};

// What the guard needs to stand in for the program: which display, and which copy it was.
struct GuardMessage {
  char display[256];
  uint32_t copy_id;  // 0: nothing to put back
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

void TellGuard(const std::string& display, uint32_t copy_id) {
  ReapGuardStarter();
  if (guard_socket < 0) return;
  GuardMessage message{};
  std::strncpy(message.display, display.c_str(), sizeof message.display - 1);
  message.copy_id = copy_id;
  // Never a signal, never a wait: a guard that is gone or stuck must not take the program with it.
  ssize_t sent;
  do {
    sent = ::send(guard_socket, &message, sizeof message, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
}

// Xlib's default handler ends the process on any protocol error; a refused change must only fail.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

class ErrorsIgnored {
 public:
  ErrorsIgnored() : previous_(XSetErrorHandler(IgnoreXError)) {}
  ~ErrorsIgnored() { XSetErrorHandler(previous_); }
  ErrorsIgnored(const ErrorsIgnored&) = delete;
  ErrorsIgnored& operator=(const ErrorsIgnored&) = delete;

 private:
  int (*previous_)(Display*, XErrorEvent*);
};

// No other client changes the screen, or the shared property, between our read and our write.
class ServerGrab {
 public:
  explicit ServerGrab(Display* display) : display_(display) { XGrabServer(display_); }
  ~ServerGrab() {
    XUngrabServer(display_);
    XSync(display_, False);
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  Display* display_;
};

bool HasRandR(Display* display, int major, int minor) {
  int event_base = 0, error_base = 0, server_major = 0, server_minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base)) return false;
  if (!XRRQueryVersion(display, &server_major, &server_minor)) return false;
  return server_major > major || (server_major == major && server_minor >= minor);
}

// The size of the root window as the server has it now (Xlib's cached one may be stale on a connection
// whose events the toolkit reads), with the physical size RandR reports for it.
bool ReadScreen(Display* display, Configuration& configuration) {
  Window root_return;
  int x, y;
  unsigned width, height, border, depth;
  if (!XGetGeometry(display, DefaultRootWindow(display), &root_return, &x, &y, &width, &height, &border,
                    &depth)) {
    return false;
  }
  configuration.width = static_cast<int>(width);
  configuration.height = static_cast<int>(height);
  XRRScreenConfiguration* info = XRRGetScreenInfo(display, DefaultRootWindow(display));
  if (!info) return false;
  Rotation rotation = RR_Rotate_0;
  const SizeID current = XRRConfigCurrentConfiguration(info, &rotation);
  int count = 0;
  const XRRScreenSize* sizes = XRRConfigSizes(info, &count);
  if (current < count) {
    configuration.width_mm = sizes[current].mwidth;
    configuration.height_mm = sizes[current].mheight;
  }
  configuration.rotation = rotation;
  XRRFreeScreenConfigInfo(info);
  return true;
}

std::optional<ServerState> ReadServer(Display* display, bool whole_screen) {
  ServerState state;
  Configuration& configuration = state.configuration;
  configuration.whole_screen = whole_screen;
  if (!ReadScreen(display, configuration)) return std::nullopt;
  if (whole_screen) return state;

  const Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
  if (!resources) return std::nullopt;
  for (int i = 0; i < resources->nmode; ++i) {
    const XRRModeInfo& mode = resources->modes[i];
    state.modes.push_back({mode.id, static_cast<int>(mode.width), static_cast<int>(mode.height)});
  }
  bool complete = true;
  for (int i = 0; i < resources->ncrtc && complete; ++i) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
    if (!crtc) {
      complete = false;
      break;
    }
    configuration.crtcs.push_back({resources->crtcs[i], crtc->mode, crtc->x, crtc->y, crtc->rotation,
                                   std::vector<RROutput>(crtc->outputs, crtc->outputs + crtc->noutput)});
    XRRFreeCrtcInfo(crtc);
  }
  for (int i = 0; i < resources->noutput && complete; ++i) {
    XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
    if (!output) {
      complete = false;
      break;
    }
    state.outputs.push_back({resources->outputs[i],
                             std::string(output->name, static_cast<size_t>(output->nameLen)), output->crtc,
                             std::vector<RRMode>(output->modes, output->modes + output->nmode)});
    if (state.outputs.back().name.starts_with("XWAYLAND")) state.fixed_screen_size = true;
    XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(resources);
  if (!complete) return std::nullopt;
  configuration.primary = XRRGetOutputPrimary(display, root);
  return state;
}

std::optional<ServerState::Mode> ModeOf(const ServerState& state, RRMode id) {
  for (const ServerState::Mode& mode : state.modes) {
    if (mode.id == id) return mode;
  }
  return std::nullopt;
}

// The rectangle a lit CRTC covers on the screen (a quarter turn swaps the mode's sides).
struct Extent {
  int x, y, width, height;
  int Right() const { return x + width; }
  int Bottom() const { return y + height; }
};

std::optional<Extent> ExtentOf(const ServerState& state, const CrtcSetting& crtc) {
  if (crtc.mode == 0) return std::nullopt;
  const std::optional<ServerState::Mode> mode = ModeOf(state, crtc.mode);
  if (!mode) return std::nullopt;
  const bool turned = (crtc.rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0;
  return Extent{crtc.x, crtc.y, turned ? mode->height : mode->width, turned ? mode->width : mode->height};
}

bool Fits(const std::optional<Extent>& extent, int width, int height) {
  return !extent || (extent->Right() <= width && extent->Bottom() <= height);
}

// The CRTC that shows `monitor`; else the one of the primary output; else the first lit one.
const CrtcSetting* MonitorCrtc(const ServerState& state, const std::string& monitor) {
  const auto crtc_of_output = [&](auto matches) -> const CrtcSetting* {
    for (const ServerState::Output& output : state.outputs) {
      if (!matches(output) || output.crtc == 0) continue;
      for (const CrtcSetting& crtc : state.configuration.crtcs) {
        if (crtc.crtc == output.crtc && crtc.mode != 0) return &crtc;
      }
    }
    return nullptr;
  };
  if (!monitor.empty()) {
    if (const CrtcSetting* crtc =
            crtc_of_output([&](const auto& output) { return output.name == monitor; })) {
      return crtc;
    }
  }
  const RROutput primary = state.configuration.primary;
  if (const CrtcSetting* crtc = crtc_of_output([&](const auto& output) { return output.id == primary; })) {
    return crtc;
  }
  for (const CrtcSetting& crtc : state.configuration.crtcs) {
    if (crtc.mode != 0) return &crtc;
  }
  return nullptr;
}

// An 800 x 600 mode that every output of `crtc` lists, in the first one's order of preference.
std::optional<RRMode> PlayerMode(const ServerState& state, const CrtcSetting& crtc) {
  std::vector<const ServerState::Output*> outputs;
  for (const ServerState::Output& output : state.outputs) {
    if (std::find(crtc.outputs.begin(), crtc.outputs.end(), output.id) != crtc.outputs.end()) {
      outputs.push_back(&output);
    }
  }
  if (outputs.empty()) return std::nullopt;
  for (RRMode id : outputs.front()->modes) {
    const std::optional<ServerState::Mode> mode = ModeOf(state, id);
    if (!mode || mode->width != kPlayerScreenWidth || mode->height != kPlayerScreenHeight) continue;
    const bool everywhere =
        std::all_of(outputs.begin(), outputs.end(), [id](const ServerState::Output* output) {
          return std::find(output->modes.begin(), output->modes.end(), id) != output->modes.end();
        });
    if (everywhere) return id;
  }
  return std::nullopt;
}

// The player's configuration: the monitor's CRTC at 800 x 600 in its place, the others as they are, the
// screen just big enough for what is lit (800 x 600 with one monitor).
std::optional<Configuration> PlayerConfiguration(const ServerState& state, const std::string& monitor,
                                                 PlayerArea& area) {
  const Configuration& current = state.configuration;
  Configuration target = current;
  if (current.whole_screen) {
    target.width = kPlayerScreenWidth;
    target.height = kPlayerScreenHeight;
    area = PlayerArea{};
    return target;
  }
  const CrtcSetting* chosen = MonitorCrtc(state, monitor);
  if (!chosen) return std::nullopt;
  const std::optional<RRMode> mode = PlayerMode(state, *chosen);
  if (!mode) return std::nullopt;
  const auto index = static_cast<size_t>(chosen - current.crtcs.data());
  target.crtcs[index].mode = *mode;
  const std::optional<Extent> extent = ExtentOf(state, target.crtcs[index]);
  if (!extent) return std::nullopt;
  area = PlayerArea{extent->x, extent->y, extent->width, extent->height};
  if (!state.fixed_screen_size) {
    int width = 0, height = 0;
    for (const CrtcSetting& crtc : target.crtcs) {
      if (const std::optional<Extent> lit = ExtentOf(state, crtc)) {
        width = std::max(width, lit->Right());
        height = std::max(height, lit->Bottom());
      }
    }
    // The physical size keeps the screen's pixel density.
    if (current.width > 0) target.width_mm = current.width_mm * width / current.width;
    if (current.height > 0) target.height_mm = current.height_mm * height / current.height;
    target.width = width;
    target.height = height;
  }
  return target;
}

bool SetCrtc(Display* display, XRRScreenResources* resources, const CrtcSetting& setting) {
  std::vector<RROutput> outputs = setting.outputs;
  const Status status = XRRSetCrtcConfig(
      display, resources, setting.crtc, CurrentTime, setting.x, setting.y, setting.mode, setting.rotation,
      outputs.empty() ? nullptr : outputs.data(), static_cast<int>(outputs.size()));
  return status == RRSetConfigSuccess;
}

bool SetWholeScreen(Display* display, const Configuration& target) {
  const Window root = DefaultRootWindow(display);
  XRRScreenConfiguration* info = XRRGetScreenInfo(display, root);
  if (!info) return false;
  int count = 0;
  const XRRScreenSize* sizes = XRRConfigSizes(info, &count);
  Status status = RRSetConfigFailed;
  for (int i = 0; i < count; ++i) {
    if (sizes[i].width == target.width && sizes[i].height == target.height) {
      status = XRRSetScreenConfig(display, info, root, i, target.rotation, CurrentTime);
      break;
    }
  }
  XRRFreeScreenConfigInfo(info);
  XSync(display, False);
  return status == RRSetConfigSuccess;
}

bool Matches(const ServerState& now, const Configuration& target, bool fixed_screen_size) {
  const Configuration& current = now.configuration;
  if (!fixed_screen_size && (current.width != target.width || current.height != target.height)) return false;
  if (target.whole_screen) return current.rotation == target.rotation;
  return current.crtcs == target.crtcs && current.primary == target.primary;
}

// Takes the server from its configuration to `target`, in an order the server accepts at every step:
// a CRTC is only ever set inside the screen as it is then, and the screen only shrinks around lit CRTCs
// that fit in it. True when the server then has `target`.
bool Apply(Display* display, const Configuration& target) {
  std::optional<ServerState> state = ReadServer(display, target.whole_screen);
  if (!state) return false;
  if (target.whole_screen) {
    if (!Matches(*state, target, false)) SetWholeScreen(display, target);
  } else {
    const bool fixed = state->fixed_screen_size;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!resources) return false;
    std::vector<CrtcSetting>& crtcs = state->configuration.crtcs;
    const auto wanted = [&](const CrtcSetting& crtc) -> const CrtcSetting* {
      for (const CrtcSetting& setting : target.crtcs) {
        if (setting.crtc == crtc.crtc) return &setting;
      }
      return nullptr;
    };
    const auto turn_off = [&](CrtcSetting& crtc) {
      CrtcSetting off{crtc.crtc, 0, 0, 0, RR_Rotate_0, {}};
      if (SetCrtc(display, resources, off)) crtc = off;
    };
    // An output moving to another CRTC must first be free; then whatever fits the screen as it is.
    for (CrtcSetting& crtc : crtcs) {
      const CrtcSetting* setting = wanted(crtc);
      if (!setting || *setting == crtc) continue;
      if (crtc.mode != 0 && crtc.outputs != setting->outputs) turn_off(crtc);
    }
    for (CrtcSetting& crtc : crtcs) {
      const CrtcSetting* setting = wanted(crtc);
      if (!setting || *setting == crtc) continue;
      if (Fits(ExtentOf(*state, *setting), state->configuration.width, state->configuration.height) &&
          SetCrtc(display, resources, *setting)) {
        crtc = *setting;
      }
    }
    if (!fixed &&
        (state->configuration.width != target.width || state->configuration.height != target.height)) {
      for (CrtcSetting& crtc : crtcs) {
        if (!Fits(ExtentOf(*state, crtc), target.width, target.height)) turn_off(crtc);
      }
      XRRSetScreenSize(display, DefaultRootWindow(display), target.width, target.height, target.width_mm,
                       target.height_mm);
      XSync(display, False);
      XRRFreeScreenResources(resources);
      resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
      if (!resources) return false;
    }
    for (CrtcSetting& crtc : crtcs) {
      const CrtcSetting* setting = wanted(crtc);
      if (setting && !(*setting == crtc) && SetCrtc(display, resources, *setting)) crtc = *setting;
    }
    XRRFreeScreenResources(resources);
    if (target.primary != state->configuration.primary) {
      XRRSetOutputPrimary(display, DefaultRootWindow(display), target.primary);
    }
    XSync(display, False);
  }
  const std::optional<ServerState> after = ReadServer(display, target.whole_screen);
  return after && Matches(*after, target, after->fixed_screen_size);
}

// The shared property as 32-bit items: layout, copies, then the desktop.
std::vector<long> Encode(const Shared& shared) {
  std::vector<long> items{kSharedLayout, static_cast<long>(shared.copies.size())};
  for (uint32_t copy : shared.copies) items.push_back(static_cast<long>(copy));
  const Configuration& desktop = shared.desktop;
  for (long item : {static_cast<long>(desktop.whole_screen), static_cast<long>(desktop.width),
                    static_cast<long>(desktop.height), static_cast<long>(desktop.width_mm),
                    static_cast<long>(desktop.height_mm), static_cast<long>(desktop.rotation),
                    static_cast<long>(desktop.primary), static_cast<long>(desktop.crtcs.size())}) {
    items.push_back(item);
  }
  for (const CrtcSetting& crtc : desktop.crtcs) {
    for (long item : {static_cast<long>(crtc.crtc), static_cast<long>(crtc.mode), static_cast<long>(crtc.x),
                      static_cast<long>(crtc.y), static_cast<long>(crtc.rotation),
                      static_cast<long>(crtc.outputs.size())}) {
      items.push_back(item);
    }
    for (RROutput output : crtc.outputs) items.push_back(static_cast<long>(output));
  }
  return items;
}

std::optional<Shared> Decode(const std::vector<long>& items) {
  size_t next = 0;
  bool complete = true;
  // Xlib hands format-32 items over as longs; the wire holds 32 bits.
  const auto take = [&]() -> long {
    if (next >= items.size()) {
      complete = false;
      return 0;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(items[next++] & 0xFFFFFFFF));
  };
  const auto take_count = [&] {
    const long count = take();
    if (count < 0 || static_cast<size_t>(count) > items.size()) complete = false;
    return complete ? static_cast<size_t>(count) : 0;
  };
  const auto take_id = [&] { return static_cast<unsigned long>(static_cast<uint32_t>(take())); };
  if (take() != kSharedLayout) return std::nullopt;
  Shared shared;
  const size_t copies = take_count();
  for (size_t i = 0; i < copies && complete; ++i) shared.copies.push_back(static_cast<uint32_t>(take()));
  Configuration& desktop = shared.desktop;
  desktop.whole_screen = take() != 0;
  desktop.width = static_cast<int>(take());
  desktop.height = static_cast<int>(take());
  desktop.width_mm = static_cast<int>(take());
  desktop.height_mm = static_cast<int>(take());
  desktop.rotation = static_cast<Rotation>(take());
  desktop.primary = take_id();
  const size_t crtcs = take_count();
  for (size_t i = 0; i < crtcs && complete; ++i) {
    CrtcSetting crtc;
    crtc.crtc = take_id();
    crtc.mode = take_id();
    crtc.x = static_cast<int>(take());
    crtc.y = static_cast<int>(take());
    crtc.rotation = static_cast<Rotation>(take());
    const size_t outputs = take_count();
    for (size_t j = 0; j < outputs && complete; ++j) crtc.outputs.push_back(take_id());
    desktop.crtcs.push_back(std::move(crtc));
  }
  if (!complete || next != items.size()) return std::nullopt;
  return shared;
}

Atom SharedAtom(Display* display) { return XInternAtom(display, kSharedProperty, False); }

std::optional<Shared> ReadShared(Display* display) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), SharedAtom(display), 0, 1 << 20,
                                        False, XA_INTEGER, &type, &format, &count, &after, &data);
  std::optional<Shared> shared;
  if (status == Success && data && type == XA_INTEGER && format == 32) {
    const auto* items = reinterpret_cast<const long*>(data);
    shared = Decode(std::vector<long>(items, items + count));
  }
  if (data) XFree(data);
  return shared;
}

void WriteShared(Display* display, const Shared& shared) {
  const std::vector<long> items = Encode(shared);
  XChangeProperty(display, DefaultRootWindow(display), SharedAtom(display), XA_INTEGER, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
}

// Each copy playing is named in the list by a window of its own connection, marked with this property:
// the server destroys the window when the copy's connection goes, however the copy ended. The mark tells
// a reused window id from the copy's own.
constexpr const char* kCopyProperty = "_QUELVO_COPY";

Atom CopyAtom(Display* display) { return XInternAtom(display, kCopyProperty, False); }

uint32_t NewCopyMark(Display* display) {
  const Window mark = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, CopyFromParent,
                                    InputOnly, CopyFromParent, 0, nullptr);
  const long one = 1;
  XChangeProperty(display, mark, CopyAtom(display), XA_INTEGER, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&one), 1);
  XSync(display, False);
  return static_cast<uint32_t>(mark);
}

bool StillPlays(Display* display, uint32_t copy) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A window that is gone answers BadWindow (ignored by the caller's handler) and no property.
  const int status = XGetWindowProperty(display, copy, CopyAtom(display), 0, 1, False, XA_INTEGER, &type,
                                        &format, &count, &after, &data);
  if (data) XFree(data);
  return status == Success && type == XA_INTEGER;
}

// The shared property without the copies that ended with their guard (both killed at once): they play
// no more, and must not keep the desktop from coming back when the last live copy ends.
std::optional<Shared> ReadLiveShared(Display* display) {
  std::optional<Shared> shared = ReadShared(display);
  if (shared) std::erase_if(shared->copies, [display](uint32_t copy) { return !StillPlays(display, copy); });
  return shared;
}

// This copy has stopped playing: the last copy to stop puts the desktop back.
void LeaveShared(Display* display, uint32_t copy_id) {
  const ErrorsIgnored errors;
  const ServerGrab grab(display);
  std::optional<Shared> shared = ReadLiveShared(display);
  if (!shared) return;
  std::erase(shared->copies, copy_id);
  if (!shared->copies.empty()) {
    WriteShared(display, *shared);
    return;
  }
  Apply(display, shared->desktop);
  XDeleteProperty(display, DefaultRootWindow(display), SharedAtom(display));
}

[[noreturn]] void RunGuard(int socket) {
  // The guard outlives the program by design: neither the terminal's signals nor a kill of the program's
  // group reach it (it has a session of its own), and it ignores the polite ones sent to everything.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
    ::signal(signal_number, SIG_IGN);
  }
  ::prctl(PR_SET_NAME, "quelvo-guard", 0, 0, 0);
  const pid_t self = ::getpid();
  ::send(socket, &self, sizeof self, MSG_NOSIGNAL);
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
  if (last.copy_id != 0) {
    last.display[sizeof last.display - 1] = '\0';
    const ErrorsIgnored errors;
    if (Display* display = XOpenDisplay(last.display)) {
      LeaveShared(display, last.copy_id);
      XCloseDisplay(display);
    }
  }
  ::_exit(0);
}

}  // namespace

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
  // Neither is waited for here: the child that starts the guard is reaped when the guard is first needed,
  // and the guard's answer is read only when someone asks who it is. A guard that never started closed
  // its end, and messages to it then fail harmlessly.
  guard_starter = child;
  guard_socket = ends[1];
}

pid_t DisplayModeGuardProcess() {
  ReapGuardStarter();
  static pid_t guard = -1;
  if (guard > 0 || guard_socket < 0) return guard;
  pollfd ready{guard_socket, POLLIN, 0};
  pid_t said = -1;
  if (::poll(&ready, 1, 5000) == 1 &&
      ::recv(guard_socket, &said, sizeof said, 0) == static_cast<ssize_t>(sizeof said)) {
    guard = said;
  }
  return guard;
}

X11DisplayMode::X11DisplayMode(Display* display, std::string monitor, Protocol protocol)
    : display_(display), monitor_(std::move(monitor)), protocol_(protocol) {}

X11DisplayMode::X11DisplayMode(const std::string& display_name, std::string monitor, Protocol protocol)
    : monitor_(std::move(monitor)), protocol_(protocol) {
  const ErrorsIgnored errors;
  display_ = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  owns_display_ = display_ != nullptr;
}

X11DisplayMode::~X11DisplayMode() {
  RestoreDisplayMode();
  if (owns_display_) XCloseDisplay(display_);
}

bool X11DisplayMode::SwitchDisplayMode() {
  if (!display_ || copy_id_ != 0) return false;
  const ErrorsIgnored errors;
  if (!HasRandR(display_, 1, 0)) return false;
  const bool whole_screen = protocol_ == Protocol::RandR1_0 || !HasRandR(display_, 1, 2);

  // The test: X cannot change the depth of a running server, so a screen of at least 16 bits (which
  // shows 16-bit colours exactly) and an 800 x 600 mode for the monitor are what the request needs.
  if (DefaultDepth(display_, DefaultScreen(display_)) < kPlayerScreenDepth) return false;
  const uint32_t copy_id = NewCopyMark(display_);
  // Told before the change, so no ending can leave it unrecorded; a copy that is not on the list is
  // nothing to the guard.
  TellGuard(DisplayString(display_), copy_id);
  bool switched = false;
  {
    const ServerGrab grab(display_);
    const std::optional<ServerState> state = ReadServer(display_, whole_screen);
    std::optional<Configuration> target;
    if (state) target = PlayerConfiguration(*state, monitor_, area_);
    if (state && target) {
      // Only the first copy's desktop is the user's; later copies find the monitor already switched (so
      // does a copy after one that died with its guard: the desktop kept is still the one from before).
      Shared shared = ReadLiveShared(display_).value_or(Shared{{}, state->configuration});
      shared.copies.push_back(copy_id);
      WriteShared(display_, shared);
      copy_id_ = copy_id;
      switched = Apply(display_, *target);
    }
  }
  if (!switched && copy_id_ != 0) {
    RestoreDisplayMode();
  } else if (!switched) {
    TellGuard(DisplayString(display_), 0);
    XDestroyWindow(display_, copy_id);
    XSync(display_, False);
  }
  return switched;
}

bool X11DisplayMode::EmulatedPerClient() const {
  if (!display_ || !HasRandR(display_, 1, 2)) return false;
  const ErrorsIgnored errors;
  const std::optional<ServerState> state = ReadServer(display_, false);
  return state && state->fixed_screen_size;
}

void X11DisplayMode::RestoreDisplayMode() {
  if (copy_id_ == 0) return;
  LeaveShared(display_, copy_id_);
  TellGuard(DisplayString(display_), 0);
  const ErrorsIgnored errors;
  XDestroyWindow(display_, copy_id_);
  XSync(display_, False);
  copy_id_ = 0;
}

}  // namespace quelvo
