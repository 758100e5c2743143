// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lesson/LessonRun.h"

namespace quelvo {

class TForm2;

// The player window as a student drives it without waiting for its timer: a tick of its step timer, and
// its next button (Enter, which presses it after "Stop" too). Nothing is painted on the way.
class WindowPlay : public LessonPlay {
 public:
  explicit WindowPlay(TForm2& form) : form_(form) {}
  const ScriptFile& Script() const override;
  void Step() override;
  bool LessonEnded() const override;
  bool Halted() const override;
  void Resume() override;

 private:
  TForm2& form_;
};

// Plays the lesson of `form` on at once, as a student who presses the next button at every halt: until the
// lesson has come to its `halt`th halt since its script was opened, or to its end, or to a script that can
// be read no further. Returns the halts it has then come to. A window shown afterwards shows where it
// stopped.
int PlayToHalt(TForm2& form, int halt);

}  // namespace quelvo
