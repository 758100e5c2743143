// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/XProperty.h"

namespace quelvo {

// Reads a window property in one request and accepts it only if type, format and length all fit,
// so callers get whole data or nullopt, never a truncated part.
std::optional<std::vector<long>> Property32(Display* display, Window window, Atom property, Atom type,
                                            long longest) {
  Atom actual_type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, property, 0, longest, False, type, &actual_type,
                                        &format, &count, &after, &data);
  std::optional<std::vector<long>> items;
  if (status == Success && data && actual_type == type && format == 32 && after == 0) {
    const auto* values = reinterpret_cast<const long*>(data);
    items.emplace(values, values + count);
  }
  // Xlib allocates the buffer, and it may be set even when the checks above fail, so it is freed
  // on both paths.
  if (data) XFree(data);
  return items;
}

}  // namespace quelvo
