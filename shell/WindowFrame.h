// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <optional>

class QWidget;

namespace quelvo {

// The frame the window manager will put round `window`, asked before the window is shown
// (_NET_REQUEST_FRAME_EXTENTS), so the whole frame can be placed from the start. Empty where the platform
// is not X11, no window manager offers the request, or it does not answer within a moment.
std::optional<QMargins> FrameExtentsBeforeShowing(QWidget& window);

// Asks the window manager, once `window` is mapped, to show it full screen (_NET_WM_STATE). The state set
// before mapping is not always heeded: weston on a turned output frames the window instead. Nothing where
// the platform is not X11.
void AskFullScreen(QWidget& window);

// The frame round `window` as its window manager says it is now (_NET_FRAME_EXTENTS); empty where it does
// not say (not X11, not framed yet, or a window manager without that property).
std::optional<QMargins> FrameExtents(QWidget& window);

}  // namespace quelvo
