// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>

#include "pictures/PictureCatalogue.h"

namespace quelvo {

// The largest picture a lesson may bring, in either direction; far beyond any slot.
inline constexpr int kMaxPictureSide = 4096;

// Decodes a PNG file held in memory into RGB. Any colour type and bit depth is taken (grey, palette and
// 16-bit samples are expanded to 8-bit RGB); with transparency, a pixel less than half opaque is
// see-through (SeeThroughWhereTransparent).
// Every libpng error is a PictureError with libpng's message, and so are a file that ends early, bytes after
// its end, a CRC error in any chunk and a side above kMaxPictureSide.
// Only what `keep` keeps is held at any time (the rows left out pass through one scratch row), so a large
// picture for a small slot costs the slot's share of its rows; the whole file is still decoded and checked.
Picture DecodePng(std::span<const std::uint8_t> file, PictureKeep keep = {});

}  // namespace quelvo
