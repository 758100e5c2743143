// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/WindowBuffer.h"

#include <QBackingStore>
#include <QPainter>
#include <QWidget>

namespace quelvo {

// Chooses the route by the depth of the window's backing store: 24 bits or more is painted
// straight, while a shallower or absent store goes through `frame`, which is reallocated only when
// the widget's size changes.
void PaintIn32Bits(QWidget& widget, QImage& frame, const QRegion& region,
                   const std::function<void(QPainter&)>& compose) {
  QBackingStore* store = widget.window()->backingStore();
  const QPaintDevice* buffer = store ? store->paintDevice() : nullptr;
  if (buffer && buffer->depth() >= 24) {
    QPainter painter(&widget);
    compose(painter);
    return;
  }
  if (frame.size() != widget.size()) frame = QImage(widget.size(), QImage::Format_RGB32);
  {
    // The inner block ends this painter before the image is read below.
    QPainter painter(&frame);
    compose(painter);
  }
  QPainter painter(&widget);
  for (const QRect& rect : region) painter.drawImage(rect, frame, rect);
}

}  // namespace quelvo
