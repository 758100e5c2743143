// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/SpeedButton.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace quelvo {

// Fills a style option from the window, replaces what belongs to the button, and lets the window's
// style draw it.
void SpeedButton::Paint(QPainter& painter, const QWidget& window) const {
  QStyleOptionButton option;
  option.initFrom(&window);
  option.rect = rect_;
  option.text = caption_;
  option.fontMetrics = QFontMetrics(font_);
  // initFrom copied the window's own focus, hover and enabled flags, which say nothing about this
  // button.
  option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Enabled);
  if (enabled_) option.state |= QStyle::State_Enabled;
  option.state |= down_ ? QStyle::State_Sunken : QStyle::State_Raised;
  option.palette.setCurrentColorGroup(enabled_ ? QPalette::Active : QPalette::Disabled);

  painter.save();
  painter.setFont(font_);
  // Intersecting keeps the caller's clip, so a partial repaint stays within its region.
  painter.setClipRect(rect_, Qt::IntersectClip);
  window.style()->drawControl(QStyle::CE_PushButton, &option, &painter, &window);
  painter.restore();
}

}  // namespace quelvo
