// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/PaintedLabel.h"

#include <QFontMetrics>
#include <QPainter>

namespace quelvo {

// Keeps a caption with its place and font, and works out its rectangle on first use for both hit
// areas and painting.
PaintedLabel::PaintedLabel(QPoint place, QString caption, QFont font)
    : place_(place), caption_(std::move(caption)), font_(std::move(font)) {}

const QRect& PaintedLabel::Rect() const {
  // An empty caption still has the font's height, so its rectangle is not null and is not measured
  // again.
  if (rect_.isNull()) {
    const QFontMetrics metrics(font_);
    rect_ = QRect(place_, QSize(metrics.horizontalAdvance(caption_), metrics.height()));
  }
  return rect_;
}

void PaintedLabel::Paint(QPainter& painter, QColor background, QColor text) const {
  painter.save();
  const QRect& rect = Rect();
  painter.fillRect(rect, background);
  painter.setFont(font_);
  painter.setPen(text);
  painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption_);
  painter.restore();
}

}  // namespace quelvo
