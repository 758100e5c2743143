#pragma once

#include <QMargins>
#include <optional>

class QWidget;

namespace quelvo {

// The frame the window manager will put round `window`, asked before the window is shown
// (_NET_REQUEST_FRAME_EXTENTS), so the whole frame can be placed from the start. Empty where the platform
// is not X11, no window manager offers the request, or it does not answer within a moment.
std::optional<QMargins> FrameExtentsBeforeShowing(QWidget& window);

}  // namespace quelvo
