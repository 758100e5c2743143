// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <cstdio>
#include <memory>
#include <optional>

#include "player/Form2.h"
#include "shell/CommandLine.h"
#include "shell/Form1.h"
#include "shell/Form3.h"
#include "shell/Preview.h"
#include "shell/Startup.h"

int main(int argc, char** argv) {
  // Answered before anything else starts, so --help and a wrong command line need no display.
  quelvo::CommandLine command_line = quelvo::ParseCommandLine(argc, argv);
  if (const std::optional<int> status = quelvo::AnswerCommandLine(command_line, stdout, stderr))
    return *status;

  // The preview and --window leave the display mode alone, so they need neither Xwayland's emulated modes
  // nor the guard.
  const bool switches_mode = !command_line.preview && !command_line.window;
  if (switches_mode) quelvo::PreferXWayland();

  quelvo::KeepDevicePixels();
  QApplication app(command_line.toolkit_argc, command_line.toolkit_argv.data());
  // The title is the application's name. No display name besides: Qt would append it to every window's
  // caption ("О программе — Quelvo").
  QApplication::setApplicationName(quelvo::kProgramTitle);
  QApplication::setApplicationVersion(quelvo::kProgramVersion);
  QGuiApplication::setDesktopFileName(QStringLiteral("org.quelvo.Quelvo"));
  // The program ends when its main window (the splash window, or the preview) is closed, and only then.
  QApplication::setQuitOnLastWindowClosed(false);
  const quelvo::QuitOnSignals quit_on_signals;
  if (command_line.preview) {
    QApplication::setWindowIcon(quelvo::ProgramIcon());
    return quelvo::RunPreview(command_line.lesson);
  }

  std::unique_ptr<quelvo::TForm2> form2;
  std::unique_ptr<quelvo::TForm3> form3;
  const std::unique_ptr<quelvo::DisplayMode> display_mode =
      command_line.window ? std::make_unique<quelvo::UnavailableDisplayMode>()
                          : quelvo::DisplayModeFor(QGuiApplication::platformName(), [&form2] { return form2.get(); });
  quelvo::TForm1 form1(quelvo::SplashImage(), *display_mode,
                       [&form2, &display_mode, in_window = command_line.window](bool switched) {
                         if (!form2) return;
                         if (in_window) {
                           quelvo::ShowPlayerInWindow(*form2);
                         } else if (!quelvo::ShowPlayerAfterSplash(*form2, switched, *display_mode, stderr)) {
                           QCoreApplication::quit();
                         }
                       });
  form1.ShowPainted();
  // Once the splash is on screen, long before the mode is switched: starting it waits for the guard
  // program's exec.
  if (switches_mode) quelvo::StartDisplayModeGuard(quelvo::GuardProgramsOfThisExecutable());
  // Set once the splash is on screen: reading every size of it is not worth the user's wait.
  QApplication::setWindowIcon(quelvo::ProgramIcon());

  quelvo::Form2Links links;
  links.script = command_line.lesson;
  links.show_about = [&form3] {
    if (form3) form3->Show();
  };
  links.closed = [&form1] { form1.close(); };
  form2 = std::make_unique<quelvo::TForm2>(std::move(links));
  form3 = std::make_unique<quelvo::TForm3>();
  form3->SetReturnWindow(form2.get());
  // A signal while a start-up box was open: the program ends before its event loop starts.
  if (quit_on_signals.Requested()) return 0;

  const int status = QApplication::exec();
  display_mode->RestoreDisplayMode();
  return status;
}
