// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "display/DisplayMode.h"

namespace quelvo {

// The splash window and the application's main window: closing it, visible or not, ends the program.
// Its timer, counting from creation, ends the splash: hide, switch the display mode, show the player
// (told whether the mode was switched).
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSplashMilliseconds = 5000;
  // The area that shows the splash picture, stretched to it.
  static constexpr QSize kPictureSize{384, 258};

  // `splash` is stretched to kPictureSize smoothly, unless it has that size already.
  TForm1(const QImage& splash, DisplayMode& display_mode, std::function<void(bool switched)> show_player);

  QTimer& Timer1() { return timer1_; }

  // Shows the splash and returns once the screen has it (or after a short wait when the window system is
  // slow to map it), so that the user sees it while the rest of the program is built.
  void ShowPainted();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Timer1Timer();

  QTimer timer1_;
  DisplayMode& display_mode_;
  std::function<void(bool switched)> show_player_;
  bool centred_ = false;
  bool shown_by_server_ = false;
};

}  // namespace quelvo
