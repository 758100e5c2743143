// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/WindowFrame.h"

#include <QGuiApplication>
#include <QWidget>
#include <chrono>
#include <thread>
#include <vector>

// After Qt's headers: Xlib's macros (None, Bool, Status) clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "display/XProperty.h"
#include "shell/QtDisplay.h"

namespace quelvo {
namespace {

// A window manager answers at once; this only bounds the wait when one never does.
constexpr auto kAnswerWait = std::chrono::milliseconds(250);

// The 32-bit items of a window property, or none when it is absent or of another type.
std::vector<long> Longs(Display* display, Window window, Atom property, Atom type) {
  return Property32(display, window, property, type, 1024).value_or(std::vector<long>());
}

// The window's _NET_FRAME_EXTENTS as the window manager has set it, if it has.
std::optional<QMargins> ExtentsOf(Display* display, QWidget& window) {
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  const std::vector<long> sides = Longs(display, static_cast<Window>(window.winId()), extents, XA_CARDINAL);
  if (sides.size() != 4) return std::nullopt;
  // left, right, top, bottom, in device pixels
  const qreal ratio = window.devicePixelRatioF();
  const auto logical = [ratio](long pixels) { return static_cast<int>(static_cast<qreal>(pixels) / ratio); };
  return QMargins(logical(sides[0]), logical(sides[2]), logical(sides[1]), logical(sides[3]));
}

}  // namespace

std::optional<QMargins> FrameExtentsBeforeShowing(QWidget& window) {
  Display* display = QtDisplay();
  if (!display) return std::nullopt;
  const Window root = DefaultRootWindow(display);
  const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  bool offered = false;
  for (long atom : Longs(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM)) {
    offered = offered || static_cast<Atom>(atom) == request;
  }
  if (!offered) return std::nullopt;

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(window.winId());
  event.xclient.message_type = request;
  event.xclient.format = 32;
  XSendEvent(display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
  XFlush(display);

  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  for (;;) {
    if (const std::optional<QMargins> frame = ExtentsOf(display, window)) return frame;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void AskFullScreen(QWidget& window) {
  Display* display = QtDisplay();
  if (!display) return;
  constexpr long kAdd = 1;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(window.winId());
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = kAdd;
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
  event.xclient.data.l[3] = 1;  // from an application
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask,
             &event);
  XFlush(display);
}

std::optional<QMargins> FrameExtents(QWidget& window) {
  Display* display = QtDisplay();
  return display ? ExtentsOf(display, window) : std::nullopt;
}

}  // namespace quelvo
