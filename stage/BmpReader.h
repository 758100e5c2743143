#pragma once

#include <cstdint>
#include <span>

#include "stage/PictureCatalogue.h"

namespace quelvo {

// Reads the one BMP form our slot pictures are stored in and nothing else: "BM", a file size field equal to
// the file's length, pixels at offset 54 after a 40-byte information header, positive width and height (rows
// bottom-up), 1 plane, 24 bits per pixel, no compression, an image size field equal to the rows' length, rows
// of blue, green, red padded to 4 bytes, and nothing missing or left over. Anything else is a PictureError
// that names what is wrong.
Picture ReadBmp(std::span<const std::uint8_t> file);

}  // namespace quelvo
