// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>

#include "pictures/PictureCatalogue.h"

namespace quelvo {

// Reads the one BMP form our slot pictures are stored in and nothing else: "BM", a file size field equal to
// the file's length, pixels at offset 54 after a 40-byte information header, positive width and height (rows
// bottom-up), 1 plane, 24 bits per pixel, no compression, an image size field equal to the rows' length, rows
// of blue, green, red padded to 4 bytes, and nothing missing or left over. Anything else is a PictureError
// that names what is wrong.
Picture ReadBmp(std::span<const std::uint8_t> file);

// Reads a BMP a lesson brings as image viewers read one: any information header (the 12-byte OS/2 one, 40
// bytes, versions 2 to 5), 1, 4 or 8 bits a pixel through a palette, 16, 24 or 32 bits uncompressed or with
// bit fields, rows bottom-up or top-down, whatever the file and image size fields say; at most
// kMaxPictureSide pixels a side. Run-length compressed files are refused. A 32-bit pixel's alpha (its alpha
// bit field, or the fourth byte where some pixel sets it) makes a pixel less than half opaque see-through
// (SeeThroughWhereTransparent). Anything it cannot take is a PictureError that names what is wrong.
Picture ReadLessonBmp(std::span<const std::uint8_t> file);

}  // namespace quelvo
