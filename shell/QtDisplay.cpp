// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/QtDisplay.h"

#include <QGuiApplication>

// After Qt's headers: Xlib's macros (None, Bool, Status) clash with them.
#include <X11/Xlib.h>

namespace quelvo {

Display* QtDisplay() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->display() : nullptr;
}

}  // namespace quelvo
