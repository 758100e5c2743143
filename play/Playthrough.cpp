// SPDX-License-Identifier: GPL-3.0-or-later
#include "play/Playthrough.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "lesson/Cp1251.h"
#include "lesson/Errors.h"

namespace quelvo {

// Run plays the lesson through PlayOn, whose callback after a step stores the step number, asks
// the caller whether to go on and redraws the bar. An error box raised meanwhile takes its step
// from that stored number and first ends the bar's line, as both write to standard error. A total
// below 1 is raised to 1 because Update divides by it.
Progress::Progress(int64_t total)
    : total_(std::max<int64_t>(total, 1)), shown_(::isatty(STDERR_FILENO) != 0) {}

Progress::~Progress() { Interrupt(); }

void Progress::Update(int64_t done, int64_t step) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first draw and one that reaches the total skip the 100 ms limit, so a short lesson still
  // gets a bar and the end is not left undrawn.
  if (drawn_ && now - last_ < std::chrono::milliseconds(100) && done < total_) return;
  last_ = now;
  drawn_ = true;
  constexpr int kWidth = 40;
  // With 200 lines in total, 50 done fill 10 of the 40 cells; 250 done would give 50, which the
  // clamp holds at 40 so that the count of dots cannot go negative.
  const int filled = static_cast<int>(std::clamp<int64_t>(done * kWidth / total_, 0, kWidth));
  std::fprintf(stderr, "\r[%s%s] %3d%%  step %lld", std::string(static_cast<size_t>(filled), '#').c_str(),
               std::string(static_cast<size_t>(kWidth - filled), '.').c_str(),
               static_cast<int>(std::clamp<int64_t>(done * 100 / total_, 0, 100)),
               static_cast<long long>(step));
  std::fflush(stderr);
}

void Progress::Interrupt() {
  if (shown_ && drawn_) std::fputs("\n", stderr);
  // Makes a second call harmless: the destructor after Run adds no blank line.
  drawn_ = false;
}

Playthrough::Playthrough(std::filesystem::path script, int64_t lines, bool quiet)
    : script_(std::move(script)), quiet_(quiet), progress_(lines) {}

void Playthrough::ErrorBox(const std::string& message, int64_t line) {
  ++error_boxes_;
  if (quiet_) return;
  progress_.Interrupt();
  const std::string text = Cp1251ToUtf8(ErrorBoxText(message));
  // During a run the box belongs to the step under way.
  const int64_t step = running_ ? step_ + 1 : step_;
  if (step == 0) {
    std::fprintf(stderr, "%s: error box at the start: %s\n", script_.c_str(), text.c_str());
  } else {
    std::fprintf(stderr, "%s:%lld: step %lld: error box: %s\n", script_.c_str(), static_cast<long long>(line),
                 static_cast<long long>(step), text.c_str());
  }
}

bool Playthrough::Run(LessonPlay& player, const AfterStep& after_step) {
  running_ = true;
  const RunResult result = PlayOn(player, [&](int64_t step, bool halted) {
    // Stored before after_step is called, so Steps() is already current inside it.
    step_ = step;
    const bool go_on = !after_step || after_step(step, halted);
    if (!quiet_) progress_.Update(player.Script().LinesRead(), step);
    return go_on;
  });
  running_ = false;
  step_ = result.steps;
  progress_.Interrupt();
  if (result.end == RunEnd::Stuck && !quiet_) {
    std::fprintf(stderr, "%s: error: the file could not be read on from line %lld; stopped\n",
                 script_.c_str(), static_cast<long long>(player.Script().LinesRead() + 1));
  }
  return result.end == RunEnd::LessonEnded;
}

}  // namespace quelvo
