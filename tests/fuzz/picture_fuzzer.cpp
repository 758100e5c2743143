// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the picture readers. The first byte chooses the reader (by its value modulo 3:
// 0 BMP (a lesson's, which takes the built-in form too), 1 JPEG, 2 PNG), the rest is the file. A reader
// either refuses with a PictureError or gives a whole picture.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pictures/BmpReader.h"
#include "pictures/JpegDecoder.h"
#include "pictures/PictureCatalogue.h"
#include "pictures/PngDecoder.h"

namespace {

// A picture must hold exactly its pixels.
void CheckPicture(const quelvo::Picture& picture) {
  if (picture.width <= 0 || picture.height <= 0) std::abort();
  const auto expected = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3;
  if (picture.rgb.size() != expected) std::abort();
  if (quelvo::PixelAt(picture, picture.width - 1, 0) >> 24 != 0xFF) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;  // no reader chosen: not worth keeping in the corpus
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0:
        CheckPicture(quelvo::ReadLessonBmp(file));
        break;
      case 1:
        CheckPicture(quelvo::DecodeJpeg(file));
        break;
      default:
        CheckPicture(quelvo::DecodePng(file));
        break;
    }
  } catch (const quelvo::PictureError&) {
    // A refusal, with a message, is the reader doing its job.
  }
  return 0;
}
