#include "player/HeadlessPlay.h"

#include "player/Form2.h"

namespace quelvo {

int PlayToHalt(TForm2& form, int halt) {
  // Not open: each step would only fail to read.
  while (form.Halts() < halt && form.Script().IsOpen()) {
    // The next button, as Enter presses it: after "Stop" too.
    if (!form.Timer1().Enabled()) form.SpeedButton2().Click();
    // A timer that could not be had: the player waits for the next press, which would fail the same way.
    if (!form.Timer1().Enabled()) break;
    const int64_t lines_before = form.Script().LinesRead();
    const bool past_end_before = form.Script().PastEnd();
    form.Timer1Timer();
    if (form.LessonEnded()) break;
    // A step that read nothing failed to read the file, or found nothing more after its end: every later
    // one would do the same.
    if (form.Script().LinesRead() == lines_before && (past_end_before || !form.Script().PastEnd())) break;
  }
  return form.Halts();
}

}  // namespace quelvo
