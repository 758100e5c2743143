// SPDX-License-Identifier: GPL-3.0-or-later
#include "lesson/LessonRun.h"

namespace quelvo {

RunResult PlayOn(LessonPlay& play, const AfterStep& after_step) {
  int64_t steps = 0;
  for (;;) {
    if (play.Halted()) {
      play.Resume();
      if (play.Halted()) return {RunEnd::NotResumed, steps};
    }
    const int64_t lines_before = play.Script().LinesRead();
    play.Step();
    if (play.LessonEnded()) return {RunEnd::LessonEnded, steps};
    // Not at the end, yet nothing read: the read failed, and so would every one after it. This is the one
    // rule for a step that read nothing.
    if (play.Script().LinesRead() == lines_before) return {RunEnd::Stuck, steps};
    ++steps;
    if (after_step && !after_step(steps, play.Halted())) return {RunEnd::Stopped, steps};
    // A parameter read past the last line: this step has ended the lesson.
    if (play.Script().PastEnd() || !play.Script().IsOpen()) return {RunEnd::LessonEnded, steps};
  }
}

}  // namespace quelvo
