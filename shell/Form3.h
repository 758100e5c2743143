// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>

class QLabel;
class QPushButton;

namespace quelvo {

// The about window: modeless, a fixed frame with only a caption bar, hidden rather than destroyed when
// closed. Centred on the screen the first time it is shown, then left where the user puts it.
class TForm3 : public QWidget {
  Q_OBJECT

 public:
  TForm3();

  // Shows the window if hidden and brings it to the front; there is only ever this one.
  void Show();
  void SpeedButton1Click();

  QPushButton* SpeedButton1() const { return speed_button1_; }
  // The window that gets the keyboard back when this one is hidden, where no window manager hands it on.
  void SetReturnWindow(QWidget* window) { return_window_ = window; }
  // Label1 to Label8.
  QLabel* Label(int number) const { return labels_.at(static_cast<size_t>(number - 1)); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void PlaceFirstTime();
  // Puts the whole frame, `frame` round the client area, in the middle of the screen.
  void CentreOnScreen(const QMargins& frame);

  QPushButton* speed_button1_ = nullptr;
  QPointer<QWidget> return_window_;
  std::array<QLabel*, 8> labels_{};
  bool placed_ = false;
  // Shown for the first time, and the frame not known yet: centre it again once it is.
  bool centre_when_framed_ = false;
};

}  // namespace quelvo
