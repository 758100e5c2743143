#include "player/PaintedLabel.h"

#include <QFontMetrics>
#include <QPainter>

namespace quelvo {

PaintedLabel::PaintedLabel(QPoint place, QString caption, QFont font)
    : caption_(std::move(caption)), font_(std::move(font)) {
  const QFontMetrics metrics(font_);
  rect_ = QRect(place, QSize(metrics.horizontalAdvance(caption_), metrics.height()));
}

void PaintedLabel::Paint(QPainter& painter, QColor background, QColor text) const {
  painter.save();
  painter.fillRect(rect_, background);
  painter.setFont(font_);
  painter.setPen(text);
  painter.drawText(rect_, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption_);
  painter.restore();
}

}  // namespace quelvo
