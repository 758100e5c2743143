// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Xlib's connection type, declared as Xlib declares it, so that this header brings in none of Xlib's macros.
typedef struct _XDisplay Display;

namespace quelvo {

// The X connection of Qt's own windows; none on another platform (offscreen, Wayland).
Display* QtDisplay();

}  // namespace quelvo
