// SPDX-License-Identifier: GPL-3.0-or-later
// quelvo-guard: started by the player once its splash is on screen, to put the display mode back when the
// player dies without doing so. Not for users to run.
#include "display/Guard.h"

int main() { quelvo::display::RunGuardProgram(quelvo::display::kGuardSocket); }
