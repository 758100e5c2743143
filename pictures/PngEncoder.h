// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quelvo {

// Encodes 8-bit RGB rows (red, green, blue bytes; `stride` bytes from one row's start to the next) as a PNG
// file. Made for the authoring tools' window pictures, written by the hundred: each row is filtered
// against the one above (the window is mostly flat areas and vertical edges) and compressed at zlib's
// fastest level, about four times as fast as the adaptive filters at the default level, for files about
// twice as large. A failure (memory) is a PictureError.
std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint8_t> rgb,
                                    std::size_t stride);

}  // namespace quelvo
