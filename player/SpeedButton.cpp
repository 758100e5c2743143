#include "player/SpeedButton.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace quelvo {

void SpeedButton::Paint(QPainter& painter, const QWidget& window) const {
  QStyleOptionButton option;
  option.initFrom(&window);
  option.rect = rect_;
  option.text = caption_;
  option.fontMetrics = QFontMetrics(font_);
  option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Enabled);
  if (enabled_) option.state |= QStyle::State_Enabled;
  option.state |= down_ ? QStyle::State_Sunken : QStyle::State_Raised;
  option.palette.setCurrentColorGroup(enabled_ ? QPalette::Active : QPalette::Disabled);

  painter.save();
  painter.setFont(font_);
  painter.setClipRect(rect_, Qt::IntersectClip);
  window.style()->drawControl(QStyle::CE_PushButton, &option, &painter, &window);
  painter.restore();
}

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
