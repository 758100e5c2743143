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

// Reads a BMP a lesson brings: the form above, or one with an alpha channel as paint programs save it: 32
// bits per pixel in bytes blue, green, red, alpha, either with the 40-byte information header and no
// compression (a fourth byte zero in every pixel means no alpha: all opaque) or with a version 4 or 5 header
// (108 or 124 bytes) and bit fields one byte each for blue, green, red and alpha; pixels right after the
// headers, rows bottom-up, and the rest as above. A pixel less than half opaque is see-through
// (SeeThroughWhereTransparent).
Picture ReadLessonBmp(std::span<const std::uint8_t> file);

}  // namespace quelvo
