// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures/BmpReader.h"

#include <array>
#include <string>
#include <vector>

#include "pictures/PngDecoder.h"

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

// How a lesson's BMP may be written: the rules image viewers and Qt's reader follow. Any information header
// from the 12-byte OS/2 one up to version 5; 1, 4 and 8 bits a pixel through a palette, 16, 24 and 32 bits
// without, uncompressed or with bit fields; rows bottom-up or (a negative height) top-down. Fields writers
// fill in carelessly are not held against the file: the file size, the image size (0 is common), the
// resolution and a pixel offset of 0. What is needed must be there: the headers, the palette and every row.
constexpr std::uint32_t kCoreHeaderSize = 12, kPlainHeaderSize = 40;
constexpr std::uint32_t kNoCompression = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

struct Mask {
  std::uint32_t bits = 0;
  int shift = 0;
  std::uint32_t max = 0;  // the field's largest value

  explicit Mask(std::uint32_t mask) : bits(mask) {
    if (mask == 0) return;
    while (((mask >> shift) & 1u) == 0) ++shift;
    max = mask >> shift;
  }
  // The field of `pixel` scaled to 0..255, so that a 5-bit 31 is 255 as an 8-bit 255 is.
  std::uint8_t Of(std::uint32_t pixel, std::uint8_t absent) const {
    if (max == 0) return absent;
    const std::uint64_t value = (pixel & bits) >> shift;
    return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
  }
};

