// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <cstdio>
#include <functional>
#include <memory>

#include "display/DisplayMode.h"
#include "lesson/Version.h"

class QSocketNotifier;
class QWidget;

namespace quelvo {

inline constexpr const char* kProgramTitle = "Quelvo";

// Where a Wayland session also runs XWayland, the program asks for the X11 platform, whose emulated modes
// serve the display-mode request. Call before the QApplication exists; an explicit choice is kept.
void PreferXWayland();

// The layouts are in device pixels at 96 dpi: a desktop scale (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS, or
// the X resource Xft.dpi that GNOME and KDE set at 200 %) would double them, and the switched 800 x 600
// screen would show a quarter of the player. Turns the toolkit's scaling off; call before the QApplication
// exists.
void KeepDevicePixels();

// The display-mode switch for the platform the application runs on. `player` gives the player window
// once it exists (Xwayland needs it on screen before the switch).
std::unique_ptr<DisplayMode> DisplayModeFor(const QString& platform_name, std::function<QWidget*()> player);

// The program's window icon, at the sizes window frames and task bars show.
QIcon ProgramIcon();

// The splash picture, decoded and stretched smoothly to the splash's picture area (TForm1::kPictureSize), in
// the splash window's own 32-bit format; a blank one, after the error box, if it cannot be decoded.
QImage SplashImage();

// Shows the player window full screen on the monitor the mode was switched on, active, its speed control
// holding the focus.
void ShowPlayerWindow(QWidget& player, const PlayerArea& area);

// Where the mode was not switched: the player window full screen on the monitor as it is, the layout
// scaled to it by the window.
void ShowScaledPlayerWindow(QWidget& player);
// What standard error says when the mode could not be switched and the layout is shown scaled instead.
inline constexpr const char* kScaledNotice =
    "quelvo: the display could not switch to 800 x 600; the lesson is shown scaled to the screen\n";

// The end of the splash, once the mode was requested: the player window full screen, at the switched
// mode or else scaled (then saying so on `err`, unless the monitor was left as it is on purpose). False
// where it cannot be shown at all, on a screen the toolkit cannot paint: the program then ends.
bool ShowPlayerAfterSplash(QWidget& player, bool switched, const DisplayMode& mode, std::FILE* err);

// --window: the player in an ordinary window of 800 x 600 that the user may move and size, centred.
void ShowPlayerInWindow(QWidget& player);

// Whether a monitor of `monitor` pixels has the layout's shape, 4:3.
bool HasPlayerShape(QSize monitor);

// SIGINT, SIGTERM and SIGHUP end the program through the event loop like a close does, so the display
// mode is put back on the way out; also while an error box is open, which they close. Before the
// program's event loop runs, the caller ends the program when Requested().
class QuitOnSignals : public QObject {
 public:
  QuitOnSignals();
  ~QuitOnSignals() override;

  bool Requested() const { return requested_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
  bool requested_ = false;
};

}  // namespace quelvo
