#pragma once

// Include after GoogleTest: Xlib's macros (None, Status, Bool) clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>
#include <cstdlib>
#include <string>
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

  // The mapped top-level windows, bottom to top.
  std::vector<TopWindow> VisibleWindows() const {
    std::vector<TopWindow> windows;
    Window root_return, parent;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      char* name = nullptr;
      XFetchName(display_, children[i], &name);
      windows.push_back({children[i], attributes.x, attributes.y, attributes.width, attributes.height,
                         name ? name : ""});
      if (name) XFree(name);
    }
    if (children) XFree(children);
    return windows;
  }

  std::pair<int, int> ScreenSize() const {
    XRRScreenConfiguration* config = XRRGetScreenInfo(display_, DefaultRootWindow(display_));
    Rotation rotation;
    const SizeID current = XRRConfigCurrentConfiguration(config, &rotation);
    int count = 0;
    XRRScreenSize* sizes = XRRConfigSizes(config, &count);
    const std::pair<int, int> size{sizes[current].width, sizes[current].height};
    XRRFreeScreenConfigInfo(config);
    return size;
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

  // The colours of a screen rectangle, row by row, as ScreenPixel gives them.
  std::vector<uint32_t> ScreenPixels(int x, int y, unsigned width, unsigned height) const {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, width, height, AllPlanes, ZPixmap);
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
  void Click(int x, int y) const { Run("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"); }

 private:
  void Run(const std::string& arguments) const {
    const std::string command = "DISPLAY=" + display_name_ + " xdotool " + arguments + " >/dev/null 2>&1";
    [[maybe_unused]] const int ignored = std::system(command.c_str());
  }

  std::string display_name_;
  Display* display_ = nullptr;
};

}  // namespace quelvo::testing
