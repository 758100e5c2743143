// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/TrackBar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace quelvo {

// Replaces the slider's key and press handling with fixed rules and leaves dragging and drawing to
// QSlider. Keys and channel clicks both end in triggerAction, which keeps the position within the
// range and signals the change, so listeners see one kind of event. The focus frame is drawn last,
// over the base painting, and only while the flag is set and the slider has the focus.
TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) { setFocusPolicy(Qt::StrongFocus); }

void TrackBar::keyPressEvent(QKeyEvent* event) {
  // An empty std::function throws when called, hence the test. The handler cannot decide whether
  // the event propagates: accept or ignore below overwrites what it set.
  if (on_key_down_) on_key_down_(*event);

  SliderAction action = SliderNoAction;
  switch (event->key()) {
    // clang-format off
    case Qt::Key_Left:
    case Qt::Key_Up: action = SliderSingleStepSub; break;
    case Qt::Key_Right:
    case Qt::Key_Down: action = SliderSingleStepAdd; break;
    case Qt::Key_PageUp: action = SliderPageStepSub; break;
    case Qt::Key_PageDown: action = SliderPageStepAdd; break;
    case Qt::Key_Home: action = SliderToMinimum; break;
    case Qt::Key_End: action = SliderToMaximum; break;
    // clang-format on
    default:
      // Not ours: left to propagate, so Enter is not consumed here.
      event->ignore();
      return;
  }
  triggerAction(action);
  event->accept();
}

void TrackBar::mousePressEvent(QMouseEvent* event) {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  if (event->button() == Qt::LeftButton && handle.contains(event->position().toPoint())) {
    // The base class must see this press, or the moves that follow would not drag the thumb.
    QSlider::mousePressEvent(event);  // dragging the thumb
    return;
  }
  if (event->button() == Qt::LeftButton) {
    // One page step per click; Qt would repeat it while the button is held.
    const bool towards_max = event->position().x() > handle.center().x();
    triggerAction(towards_max ? SliderPageStepAdd : SliderPageStepSub);
  }
  // Other buttons are swallowed too, without moving the slider.
  event->accept();
}

void TrackBar::SetFocusFrame(bool framed) {
  if (framed == focus_frame_) return;
  focus_frame_ = framed;
  update();
}

void TrackBar::paintEvent(QPaintEvent* event) {
  QSlider::paintEvent(event);
  if (!focus_frame_ || !hasFocus()) return;
  QPainter painter(this);
  constexpr int kWidth = 2;
  const QColor colour = palette().color(QPalette::Active, QPalette::WindowText);
  const QRect outer = rect();
  painter.fillRect(QRect(outer.left(), outer.top(), outer.width(), kWidth), colour);
  // QRect::bottom() is the last row inside: at height 20 it is 19, so the bar covers rows 18 and
  // 19.
  painter.fillRect(QRect(outer.left(), outer.bottom() - kWidth + 1, outer.width(), kWidth), colour);
  painter.fillRect(QRect(outer.left(), outer.top(), kWidth, outer.height()), colour);
  painter.fillRect(QRect(outer.right() - kWidth + 1, outer.top(), kWidth, outer.height()), colour);
}

}  // namespace quelvo
