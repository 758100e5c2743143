// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

class QWidget;

namespace quelvo {

// Qt paints X11 windows through images of 15 bits a pixel or more, or 8-bit grey; on a screen with fewer
// colours (an 8-bit colour-mapped one) it paints nothing and warns. There a window's look is handed to the
// X server instead, reduced to the colours the screen can give, as the native window's background, which
// the server then repaints by itself on every exposure.

// True when `window` is on such a screen: it must be shown with ShowAsBackground.
bool QtCannotPaint(QWidget& window);

// Makes `look` (the window's whole client area) the background of `window`'s native window, dithered to
// the screen's colours. False where that cannot be done (not X11, no colour at all to be had).
bool ShowAsBackground(QWidget& window, const QImage& look);

}  // namespace quelvo
