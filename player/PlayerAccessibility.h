// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quelvo {

class TForm2;

// What a screen reader reads of the player window. Its buttons and Label1 are painted, not widgets, so they
// get interfaces of their own as children of the window's; so do the drawing surface, the text panel and
// the speed control. Installed once, before the first player window asks for them.
void InstallPlayerAccessibility();

// The order in which a screen reader meets the window's parts.
enum class PlayerPart { Surface, Panel, NextButton, RestartButton, AuthorsButton, ExitButton, Label1, TrackBar1 };

// Tells a listening screen reader that a speed button (0: the next button .. 3: the exit button) was
// enabled, disabled, pressed or let go.
void TellButtonChanged(TForm2& form, int button);

// The keys that press a speed button (0..3) as the toolkit names them, for a screen reader to tell.
QString ButtonKeys(int button);

}  // namespace quelvo
