// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "lesson/LessonRun.h"
#include "lesson/ScriptReader.h"

namespace quelvo {

// A progress bar on standard error, redrawn a few times a second; nothing when that is not a terminal.
class Progress {
 public:
  explicit Progress(int64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(int64_t done, int64_t step);
  // Ends the bar's line, so that a message does not land in the middle of it; the next update draws anew.
  void Interrupt();

 private:
  int64_t total_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_;
};

// Plays a lesson from its first line to its end as a student who presses the next button at every halt
// would, and reports as the tools do: the error boxes the player would show on standard error with their line
// and step, and the progress on a terminal.
class Playthrough {
 public:
  // Called after every step that read something: its number, and whether the lesson halted there; returns
  // whether to play on.
  using AfterStep = quelvo::AfterStep;

  // `lines`: the script's number of lines, for the progress bar. `quiet`: no error boxes and no progress are
  // printed (a pass that only looks ahead).
  Playthrough(std::filesystem::path script, int64_t lines, bool quiet = false);

  // The error box the player shows now, its message as raised; `line` is the script line read last.
  void ErrorBox(const std::string& message, int64_t line);
  // Plays `player`, which must be at the script's start, to the end of the script; false when it stopped
  // short: a step could not read the file on (said on standard error), or `after_step` said to stop.
  bool Run(LessonPlay& player, const AfterStep& after_step);

  // Steps that read a line of the script.
  int64_t Steps() const { return step_; }
  int ErrorBoxes() const { return error_boxes_; }
  Progress& Bar() { return progress_; }

 private:
  std::filesystem::path script_;
  bool quiet_;
  Progress progress_;
  int64_t step_ = 0;
  bool running_ = false;
  int error_boxes_ = 0;
};

}  // namespace quelvo
