// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRegion>
#include <functional>

class QPainter;
class QWidget;

namespace quelvo {

// Paints `compose` (in the widget's coordinates) into the widget for `region`. A window buffer of 32 bits
// takes it directly. A shallower one (a 16-bit screen) gets it through `frame`, a 32-bit image of the
// widget's size: the toolkit garbles one-bit glyphs and style drawing painted into a 16-bit buffer.
void PaintIn32Bits(QWidget& widget, QImage& frame, const QRegion& region,
                   const std::function<void(QPainter&)>& compose);

}  // namespace quelvo
