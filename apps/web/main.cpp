// SPDX-License-Identifier: GPL-3.0-or-later
// quelvo-web: a lesson as one web page that plays it in any browser, from a file, without a server.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/ToolCommandLine.h"
#include "apps/WholeFile.h"
#include "export/LessonRecording.h"
#include "export/WebPage.h"
#include "play/Offscreen.h"

namespace {

const quelvo::ToolUsage kUsage{
    .program = "quelvo-web",
    .synopsis = "SCRIPT OUT.html",
    .operands = "SCRIPT OUT.html",
    .description =
        R"(Plays the lesson SCRIPT in the player window, off screen, as a student who presses the next button at every
pause would, and writes OUT.html: one page that plays the lesson in a web browser as the player does, from a
file, with nothing else needed (no network, no server, no other file). The next button and Enter, the speed
control and its keys, restart, Backspace back a pause, the authors window, the exit button and the error
boxes work there as in the player; the panel's text is text. The page is written beside OUT.html and
renamed over it once complete.
)",
    .options = {},
    .epilogue =
        R"(Exit status: 0 no error box, 1 error boxes (shown in the page where the player shows them), 2 a wrong
command line, a script that cannot be read or an output that cannot be written.
)",
    .min_operands = 2,
    .max_operands = 2,
};

}  // namespace

int main(int argc, char** argv) {
  const quelvo::ToolCommandLine command_line = quelvo::ToolCommandLineOrExit(kUsage, argc, argv);
  const std::filesystem::path script = command_line.operands[0];
  const std::filesystem::path out = command_line.operands[1];

  quelvo::PrepareOffscreenTool();
  // The toolkit sees no argument: the command line is the tool's own.
  int toolkit_argc = 1;
  QApplication app(toolkit_argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quelvo"));

  const std::optional<quelvo::LessonRecording> recording = quelvo::RecordLessonFile(script, {});
  // What stopped it (a script that cannot be read or would not open, or read no further) has been said.
  if (!recording) return 2;
  const size_t error_boxes = recording->ErrorBoxes();

  const QString title = QFileInfo(QString::fromStdString(script.string())).completeBaseName();
  const std::string page = quelvo::WebPage(*recording, title);
  try {
    quelvo::WholeFile file(out);
    file.WriteAll(page.data(), page.size());
    file.Commit();
  } catch (const quelvo::WriteFailure& failure) {
    std::fprintf(stderr, "quelvo-web: %s\n", failure.what());
    return 2;
  }
  std::printf("%s: %zu steps, %zu bytes, %zu error boxes\n", out.c_str(), recording->steps.size(),
              page.size(), error_boxes);
  return error_boxes > 0 ? 1 : 0;
}
