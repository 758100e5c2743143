// SPDX-License-Identifier: GPL-3.0-or-later
// quelvo-video: a lesson as a video, played at a chosen pace with a hold at each halt.
#include <QApplication>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/ToolCommandLine.h"
#include "export/LessonRecording.h"
#include "export/VideoWriter.h"
#include "play/Offscreen.h"
#include "play/Playthrough.h"

namespace {

// Checks the option values and the output format first, before a toolkit object exists or a step
// is played. The lesson is then recorded in full, PlanVideo turns the recording into a timeline of
// frames and chapters, and WriteVideo encodes it while a progress bar follows. A refused format, a
// failed recording or a failed encoding returns 2; after a finished video the recording's error
// boxes decide between 0 and 1.
const quelvo::ToolUsage kUsage{
    .program = "quelvo-video",
    .synopsis = "[OPTION]... SCRIPT OUT.webm|OUT.mp4",
    .operands = "SCRIPT OUT",
    .description =
        R"(Plays the lesson SCRIPT in the player window, off screen, as a student who presses the next button at every
pause would, and encodes what the window shows as a video: VP9 in WebM for OUT.webm, H.264 in MP4 for
OUT.mp4, a chapter for the start and one at each "Pause" and "Stop". The video is written beside OUT and
renamed over it once complete.
)",
    .options = {{"--interval", "", "MS", "each step shows for MS milliseconds (default 500)"},
                {"--hold", "", "MS",
                 "each pause shows for MS milliseconds (default: 60 ms a character it adds, at least 3000)"},
                {"--scale", "", "N",
                 "each window pixel as N x N pixels, N from 1 to 4 (default 1: 800 x 600)"},
                {"--lossless", "", "",
                 "every frame's pixels exact (large files that not every player plays)"}},
    .epilogue =
        R"(Exit status: 0 no error box, 1 error boxes (printed, not shown in the video), 2 a wrong command line, a
script that cannot be read or a video that cannot be written.
)",
    .min_operands = 2,
    .max_operands = 2,
};

// The whole number an option was given, from `low` to `high`; a wrong one ends the program as a wrong command
// line does.
int Number(const quelvo::ToolCommandLine& command_line, const std::string& option, int low, int high,
           int fallback) {
  // An option that was not given takes the fallback as it is, without the range check.
  const auto given = command_line.values.find(option);
  if (given == command_line.values.end()) return fallback;
  const std::string& text = given->second;
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars stops at the first character that is not part of the number, so the comparison with
  // the end of the text turns away "500ms". Empty text and a number too large for int come back as
  // an error, and "5" for --scale fails on the range from 1 to 4.
  if (error != std::errc() || end != text.data() + text.size() || number < low || number > high) {
    std::fprintf(stderr,
                 "quelvo-video: %s takes a whole number from %d to %d, not '%s'; try 'quelvo-video --help' "
                 "for more information\n",
                 option.c_str(), low, high, text.c_str());
    std::exit(2);
  }
  return number;
}

}  // namespace

int main(int argc, char** argv) {
  const quelvo::ToolCommandLine command_line = quelvo::ToolCommandLineOrExit(kUsage, argc, argv);
  quelvo::VideoOptions options;
  options.interval_ms = Number(command_line, "--interval", 1, 600000, options.interval_ms);
  // hold_ms is set only when asked for, as the default depends on the text a pause adds: by the
  // usage text, 100 characters hold for 6000 ms, while 20 would give 1200 and are raised to 3000.
  if (command_line.Has("--hold")) options.hold_ms = Number(command_line, "--hold", 1, 3600000, 0);
  options.scale = Number(command_line, "--scale", 1, 4, options.scale);
  options.lossless = command_line.Has("--lossless");
  const std::filesystem::path script = command_line.operands[0];
  const std::filesystem::path out = command_line.operands[1];

  std::string why;
  // lossless has to be set by now, as the choice of format takes it into account.
  const std::optional<quelvo::VideoFormat> format = quelvo::VideoFormatFor(out, options.lossless, why);
  if (!format) {
    std::fprintf(stderr, "quelvo-video: %s\n", why.c_str());
    return 2;
  }
  quelvo::PrepareOffscreenTool();
  // The toolkit sees no argument: the command line is the tool's own.
  int toolkit_argc = 1;
  QApplication app(toolkit_argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quelvo"));

  // A steady clock does not follow changes to the system time. Started here, it covers both the
  // recording and the encoding.
  const auto started = std::chrono::steady_clock::now();
  const std::optional<quelvo::LessonRecording> recording = quelvo::RecordLessonFile(script, {});
  // What stopped it (a script that cannot be read or would not open, or read no further) has been said.
  if (!recording) return 2;
  const size_t error_boxes = recording->ErrorBoxes();

  const quelvo::VideoTimeline timeline = quelvo::PlanVideo(*recording, options);
  // start_ms has one entry for each frame, so its size is both the bar's length and the frame
  // count printed at the end.
  quelvo::Progress bar(static_cast<int64_t>(timeline.start_ms.size()));
  const std::string problem = quelvo::WriteVideo(
      *recording, timeline, options, *format, out,
      [&](size_t frame) { bar.Update(static_cast<int64_t>(frame + 1), static_cast<int64_t>(frame)); });
  // Runs after success and failure alike, before the error message or the summary is printed.
  bar.Interrupt();
  if (!problem.empty()) {
    std::fprintf(stderr, "quelvo-video: cannot write %s: %s\n", out.c_str(), problem.c_str());
    return 2;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // This file_size throws if the file is missing, so it is called only once WriteVideo has
  // reported no problem. total_ms is divided as a double: 12345 prints as 12.345 s.
  std::printf("%s: %zu frames, %.3f s, %zu chapters, %ju bytes, made in %.1f s, %zu error boxes\n",
              out.c_str(), timeline.start_ms.size(), static_cast<double>(timeline.total_ms) / 1000.0,
              timeline.chapters.size(), static_cast<std::uintmax_t>(std::filesystem::file_size(out)), seconds,
              error_boxes);
  return error_boxes > 0 ? 1 : 0;
}
