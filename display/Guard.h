// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "display/Plan.h"

namespace quelvo::display {

// The guard program reads the program's messages on this descriptor (the program's socket end, passed on).
inline constexpr int kGuardSocket = 3;

// Tells the guard (StartDisplayModeGuard) which copy it stands in for on `display`; a copy of {} : none.
// Never blocks, never signals: a guard that is gone or stuck costs the program nothing.
void TellGuard(const std::string& display, const CopyId& copy);

// The guard program's whole work, on the socket to the program (kGuardSocket): detached from its starter,
// it waits for the program to end and then puts back the copy it was last told of. Never returns.
[[noreturn]] void RunGuardProgram(int socket);

}  // namespace quelvo::display
