// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <functional>

class QPainter;
class QWidget;

namespace quelvo {

// A push button painted by its window, not a window of its own: it never takes the keyboard focus and
// reacts to the mouse only through its window's hit testing. Disabled, it is greyed and the window gives it
// no presses, but Click() still runs its action, as the Enter key relies on.
class SpeedButton {
 public:
  SpeedButton(QRect rect, QString caption, QFont font, std::function<void()> on_click)
      : rect_(rect), caption_(std::move(caption)), font_(std::move(font)), on_click_(std::move(on_click)) {}

  const QRect& Rect() const { return rect_; }
  const QString& Caption() const { return caption_; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Down() const { return down_; }
  void SetDown(bool down) { down_ = down; }

  void Click() const {
    if (on_click_) on_click_();
  }

  // Draws the button in `window`'s style and palette.
  void Paint(QPainter& painter, const QWidget& window) const;

 private:
  QRect rect_;
  QString caption_;
  QFont font_;
  std::function<void()> on_click_;
  bool enabled_ = true;
  bool down_ = false;
};

}  // namespace quelvo
