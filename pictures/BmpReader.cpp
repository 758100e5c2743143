#include "pictures/BmpReader.h"

#include <string>
#include <vector>

namespace quelvo {
namespace {

constexpr std::size_t kHeadersSize = 54;  // 14-byte file header + 40-byte information header

std::uint32_t U16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::int32_t I32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(U32(b, at));
}

[[noreturn]] void Reject(const std::string& what) { throw PictureError("Bitmap " + what); }

// The first 54 bytes are there; the signature and the file size field are checked.
void CheckStart(std::span<const std::uint8_t> file) {
  if (file.size() < kHeadersSize) {
    Reject("too short: " + std::to_string(file.size()) + " bytes, its headers take 54");
  }
  if (file[0] != 'B' || file[1] != 'M') Reject("signature is not \"BM\"");
  if (const std::uint32_t size_field = U32(file, 2); size_field != file.size()) {
    Reject("file size field says " + std::to_string(size_field) + " bytes but the file has " +
           std::to_string(file.size()));
  }
}

struct Size {
  std::int32_t width;
  std::int32_t height;
};

Size CheckSize(std::span<const std::uint8_t> file) {
  const std::int32_t width = I32(file, 18);
  const std::int32_t height = I32(file, 22);
  if (width <= 0) Reject("width " + std::to_string(width) + " is not positive");
  // A negative height would mean rows from the top, which our pictures never use.
  if (height <= 0) Reject("height " + std::to_string(height) + " is not positive");
  if (const std::uint32_t planes = U16(file, 26); planes != 1) {
    Reject("has " + std::to_string(planes) + " planes, not 1");
  }
  return {width, height};
}

// The pixel data: exactly `row_length` bytes a row for the picture's rows, from `offset` to the file's end.
void CheckRows(std::span<const std::uint8_t> file, std::size_t offset, Size size, std::uint64_t row_length) {
  // 64-bit arithmetic: a row of up to 2^31 pixels times 2^31 rows still fits, so no check can wrap.
  const std::uint64_t rows_size = row_length * static_cast<std::uint64_t>(size.height);
  const std::string dimensions = std::to_string(size.width) + " x " + std::to_string(size.height);
  if (const std::uint32_t image_size = U32(file, 34); image_size != rows_size) {
    Reject("image size field says " + std::to_string(image_size) + " bytes but " + dimensions +
           " rows take " + std::to_string(rows_size));
  }
  if (const std::uint64_t data_size = file.size() - offset; data_size != rows_size) {
    Reject("pixel data is " + std::to_string(data_size) + " bytes but " + dimensions + " rows take " +
           std::to_string(rows_size));
  }
}

// The information headers a picture with alpha comes with: the plain one (alpha in the fourth byte of each
// pixel, which older writers leave at zero) and versions 4 and 5 (alpha as a bit field).
constexpr std::uint32_t kPlainHeaderSize = 40, kV4HeaderSize = 108, kV5HeaderSize = 124;
constexpr std::uint32_t kNoCompression = 0, kBitFields = 3;

// 32 bits a pixel in bytes blue, green, red, alpha, as paint programs save a picture with transparency.
Picture ReadWithAlpha(std::span<const std::uint8_t> file) {
  CheckStart(file);
  const std::uint32_t info_size = U32(file, 14);
  if (info_size != kPlainHeaderSize && info_size != kV4HeaderSize && info_size != kV5HeaderSize) {
    Reject("with 32 bits per pixel has a " + std::to_string(info_size) +
           "-byte information header, not one of 40, 108 or 124 bytes");
  }
  const std::size_t headers = 14 + info_size;
  if (file.size() < headers) {
    Reject("too short: " + std::to_string(file.size()) + " bytes, its headers take " +
           std::to_string(headers));
  }
  if (const std::uint32_t offset = U32(file, 10); offset != headers) {
    Reject("pixel offset is " + std::to_string(offset) + ", not " + std::to_string(headers));
  }
  const Size size = CheckSize(file);
  const std::uint32_t compression = U32(file, 30);
  if (compression == kBitFields) {
    if (info_size == kPlainHeaderSize) Reject("with 32 bits per pixel has bit fields but no alpha mask");
    if (U32(file, 54) != 0x00FF0000u || U32(file, 58) != 0x0000FF00u || U32(file, 62) != 0x000000FFu ||
        U32(file, 66) != 0xFF000000u) {
      Reject("bit fields are not one byte each for blue, green, red and alpha");
    }
  } else if (compression != kNoCompression) {
    Reject("with 32 bits per pixel has compression method " + std::to_string(compression) +
           ", not none (0) or bit fields (3)");
  }
  CheckRows(file, headers, size, static_cast<std::uint64_t>(size.width) * 4);

  // From here every size is bounded by the file's length.
  const auto w = static_cast<std::size_t>(size.width);
  const auto h = static_cast<std::size_t>(size.height);
  const std::span<const std::uint8_t> pixels = file.subspan(headers);
  // Without bit fields the fourth byte is alpha only where a writer set it: all zero, every pixel is opaque.
  bool all_opaque = compression == kNoCompression;
  for (std::size_t i = 3; all_opaque && i < pixels.size(); i += 4) all_opaque = pixels[i] == 0;
  std::vector<std::uint8_t> rgba(w * h * 4);
  for (std::size_t y = 0; y < h; ++y) {
    // File rows run from the bottom up.
    const std::uint8_t* in = pixels.data() + (h - 1 - y) * w * 4;
    std::uint8_t* out = rgba.data() + y * w * 4;
    for (std::size_t x = 0; x < 4 * w; x += 4) {
      out[x] = in[x + 2];
      out[x + 1] = in[x + 1];
      out[x + 2] = in[x];
      out[x + 3] = all_opaque ? std::uint8_t{255} : in[x + 3];
    }
  }
  return SeeThroughWhereTransparent(size.width, size.height, rgba);
}

}  // namespace

Picture ReadBmp(std::span<const std::uint8_t> file) {
  CheckStart(file);
  if (const std::uint32_t offset = U32(file, 10); offset != kHeadersSize) {
    Reject("pixel offset is " + std::to_string(offset) + ", not 54");
  }
  if (const std::uint32_t info_size = U32(file, 14); info_size != 40) {
    Reject("information header is " + std::to_string(info_size) + " bytes, not 40");
  }
  const auto [width, height] = CheckSize(file);
  if (const std::uint32_t bits = U16(file, 28); bits != 24) {
    Reject("has " + std::to_string(bits) + " bits per pixel, not 24");
  }
  if (const std::uint32_t compression = U32(file, 30); compression != 0) {
    Reject("is compressed (method " + std::to_string(compression) + ")");
  }

  const std::uint64_t pixel_bytes = static_cast<std::uint64_t>(width) * 3;
  const std::uint64_t row_length = (pixel_bytes + 3) & ~std::uint64_t{3};
  CheckRows(file, kHeadersSize, {width, height}, row_length);

  // From here every size is bounded by the file's length.
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const auto stride = static_cast<std::size_t>(row_length);
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(w * h * 3);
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

Picture ReadLessonBmp(std::span<const std::uint8_t> file) {
  if (file.size() >= kHeadersSize && U16(file, 28) == 32) return ReadWithAlpha(file);
  return ReadBmp(file);
}

}  // namespace quelvo
