// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSlider>
#include <functional>

namespace quelvo {

// The speed control: a horizontal slider with keys and clicks of its own, not Qt's: Left and Up lower the
// position by the line step, Right and Down raise it, Page Up lowers it by the page step, Page Down raises
// it, Home and End go to the ends; a click in the channel moves one page step towards the click, once, and
// the thumb drags. Every key press is first shown to the key-down handler and then handled as usual.
class TrackBar : public QSlider {
  Q_OBJECT

 public:
  explicit TrackBar(QWidget* parent = nullptr);

  void SetKeyDownHandler(std::function<void(QKeyEvent&)> handler) { on_key_down_ = std::move(handler); }
  // With high contrast the focus is also framed in the text colour, which any style's own focus marks
  // may not be against such a palette.
  void SetFocusFrame(bool framed);
  bool FocusFrame() const { return focus_frame_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void(QKeyEvent&)> on_key_down_;
  bool focus_frame_ = false;
};

}  // namespace quelvo
