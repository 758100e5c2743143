// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "display/Plan.h"

namespace quelvo::display {

// Tells the guard (StartDisplayModeGuard) which copy it stands in for on `display`; a copy of {} : none.
// Never blocks, never signals: a guard that is gone or stuck costs the program nothing.
void TellGuard(const std::string& display, const CopyId& copy);

}  // namespace quelvo::display
