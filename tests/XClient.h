// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Include after GoogleTest: Xlib's macros (None, Status, Bool) clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quelvo::testing {

// What a test asks the X server about the program's windows, as any other client could.
class XClient {
 public:
  struct TopWindow {
    Window id;
    int x, y, width, height;
    std::string name;
  };

  explicit XClient(const std::string& display_name) : display_name_(display_name) {
    display_ = XOpenDisplay(display_name.c_str());
  }
  ~XClient() {
    if (display_) XCloseDisplay(display_);
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool Connected() const { return display_ != nullptr; }

  // The mapped top-level windows, bottom to top; a window a window manager has framed is listed in its
  // frame's place, at its own size.
  std::vector<TopWindow> VisibleWindows() const {
    std::vector<TopWindow> windows;
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable)
        continue;
      Window shown = children[i];
      char* name = nullptr;
      XFetchName(display_, shown, &name);
      if (!name) shown = NamedChild(children[i], &name, &attributes);
      windows.push_back(
          {shown, attributes.x, attributes.y, attributes.width, attributes.height, name ? name : ""});
      if (name) XFree(name);
    }
    if (children) XFree(children);
    return windows;
  }

  // The root window's size now (Xlib's cached one is only the size at connection time).
  std::pair<int, int> ScreenSize() const {
    Window root;
    int x, y;
    unsigned width = 0, height = 0, border, depth;
    XGetGeometry(display_, DefaultRootWindow(display_), &root, &x, &y, &width, &height, &border, &depth);
    return {static_cast<int>(width), static_cast<int>(height)};
  }

  // A lit monitor as RandR 1.2 shows it to this client: its first output and its place.
  struct Monitor {
    std::string output;
    int x, y, width, height;
    bool operator==(const Monitor&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Monitor& m) {
      return out << m.output << " " << m.width << "x" << m.height << "+" << m.x << "+" << m.y;
    }
  };
  std::vector<Monitor> Monitors() const {
    std::vector<Monitor> monitors;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, DefaultRootWindow(display_));
    if (!resources) return monitors;
    for (int i = 0; i < resources->ncrtc; ++i) {
      XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources, resources->crtcs[i]);
      if (crtc && crtc->mode != 0 && crtc->noutput > 0) {
        XRROutputInfo* output = XRRGetOutputInfo(display_, resources, crtc->outputs[0]);
        monitors.push_back({output ? output->name : "?", crtc->x, crtc->y, static_cast<int>(crtc->width),
                            static_cast<int>(crtc->height)});
        if (output) XRRFreeOutputInfo(output);
      }
      if (crtc) XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
    std::sort(monitors.begin(), monitors.end(),
              [](const Monitor& a, const Monitor& b) { return a.output < b.output; });
    return monitors;
  }

  // The whole configuration as `xrandr --verbose` prints it (screen, every output and CRTC, modes,
  // primary), without its timestamps, which every change moves on.
  std::string Desktop() const {
    std::string text;
    const std::string command = "DISPLAY=" + display_name_ + " xrandr --verbose 2>&1";
    if (FILE* out = ::popen(command.c_str(), "r")) {
      char line[4096];
      while (std::fgets(line, sizeof line, out)) {
        if (std::string_view(line).find("Timestamp:") == std::string_view::npos) text += line;
      }
      ::pclose(out);
    }
    return text;
  }

  // A property of a window as 32-bit items, or empty.
  std::vector<long> Property32(Window window, const char* name) const {
    Atom type;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 1 << 16, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
      const auto* longs = reinterpret_cast<const long*>(data);
      items.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return items;
  }
  Window Root() const { return DefaultRootWindow(display_); }

  void MovePointer(int x, int y) const {
    XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
    XSync(display_, False);
  }

  // The window manager shows `window` full screen (its _NET_WM_STATE says so).
  bool FullScreen(Window window) const {
    const std::vector<long> state = Property32(window, "_NET_WM_STATE");
    const auto full = static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False));
    return std::find(state.begin(), state.end(), full) != state.end();
  }

  Window Focus() const {
    Window focus;
    int revert;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
  }

  // The colour on the screen at (x, y) as 0xRRGGBB, each channel widened from the screen's depth.
  uint32_t ScreenPixel(int x, int y) const {
    const std::vector<uint32_t> pixels = ScreenPixels(x, y, 1, 1);
    return pixels.empty() ? 0xFFFFFFFFu : pixels[0];
  }

  // The colours of a screen rectangle, row by row, as ScreenPixel gives them; of a window's own contents
  // with `window` (a rootless Xwayland shows nothing on its root).
  std::vector<uint32_t> ScreenPixels(int x, int y, unsigned width, unsigned height, Window window = 0) const {
    XImage* image = XGetImage(display_, window ? window : DefaultRootWindow(display_), x, y, width, height,
                              AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<uint32_t> pixels;
    for (unsigned row = 0; row < height; ++row) {
      for (unsigned column = 0; column < width; ++column) {
        const unsigned long pixel = XGetPixel(image, static_cast<int>(column), static_cast<int>(row));
        const auto channel = [pixel](unsigned long mask) {
          int shift = 0;
          while (mask && !(mask & 1)) mask >>= 1, ++shift;
          const unsigned long value = (pixel >> shift) & mask;
          return static_cast<uint32_t>(mask ? value * 255 / mask : 0);
        };
        pixels.push_back(channel(image->red_mask) << 16 | channel(image->green_mask) << 8 |
                         channel(image->blue_mask));
      }
    }
    XDestroyImage(image);
    return pixels;
  }

  // What a window manager sends for Alt+F4: a polite request to close.
  void RequestClose(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

  // Real input through the XTEST extension, to whatever window has the focus or lies under the pointer.
  void Type(const std::string& key) const { Run("key " + key); }
  void Click(int x, int y) const {
    Run("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }

 private:
  // The first named child of a frame, with its size and the frame's place.
  Window NamedChild(Window frame, char** name, XWindowAttributes* attributes) const {
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = frame;
    XQueryTree(display_, frame, &root_return, &parent, &children, &count);
    for (unsigned i = 0; i < count && found == frame; ++i) {
      XWindowAttributes inner;
      if (XFetchName(display_, children[i], name) && *name &&
          XGetWindowAttributes(display_, children[i], &inner)) {
        found = children[i];
        attributes->x += inner.x;
        attributes->y += inner.y;
        attributes->width = inner.width;
        attributes->height = inner.height;
      }
    }
    if (children) XFree(children);
    return found;
  }

  void Run(const std::string& arguments) const {
    const std::string command = "DISPLAY=" + display_name_ + " xdotool " + arguments + " >/dev/null 2>&1";
    [[maybe_unused]] const int ignored = std::system(command.c_str());
  }

  std::string display_name_;
  Display* display_ = nullptr;
};

}  // namespace quelvo::testing
