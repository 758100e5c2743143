#pragma once

#include "player/Form2.h"
#include "play/Playthrough.h"

namespace quelvo {

// The player window as a student drives it: a tick of its step timer, and its next button.
class WindowPlay : public LessonPlay {
 public:
  explicit WindowPlay(TForm2& form) : form_(form) {}
  const ScriptFile& Script() const override { return form_.Script(); }
  void Step() override { form_.Timer1Timer(); }
  bool LessonEnded() const override { return form_.LessonEnded(); }
  bool Halted() const override { return !form_.Timer1().Enabled(); }
  void Resume() override { form_.SpeedButton2Click(); }

 private:
  TForm2& form_;
};

}  // namespace quelvo
