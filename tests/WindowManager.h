// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Include after GoogleTest: Xlib's macros (None, Status, Bool) clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/TempLesson.h"

extern char** environ;

namespace quelvo::testing {

// openbox managing an X server of the test's own, with a home and caches of its own so it reads no user's
// settings and writes nothing outside the test; stopped when the object goes.
class WindowManager {
 public:
  // Null, with the reason in `why_not`, when openbox is missing or does not take over the screen.
  static std::unique_ptr<WindowManager> StartOpenbox(const std::string& display, std::string* why_not) {
    const std::string binary = "/usr/bin/openbox";
    if (!std::filesystem::exists(binary)) return Fail(why_not, "openbox is not installed");
    std::unique_ptr<WindowManager> manager(new WindowManager);
    const std::filesystem::path home = manager->folder_.path();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string_view variable(*entry);
      if (variable.starts_with("DISPLAY=") || variable.starts_with("HOME=") || variable.starts_with("XDG_") ||
          variable.starts_with("SESSION_MANAGER=")) {
        continue;
      }
      environment.emplace_back(variable);
    }
    environment.push_back("DISPLAY=" + display);
    environment.push_back("HOME=" + home.string());
    environment.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    environment.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    environment.push_back("XDG_DATA_HOME=" + (home / "data").string());
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = binary, no_session = "--sm-disable";
    char* argv[] = {program.data(), no_session.data(), nullptr};

    const std::string log = (home / "openbox.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = posix_spawn(&manager->pid_, binary.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      manager->pid_ = -1;
      return Fail(why_not, "could not start openbox");
    }
    if (!WaitUntilManaging(display))
      return Fail(why_not, "openbox did not take over " + display + "; see " + log);
    return manager;
  }

  ~WindowManager() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

 private:
  WindowManager() = default;

  static std::unique_ptr<WindowManager> Fail(std::string* why_not, const std::string& reason) {
    if (why_not) *why_not = reason;
    return nullptr;
  }

  // openbox announces itself (_NET_SUPPORTING_WM_CHECK) before it has finished starting, and a window mapped
  // in between is never managed; it is ready once it manages a window of the test's own.
  static bool WaitUntilManaging(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return false;
    const Window root = DefaultRootWindow(display);
    const Window probe = XCreateSimpleWindow(display, root, 0, 0, 16, 16, 0, 0, 0);
    const Atom wm_state = XInternAtom(display, "WM_STATE", False);
    bool managing = false;
    for (int i = 0; i < 500 && !managing; ++i) {
      // Asked again now and then: a request made while it was starting is lost.
      if (i % 10 == 0) {
        XUnmapWindow(display, probe);
        XMapWindow(display, probe);
      }
      XSync(display, False);
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, probe, wm_state, 0, 2, False, AnyPropertyType, &type, &format, &count,
                             &after, &data) == Success) {
        managing = count > 0 && format == 32 && *reinterpret_cast<const long*>(data) == NormalState;
      }
      if (data) XFree(data);
      if (!managing) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XDestroyWindow(display, probe);
    XCloseDisplay(display);
    return managing;
  }

  TempFolder folder_;
  pid_t pid_ = -1;
};

