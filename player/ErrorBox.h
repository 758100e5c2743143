// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace quelvo {

// Shows an error's message (as raised, Windows-1251 bytes) to the user and returns once it is dismissed.
using ErrorBox = std::function<void(const std::string& message)>;

// The application's error box: modal, the application title as caption, the stop icon, one OK button and
// ErrorBoxText(message) as plain text, so a script line inside a message never reads as markup. The text
// ends at its first NUL, as a C string does; one of more than 2048 bytes shows its first and
// last 1024 with an ellipsis between.
void ShowErrorBox(const std::string& message);

}  // namespace quelvo
