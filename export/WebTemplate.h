// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace quelvo {

// A file of the page's template (player.html, player.css, player.js), built into the program.
std::string_view WebTemplate(std::string_view name);

}  // namespace quelvo
