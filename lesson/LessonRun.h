// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>

#include "lesson/ScriptReader.h"

namespace quelvo {

// What a lesson is played on without its step timer: the player window, a stage of its own, the checker.
class LessonPlay {
 public:
  virtual ~LessonPlay() = default;
  virtual const ScriptFile& Script() const = 0;
  // One tick of the step timer. What goes wrong in it is the play's own to show (an error box); it is not
  // raised.
  virtual void Step() = 0;
  // Whether the last step found the end of the script: every step after it does nothing.
  virtual bool LessonEnded() const = 0;
  // Whether the step timer is off: the last step ran "Pause" or "Stop".
  virtual bool Halted() const = 0;
  // The next button (Enter, after "Stop"): the step timer on.
  virtual void Resume() = 0;
};

enum class RunEnd {
  LessonEnded,  // the end of the script, or a script no longer open
  Stopped,      // the caller said so after a step
  Stuck,        // a step read nothing: the file cannot be read on, and every later step would fail alike
  NotResumed,   // at a halt the next button could not start the step timer
};

struct RunResult {
  RunEnd end;
  int64_t steps;  // steps that read a line of the script
};

// Told after every step that read something: its number in this run (from 1) and whether the lesson
// halted there. Returns whether to play on.
using AfterStep = std::function<bool(int64_t step, bool halted)>;

// Plays `play` on from where it stands, as a student who presses the next button at every halt, until the
// lesson ends, a step reads nothing, or `after_step` says to stop.
RunResult PlayOn(LessonPlay& play, const AfterStep& after_step = {});

}  // namespace quelvo
