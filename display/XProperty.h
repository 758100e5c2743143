// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace quelvo {

// The items of a window property of format 32 and type `type`, read whole (up to `longest` items), as
// Xlib hands them over: a long each, of which the wire holds the low 32 bits. None when the property is
// absent, of another type or format, longer than `longest`, or the window is gone.
std::optional<std::vector<long>> Property32(Display* display, Window window, Atom property, Atom type,
                                            long longest);

}  // namespace quelvo
