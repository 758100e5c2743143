/*
 * Turns the bytes of an uncompressed 24-bit bitmap into a Picture whose red, green, blue rows run
 * from the top down without padding. ReadBmp tests the header fields one after another through the
 * little-endian readers, and the first mismatch leaves through Reject as a PictureError. The
 * picture's buffer is sized and filled only after the length computed from width and height has
 * matched both the header's field and the bytes present.
 */
#include "stage/BmpReader.h"

#include <string>


namespace quelvo {
namespace {

constexpr std::size_t kHeadersSize = 54;  // 14-byte file header + 40-byte information header

std::uint32_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}

// Each byte is widened before its shift: as a promoted int, a top byte of 0x80 or more would be
// shifted into the sign bit. Bytes 36 00 00 00 in hex give 54.
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Bytes FF FF FF FF come out as -1, so a negative width or height is caught by its sign.
std::int32_t I32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(U32(b, at));
}

[[noreturn]] void Reject(const std::string& what) { throw PictureError("Bitmap " + what); }

}  // namespace

Picture ReadBmp(std::span<const std::uint8_t> file) {
  // The readers do not check bounds; the last field read ends at byte 37, so this test covers them
  // all.
  if (file.size() < kHeadersSize) {
    Reject("too short: " + std::to_string(file.size()) + " bytes, its headers take 54");
  }
  if (file[0] != 'B' || file[1] != 'M') Reject("signature is not \"BM\"");
  if (const std::uint32_t size_field = U32(file, 2); size_field != file.size()) {
    Reject("file size field says " + std::to_string(size_field) + " bytes but the file has " +
           std::to_string(file.size()));
  }
  if (const std::uint32_t offset = U32(file, 10); offset != kHeadersSize) {
    Reject("pixel offset is " + std::to_string(offset) + ", not 54");
  }
  if (const std::uint32_t info_size = U32(file, 14); info_size != 40) {
    Reject("information header is " + std::to_string(info_size) + " bytes, not 40");
  }
  const std::int32_t width = I32(file, 18);
  const std::int32_t height = I32(file, 22);
  if (width <= 0) Reject("width " + std::to_string(width) + " is not positive");
  // A negative height would mean rows from the top, which our pictures never use.
  if (height <= 0) Reject("height " + std::to_string(height) + " is not positive");
  if (const std::uint32_t planes = U16(file, 26); planes != 1) {
    Reject("has " + std::to_string(planes) + " planes, not 1");
  }
  if (const std::uint32_t bits = U16(file, 28); bits != 24) {
    Reject("has " + std::to_string(bits) + " bits per pixel, not 24");
  }
  if (const std::uint32_t compression = U32(file, 30); compression != 0) {
    Reject("is compressed (method " + std::to_string(compression) + ")");
  }

  // 64-bit arithmetic: a row of up to 2^31 pixels times 2^31 rows still fits, so no check can wrap.
  const std::uint64_t pixel_bytes = static_cast<std::uint64_t>(width) * 3;
  // Rounds up to a multiple of 4: width 5 gives 15 bytes and a row of 16, width 4 stays at 12.
  const std::uint64_t row_length = (pixel_bytes + 3) & ~std::uint64_t{3};
  const std::uint64_t rows_size = row_length * static_cast<std::uint64_t>(height);
  const std::string dimensions = std::to_string(width) + " x " + std::to_string(height);
  if (const std::uint32_t image_size = U32(file, 34); image_size != rows_size) {
    Reject("image size field says " + std::to_string(image_size) + " bytes but " + dimensions +
           " rows take " + std::to_string(rows_size));
  }
  // Cannot wrap, as the file has at least 54 bytes. The exact match keeps the copy below inside
  // the file.
  if (const std::uint64_t data_size = file.size() - kHeadersSize; data_size != rows_size) {
    Reject("pixel data is " + std::to_string(data_size) + " bytes but " + dimensions + " rows take " +
           std::to_string(rows_size));
  }

  // From here every size is bounded by the file's length.
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const auto stride = static_cast<std::size_t>(row_length);
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(w * h * 3);
  // With h = 3, y = 0 reads file row 2 and y = 2 reads row 0, right after the headers.
  for (std::size_t y = 0; y < h; ++y) {
    // File rows run from the bottom up.
    const std::uint8_t* in = file.data() + kHeadersSize + (h - 1 - y) * stride;
    std::uint8_t* out = picture.rgb.data() + y * w * 3;
    for (std::size_t x = 0; x < w; ++x) {
      out[3 * x] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
  }
  return picture;
}

}  // namespace quelvo