Picture ReadAsViewersDo(std::span<const std::uint8_t> file) {
  if (file.size() < 14 + 4)
    Reject("too short: " + std::to_string(file.size()) + " bytes, not even its headers");
  if (file[0] != 'B' || file[1] != 'M') Reject("signature is not \"BM\"");
  const std::uint32_t info_size = U32(file, 14);
  if (info_size != kCoreHeaderSize && info_size < kPlainHeaderSize) {
    Reject("information header of " + std::to_string(info_size) + " bytes is of no known version");
  }
  if (file.size() - 14 < info_size) {
    Reject("too short: " + std::to_string(file.size()) + " bytes, its headers take " +
           std::to_string(14 + std::uint64_t{info_size}));
  }
  const bool core = info_size == kCoreHeaderSize;
  const std::int64_t width = core ? std::int64_t{U16(file, 18)} : I32(file, 18);
  const std::int64_t signed_height = core ? std::int64_t{U16(file, 20)} : I32(file, 22);
  const std::uint32_t planes = U16(file, core ? 22 : 26);
  const std::uint32_t bits = U16(file, core ? 24 : 28);
  const std::uint32_t compression = core ? kNoCompression : U32(file, 30);
  const bool top_down = signed_height < 0;
  const std::int64_t height = top_down ? -signed_height : signed_height;
  if (width <= 0) Reject("width " + std::to_string(width) + " is not positive");
  if (height == 0) Reject("height is 0");
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    Reject(std::to_string(width) + " x " + std::to_string(height) + " pixels, more than " +
           std::to_string(kMaxPictureSide) + " a side");
  }
  if (planes != 1) Reject("has " + std::to_string(planes) + " planes, not 1");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    Reject("has " + std::to_string(bits) + " bits per pixel, not 1, 4, 8, 16, 24 or 32");
  }
  if (compression == kRle8 || compression == kRle4) {
    Reject("is run-length compressed (method " + std::to_string(compression) + "); save it uncompressed");
  }
  const bool bit_fields = compression == kBitFields || compression == kAlphaBitFields;
  if (compression != kNoCompression && !(bit_fields && (bits == 16 || bits == 32))) {
    Reject("with " + std::to_string(bits) + " bits per pixel has compression method " +
           std::to_string(compression) + ", which no reader of this kind takes");
  }

  // The masks follow a 40-byte header (three, or four with alpha); later versions hold them.
  std::size_t after_header = 14 + info_size;
  std::uint32_t masks[4] = {0, 0, 0, 0};
  if (bits == 16 || bits == 32) {
    if (bit_fields) {
      const std::size_t count = compression == kAlphaBitFields ? 4 : 3;
      const std::size_t at = info_size == kPlainHeaderSize ? after_header : 14 + 40;
      if (info_size == kPlainHeaderSize) after_header += 4 * count;
      if (file.size() < at + 4 * count) Reject("too short for its bit fields");
      for (std::size_t i = 0; i < count; ++i) masks[i] = U32(file, at + 4 * i);
      // Versions 3 and later carry an alpha mask whatever the compression says.
      if (info_size >= 56 && count == 3) masks[3] = U32(file, 14 + 52);
    } else if (bits == 16) {
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else {
      masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
    }
  }

  // The palette: as many entries as the header says, or all the bits can name; 3 bytes each after the
  // OS/2 header, 4 after the others.
  std::vector<std::array<std::uint8_t, 3>> palette;
  if (bits <= 8) {
    const std::uint32_t used = core ? 0 : U32(file, 46);
    const std::size_t entries = used == 0 || used > (1u << bits) ? std::size_t{1} << bits : used;
    const std::size_t entry_size = core ? 3 : 4;
    if ((file.size() - after_header) / entry_size < entries) {
      Reject("too short for its palette of " + std::to_string(entries) + " colours");
    }
    for (std::size_t i = 0; i < entries; ++i) {
      const std::uint8_t* entry = file.data() + after_header + i * entry_size;
      palette.push_back({entry[2], entry[1], entry[0]});
    }
    after_header += entries * entry_size;
  }

  // A pixel offset of 0, or one inside the headers, means the rows follow them.
  std::size_t offset = U32(file, 10);
  if (offset < after_header) offset = after_header;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const std::size_t stride = (w * bits + 31) / 32 * 4;
  const std::uint64_t rows_size = std::uint64_t{stride} * h;
  if (offset > file.size() || file.size() - offset < rows_size) {
    const std::uint64_t data_size = offset > file.size() ? 0 : file.size() - offset;
    Reject("pixel data is " + std::to_string(data_size) + " bytes but " + std::to_string(width) + " x " +
           std::to_string(height) + " rows take " + std::to_string(rows_size));
  }

  const Mask red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  // A fourth byte without an alpha mask is alpha only where a writer set it: all zero, every pixel is opaque.
  bool loose_alpha = bits == 32 && !bit_fields && masks[3] == 0;
  if (loose_alpha) {
    loose_alpha = false;
    for (std::size_t y = 0; y < h && !loose_alpha; ++y) {
      const std::uint8_t* row = file.data() + offset + y * stride;
      for (std::size_t x = 0; x < w && !loose_alpha; ++x) loose_alpha = row[4 * x + 3] != 0;
    }
  }
  std::vector<std::uint8_t> rgba(w * h * 4);
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* in = file.data() + offset + (top_down ? y : h - 1 - y) * stride;
    std::uint8_t* out = rgba.data() + y * w * 4;
    for (std::size_t x = 0; x < w; ++x, out += 4) {
      if (bits <= 8) {
        const std::size_t index =
            (static_cast<unsigned>(in[x * bits / 8]) >> (8 - bits - x * bits % 8)) & ((1u << bits) - 1);
        // An index past the palette's end shows black, as it does in viewers.
        static constexpr std::array<std::uint8_t, 3> kBlack = {0, 0, 0};
        const std::array<std::uint8_t, 3>& colour = index < palette.size() ? palette[index] : kBlack;
        out[0] = colour[0], out[1] = colour[1], out[2] = colour[2], out[3] = 255;
      } else if (bits == 24) {
        out[0] = in[3 * x + 2], out[1] = in[3 * x + 1], out[2] = in[3 * x], out[3] = 255;
      } else {
        const std::uint32_t pixel = bits == 16
                                        ? U16(file, static_cast<std::size_t>(in - file.data()) + 2 * x)
                                        : U32(file, static_cast<std::size_t>(in - file.data()) + 4 * x);
        out[0] = red.Of(pixel, 0), out[1] = green.Of(pixel, 0), out[2] = blue.Of(pixel, 0);
        out[3] = loose_alpha ? in[4 * x + 3] : alpha.Of(pixel, 255);
      }
    }
  }
  return SeeThroughWhereTransparent(static_cast<int>(width), static_cast<int>(height), rgba);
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

Picture ReadLessonBmp(std::span<const std::uint8_t> file) { return ReadAsViewersDo(file); }

}  // namespace quelvo