// What a pager or a task bar sees of the windows a window manager manages, asked as any other client asks.
class ManagedWindows {
 public:
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
  };
  struct Extents {
    long left = 0, right = 0, top = 0, bottom = 0;
  };

  explicit ManagedWindows(const std::string& display_name) : display_name_(display_name) {
    display_ = XOpenDisplay(display_name.c_str());
  }
  ~ManagedWindows() {
    if (display_) XCloseDisplay(display_);
  }
  ManagedWindows(const ManagedWindows&) = delete;
  ManagedWindows& operator=(const ManagedWindows&) = delete;

  bool Connected() const { return display_ != nullptr; }

  // The managed client windows, bottom to top (_NET_CLIENT_LIST_STACKING).
  std::vector<Window> Stacking() const {
    return Windows(DefaultRootWindow(display_), "_NET_CLIENT_LIST_STACKING");
  }

  // The client's caption as the window manager reads it: _NET_WM_NAME (UTF-8) and WM_NAME (any encoding,
  // given back as UTF-8).
  std::string NetWmName(Window window) const {
    const std::vector<unsigned char> bytes = Property(window, "_NET_WM_NAME", 8);
    return {bytes.begin(), bytes.end()};
  }
  std::string WmName(Window window) const {
    XTextProperty property{};
    if (!XGetWMName(display_, window, &property) || !property.value) return {};
    char** list = nullptr;
    int count = 0;
    std::string name;
    if (Xutf8TextPropertyToTextList(display_, &property, &list, &count) >= Success && count > 0)
      name = list[0];
    if (list) XFreeStringList(list);
    XFree(property.value);
    return name;
  }

  // The client's size without its frame.
  Rect Client(Window window) const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
  }

  // The whole frame around a client, on the screen: its top-level ancestor, border included.
  Rect Frame(Window window) const {
    Window top = window;
    for (;;) {
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, top, &root, &parent, &children, &count)) break;
      if (children) XFree(children);
      if (parent == root || parent == 0) break;
      top = parent;
    }
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, top, &attributes);
    return {attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
            attributes.height + 2 * attributes.border_width};
  }

  std::optional<Extents> FrameExtents(Window window) const {
    const std::vector<unsigned char> bytes = Property(window, "_NET_FRAME_EXTENTS", 32);
    if (bytes.size() != 4 * sizeof(long)) return std::nullopt;
    const long* values = reinterpret_cast<const long*>(bytes.data());
    return Extents{values[0], values[1], values[2], values[3]};
  }

  // ICCCM: mapped and in the normal state, as opposed to iconic (minimized) or withdrawn.
  bool Normal(Window window) const { return WmState(window) == NormalState && Viewable(window); }
  bool Iconic(Window window) const { return WmState(window) == IconicState; }
  bool OnTop(Window window) const {
    const std::vector<Window> stacking = Stacking();
    return !stacking.empty() && stacking.back() == window;
  }

  // What a user does with the window manager's help.
  void Minimize(Window window) const { Xdotool("windowminimize " + std::to_string(window)); }
  void Move(Window window, int x, int y) const {
    Xdotool("windowmove " + std::to_string(window) + " " + std::to_string(x) + " " + std::to_string(y));
  }

  // What the window manager says it supports (_NET_SUPPORTED); rewritten, it pretends to be an older one.
  std::vector<Atom> Supported() const { return Windows(DefaultRootWindow(display_), "_NET_SUPPORTED"); }
  void SetSupported(const std::vector<Atom>& atoms) const {
    std::vector<long> items(atoms.begin(), atoms.end());
    XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_SUPPORTED", False),
                    XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(items.data()),
                    static_cast<int>(items.size()));
    XSync(display_, False);
  }
  Atom AtomNamed(const char* name) const { return XInternAtom(display_, name, False); }

  Display* display() const { return display_; }

 private:
  std::vector<unsigned char> Property(Window window, const char* name, int wanted_format) const {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned char> bytes;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 1 << 16, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == wanted_format) {
      // Xlib hands 32-bit items over as longs.
      const size_t item = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
      bytes.assign(data, data + count * item);
    }
    if (data) XFree(data);
    return bytes;
  }

  std::vector<Window> Windows(Window window, const char* name) const {
    const std::vector<unsigned char> bytes = Property(window, name, 32);
    std::vector<Window> windows(bytes.size() / sizeof(long));
    for (size_t i = 0; i < windows.size(); ++i) {
      windows[i] = static_cast<Window>(reinterpret_cast<const long*>(bytes.data())[i]);
    }
    return windows;
  }

  long WmState(Window window) const {
    const std::vector<unsigned char> bytes = Property(window, "WM_STATE", 32);
    return bytes.size() >= sizeof(long) ? *reinterpret_cast<const long*>(bytes.data()) : WithdrawnState;
  }

  bool Viewable(Window window) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
  }

  void Xdotool(const std::string& arguments) const {
    XSync(display_, False);
    const std::string command = "DISPLAY=" + display_name_ + " xdotool " + arguments + " >/dev/null 2>&1";
    [[maybe_unused]] const int ignored = std::system(command.c_str());
  }

  std::string display_name_;
  Display* display_ = nullptr;
};

}  // namespace quelvo::testing
