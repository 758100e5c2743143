// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures/PngEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "pictures/PictureCatalogue.h"

namespace quelvo {
namespace {

// About a deflate window's worth of filtered rows a band: smaller bands are kept more often from one
// picture to the next, larger ones compress better.
constexpr std::size_t kBandBytes = 32 * 1024;
// PNG chunks hold at most 2^31 - 1 bytes and this writes one IDAT chunk.
constexpr std::size_t kLargestRows = std::size_t{1} << 30;

void Append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendBytes(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
  // resize and copy: GCC 12 warns falsely about insert's memmove into a vector cleared before.
  const std::size_t at = out.size();
  out.resize(at + size);
  if (size > 0) std::memcpy(out.data() + at, data, size);
}

// Closes the chunk whose length field is at `start`: its length and its CRC (of type and data).
void EndChunk(std::vector<std::uint8_t>& out, std::size_t start) {
  const auto length = static_cast<std::uint32_t>(out.size() - start - 8);
  for (int i = 0; i < 4; ++i)
    out[start + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  const uLong crc = crc32(0, out.data() + start + 4, static_cast<uInt>(length + 4));
  Append32(out, static_cast<std::uint32_t>(crc));
}

std::size_t StartChunk(std::vector<std::uint8_t>& out, const char (&type)[5]) {
  const std::size_t start = out.size();
  Append32(out, 0);
  AppendBytes(out, type, 4);
  return start;
}

// One row as filter type 2 (up): each RGB byte less the byte above it, the row above being zero for the
// first.
void FilterRow(PixelLayout layout, const std::uint8_t* row, const std::uint8_t* above, int width,
               std::uint8_t* out) {
  *out++ = 2;
  if (layout == PixelLayout::Rgb24) {
    const std::size_t bytes = static_cast<std::size_t>(width) * 3;
    if (above == nullptr) {
      std::memcpy(out, row, bytes);
    } else {
      for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    }
    return;
  }
  for (int x = 0; x < width; ++x) {
    std::uint32_t pixel, up = 0;
    std::memcpy(&pixel, row + 4 * x, 4);
    if (above != nullptr) std::memcpy(&up, above + 4 * x, 4);
    out[3 * x] = static_cast<std::uint8_t>((pixel >> 16) - (up >> 16));
    out[3 * x + 1] = static_cast<std::uint8_t>((pixel >> 8) - (up >> 8));
    out[3 * x + 2] = static_cast<std::uint8_t>(pixel - up);
  }
}

}  // namespace

struct PngSeriesEncoder::Deflater {
  z_stream stream{};
  Deflater() {
    // Raw deflate: each band is a run of blocks of its own, and the file's zlib header and check are
    // written around them.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw PictureError("PNG encoder: out of memory");
    }
  }
  ~Deflater() { deflateEnd(&stream); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

PngSeriesEncoder::PngSeriesEncoder(int width, int height, PixelLayout layout, bool reuse)
    : width_(width), height_(height), layout_(layout), reuse_(reuse) {
  if (width <= 0 || height <= 0 ||
      static_cast<std::size_t>(width) * 3 + 1 > kLargestRows / static_cast<std::size_t>(height)) {
    throw PictureError("PNG encoder: no picture of " + std::to_string(width) + " x " +
                       std::to_string(height));
  }
  row_bytes_ = static_cast<std::size_t>(width) * (layout == PixelLayout::Rgb24 ? 3 : 4);
  filtered_row_ = static_cast<std::size_t>(width) * 3 + 1;
  band_rows_ = static_cast<int>(
      std::clamp<std::size_t>(kBandBytes / filtered_row_, 1, static_cast<std::size_t>(height)));
  bands_.resize(static_cast<std::size_t>((height + band_rows_ - 1) / band_rows_));
  changed_.resize(static_cast<std::size_t>(height));
  deflater_ = std::make_unique<Deflater>();
}

PngSeriesEncoder::~PngSeriesEncoder() = default;

void PngSeriesEncoder::Compress(int band, const std::uint8_t* pixels, std::size_t stride) {
  const int first = band * band_rows_, end = std::min(height_, first + band_rows_);
  rows_.resize(static_cast<std::size_t>(end - first) * filtered_row_);
  for (int y = first; y < end; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
    FilterRow(layout_, row, y > 0 ? row - stride : nullptr, width_,
              rows_.data() + static_cast<std::size_t>(y - first) * filtered_row_);
  }
  Band& out = bands_[static_cast<std::size_t>(band)];
  out.adler = static_cast<std::uint32_t>(adler32(1, rows_.data(), static_cast<uInt>(rows_.size())));

  z_stream& zlib = deflater_->stream;
  if (deflateReset(&zlib) != Z_OK) throw PictureError("PNG encoder: zlib failed");
  zlib.next_in = rows_.data();
  zlib.avail_in = static_cast<uInt>(rows_.size());
  // A sync flush ends the band on a byte, in blocks that are not the last, so that bands follow one
  // another as one stream; the bound leaves room for it.
  out.deflated.resize(deflateBound(&zlib, static_cast<uLong>(rows_.size())) + 16);
  std::size_t used = 0;
  for (;;) {
    zlib.next_out = out.deflated.data() + used;
    zlib.avail_out = static_cast<uInt>(out.deflated.size() - used);
    const int result = deflate(&zlib, Z_SYNC_FLUSH);
    used = out.deflated.size() - zlib.avail_out;
    if (result != Z_OK && result != Z_BUF_ERROR) throw PictureError("PNG encoder: zlib failed");
    if (zlib.avail_out != 0) break;
    out.deflated.resize(out.deflated.size() * 2);
  }
  out.deflated.resize(used);
}

const std::vector<std::uint8_t>& PngSeriesEncoder::Encode(std::span<const std::uint8_t> pixels,
                                                          std::size_t stride) {
  if (stride < row_bytes_ || pixels.size() < stride * static_cast<std::size_t>(height_ - 1) + row_bytes_) {
    throw PictureError("PNG encoder: the rows do not fit the size");
  }
  const bool first = previous_.empty();
  if (first && reuse_) previous_.resize(row_bytes_ * static_cast<std::size_t>(height_));
  for (int y = 0; y < height_ && reuse_; ++y) {
    const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * stride;
    std::uint8_t* kept = previous_.data() + static_cast<std::size_t>(y) * row_bytes_;
    changed_[static_cast<std::size_t>(y)] = first || std::memcmp(row, kept, row_bytes_) != 0;
    if (changed_[static_cast<std::size_t>(y)]) std::memcpy(kept, row, row_bytes_);
  }
  std::uint32_t adler = 1;
  for (int band = 0; band < static_cast<int>(bands_.size()); ++band) {
    // The band's first row is filtered against the row above it, so that row counts too.
    const int from = std::max(0, band * band_rows_ - 1), end = std::min(height_, (band + 1) * band_rows_);
    if (first ||
        std::any_of(changed_.begin() + from, changed_.begin() + end, [](char c) { return c != 0; })) {
      Compress(band, pixels.data(), stride);
    }
    const auto rows = static_cast<std::size_t>(end - band * band_rows_);
    adler = static_cast<std::uint32_t>(adler32_combine(adler, bands_[static_cast<std::size_t>(band)].adler,
                                                       static_cast<z_off_t>(rows * filtered_row_)));
  }

  file_.clear();
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  AppendBytes(file_, kSignature, sizeof kSignature);
  std::size_t chunk = StartChunk(file_, "IHDR");
  Append32(file_, static_cast<std::uint32_t>(width_));
  Append32(file_, static_cast<std::uint32_t>(height_));
  static constexpr std::uint8_t kRgb8[] = {8, 2, 0, 0, 0};  // depth, RGB, deflate, filters, no interlace
  AppendBytes(file_, kRgb8, sizeof kRgb8);
  EndChunk(file_, chunk);

  chunk = StartChunk(file_, "IDAT");
  static constexpr std::uint8_t kZlibHeader[] = {0x78, 0x01};  // deflate, 32 KiB window, fastest
  AppendBytes(file_, kZlibHeader, sizeof kZlibHeader);
  for (const Band& band : bands_) AppendBytes(file_, band.deflated.data(), band.deflated.size());
  static constexpr std::uint8_t kLastBlock[] = {0x03, 0x00};  // an empty final block
  AppendBytes(file_, kLastBlock, sizeof kLastBlock);
  Append32(file_, adler);
  EndChunk(file_, chunk);

  chunk = StartChunk(file_, "IEND");
  EndChunk(file_, chunk);
  return file_;
}

std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint8_t> rgb,
                                    std::size_t stride) {
  PngSeriesEncoder encoder(width, height, PixelLayout::Rgb24, false);
  return encoder.Encode(rgb, stride);
}

}  // namespace quelvo
