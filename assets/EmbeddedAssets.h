// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quelvo {

// The bytes of the picture asset `name` ("slot01.bmp", "splash.jpg") as the build embedded them; an empty
// span for a name that is not embedded. The bytes live as long as the program.
std::span<const std::uint8_t> EmbeddedAsset(std::string_view name);

}  // namespace quelvo
