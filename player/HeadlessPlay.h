#pragma once

namespace quelvo {

class TForm2;

// Plays the lesson of `form` on at once, without waiting for its timer, as a student who presses the next
// button at every halt: until the lesson has come to its `halt`th halt since its script was opened, or to
// its end, or to a script that can be read no further. Returns the halts it has then come to. Nothing is
// painted on the way; a window shown afterwards shows where it stopped.
int PlayToHalt(TForm2& form, int halt);

}  // namespace quelvo
