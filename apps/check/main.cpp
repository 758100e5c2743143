// SPDX-License-Identifier: GPL-3.0-or-later
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/ToolCommandLine.h"
#include "check/LessonChecker.h"
#include "check/PictureCheck.h"
#include "play/Offscreen.h"

namespace {

// The maximum of operands keeps its default, so any number of scripts is taken. The exit statuses
// told in the epilogue are worked out by the loop in main, and the two must change together.
const quelvo::ToolUsage kUsage{
    .program = "quelvo-check",
    .synopsis = "SCRIPT...",
    .operands = "SCRIPT...",
    .description =
        R"(Reads each lesson script with the player's own rules and reports, in the form FILE:LINE: error|warning: ...,
what the player would do wrong or silently: numbers that will not convert and parameters missing (naming
which parameter of which command), misspelt command words, commands written on one line with their
parameters, picture numbers that do not exist, text parameters that are command words, pictures under the
text panel, over the buttons, across the surface's bottom edge or off the window, surface texts cut by the
panel or the surface's edges, drawing that lies wholly outside the surface, panel texts that do not fit,
stray CR and Ctrl-Z bytes, text in UTF-8, UTF-16 or KOI8-R instead of Windows-1251, and a lesson that never
reaches "Stop". The lesson's own pictures beside the script (Im1.png ... Im22.png, or .bmp) are checked
too, as FILE: error|warning: ...: files that cannot be read, pictures larger than their slot, pictures whose
bottom-left pixel is not white, and files the player passes over. Then it prints the number of steps and,
for each stretch between two pauses, its steps and how long it plays at 250, 500 and 750 ms a step.
)",
    .options = {},
    .epilogue =
        R"(Exit status: 0 clean, 1 warnings only, 2 errors (or a wrong command line, a script that cannot be read,
or a folder).
)",
    .min_operands = 1,
};

}  // namespace

// Checks the scripts one after another in a single run and returns the worst status among them.
// Findings go to standard error and summaries to standard output, so that either can be redirected
// alone.
int main(int argc, char** argv) {
  // Help, version and a wrong command line end the program here, before the toolkit is started;
  // past this line there is at least one script.
  const std::vector<std::string> scripts = quelvo::ToolCommandLineOrExit(kUsage, argc, argv).operands;
  quelvo::PrepareOffscreenTool();
  // The toolkit sees no argument: the command line is the tool's own.
  int toolkit_argc = 1;
  // QGuiApplication keeps a reference to the count, so it has to be a variable that lives as long
  // as `app`.
  QGuiApplication app(toolkit_argc, argv);

  int status = 0;
  for (const std::string& script : scripts) {
    const quelvo::CheckReport report = quelvo::CheckLesson(script);
    // Whole strings: a finding may quote a line with a NUL in it, and nothing after it may be lost.
    const std::string findings = quelvo::FormatFindings(script, report);
    std::fwrite(findings.data(), 1, findings.size(), stderr);
    // A lesson that was not played gets neither a summary nor a picture check, but its findings
    // are already printed above. Its picture list stays empty, so the status then rests on the
    // report alone.
    if (report.played) {
      const std::string summary = quelvo::FormatSummary(script, report);
      std::fwrite(summary.data(), 1, summary.size(), stdout);
    }
    std::vector<quelvo::PictureFinding> pictures;
    if (report.played) pictures = quelvo::CheckLessonPictures(script);
    const std::string picture_findings = quelvo::FormatPictureFindings(pictures);
    std::fwrite(picture_findings.data(), 1, picture_findings.size(), stderr);
    // False for an empty list.
    const auto any = [&](quelvo::Finding::Severity severity) {
      return std::any_of(pictures.begin(), pictures.end(),
                         [&](const auto& p) { return p.finding.severity == severity; });
    };
    // The status only rises: scripts with a warning, an error and no finding, in that order, take
    // it to 1, then 2, and it stays 2. Without the test for 0, a later script with warnings would
    // lower 2 to 1.
    if (report.HasErrors() || any(quelvo::Finding::Severity::Error))
      status = 2;
    else if ((report.HasWarnings() || any(quelvo::Finding::Severity::Warning)) && status == 0)
      status = 1;
  }
  return status;
}
