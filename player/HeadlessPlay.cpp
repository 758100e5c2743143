// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/HeadlessPlay.h"

#include "player/Form2.h"

namespace quelvo {

// Drives the real window through its own tick handler and next button, so a lesson played without
// waiting runs the same handlers as one watched.
const ScriptFile& WindowPlay::Script() const { return form_.Script(); }
void WindowPlay::Step() { form_.Timer1Timer(); }
bool WindowPlay::LessonEnded() const { return form_.LessonEnded(); }
bool WindowPlay::Halted() const { return !form_.Timer1().Enabled(); }
// Click() ignores the enabled flag, so a halt that disabled the button can still be left.
void WindowPlay::Resume() { form_.SpeedButton2().Click(); }

int PlayToHalt(TForm2& form, int halt) {
  // Not open: each step would only fail to read.
  if (form.Halts() >= halt || !form.Script().IsOpen()) return form.Halts();
  WindowPlay play(form);
  PlayOn(play, [&form, halt](int64_t, bool) { return form.Halts() < halt; });
  return form.Halts();
}

}  // namespace quelvo
