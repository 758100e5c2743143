#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>
#include <memory>

#include "shell/DisplayMode.h"

class QSocketNotifier;
class QWidget;

namespace quelvo {

inline constexpr const char* kProgramTitle = "Quelvo";
inline constexpr const char* kProgramVersion = "1.0.0.0";

// Where a Wayland session also runs XWayland, the program asks for the X11 platform, whose emulated modes
// serve the display-mode request. Call before the QApplication exists; an explicit choice is kept.
void PreferXWayland();

// The display-mode switch for the platform the application runs on.
std::unique_ptr<DisplayMode> DisplayModeFor(const QString& platform_name);

// The program's icon, at every size it ships in.
QIcon ProgramIcon();

// The splash picture as an image; a blank one, after the error box, if it cannot be decoded.
QImage SplashImage();

// Shows the player window over the whole screen, active, its speed control holding the focus.
void ShowPlayerWindow(QWidget& player);

// SIGINT, SIGTERM and SIGHUP end the program through the event loop like a close does, so the display
// mode is put back on the way out.
class QuitOnSignals : public QObject {
 public:
  QuitOnSignals();
  ~QuitOnSignals() override;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quelvo
