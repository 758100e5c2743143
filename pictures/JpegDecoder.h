// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>

#include "pictures/PictureCatalogue.h"

namespace quelvo {

// Decodes a JPEG stream held in memory, at full size, into RGB with libjpeg's default settings (smoothed
// chroma upsampling, the accurate integer transform). Every libjpeg error and every warning (corrupt data, a
// stream that ends early) is a PictureError carrying libjpeg's message: a damaged stream never yields a
// picture.
Picture DecodeJpeg(std::span<const std::uint8_t> stream);

}  // namespace quelvo
