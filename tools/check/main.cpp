/*
 * Checks each script named on the command line in turn. Findings go to standard error and
 * summaries to standard output, so the two can be redirected apart. The exit status reflects the
 * worst result among all the scripts.
 */
#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/check/LessonChecker.h"
#include "tools/support/Offscreen.h"

namespace {

constexpr const char* kUsage = R"(Usage: quelvo-check SCRIPT...

Reads each lesson script with the player's own rules and reports, in the form FILE:LINE: error|warning: ...,
what the player would do wrong or silently: numbers that will not convert and parameters missing (naming
which parameter of which command), misspelt command words, commands written on one line with their
parameters, picture numbers that do not exist, text parameters that are command words, pictures under the
text panel, over the buttons, across the surface's bottom edge or off the window, surface texts cut by the
panel or the surface's edges, drawing that lies wholly outside the surface, panel texts that do not fit,
stray CR and Ctrl-Z bytes, text in UTF-8, UTF-16 or KOI8-R instead of Windows-1251, and a lesson that never
reaches "Stop". Then it prints the number of steps and, for each stretch between two
pauses, its steps and how long it plays at 250, 500 and 750 ms a step.

Exit status: 0 clean, 1 warnings only, 2 errors (or a script that cannot be read, or a folder).
)";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> scripts;
  for (int i = 1; i < argc; ++i) {
    // Help is honoured wherever it stands among the arguments, before any script is checked.
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    scripts.emplace_back(argv[i]);
  }
  if (scripts.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Comes before the application object, because Qt chooses its platform plugin while constructing
  // that.
  quelvo::PrepareOffscreenTool();
  // Must live until the last check is done: measuring panel text uses fonts, which need a
  // QGuiApplication.
  QGuiApplication app(argc, argv);

  int status = 0;
  for (const std::string& script : scripts) {
    const quelvo::CheckReport report = quelvo::CheckLesson(script);
    // Whole strings: a finding may quote a line with a NUL in it, and nothing after it may be lost.
    const std::string findings = quelvo::FormatFindings(script, report);
    std::fwrite(findings.data(), 1, findings.size(), stderr);
    if (report.played) {
      const std::string summary = quelvo::FormatSummary(script, report);
      std::fwrite(summary.data(), 1, summary.size(), stdout);
    }
    // The status only ever rises. Scripts with warnings, then errors, then nothing to report take
    // it through 1, 2 and 2.
    if (report.HasErrors())
      status = 2;
    else if (report.HasWarnings() && status == 0)
      status = 1;
  }
  return status;
}
