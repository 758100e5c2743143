// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quelvo {

// How a picture's pixels lie in memory, row after row.
enum class PixelLayout {
  Rgb24,   // red, green, blue bytes
  Xrgb32,  // 32-bit words 0xffRRGGBB in the machine's byte order (QImage::Format_RGB32); the top byte unread
};

// Encodes pictures of one size as PNG files (8-bit RGB). Made for the authoring tools' window pictures,
// written by the hundred, each much like the one before: the rows are cut into bands compressed each on
// its own, and a band whose rows (and the row above it, which its first row is filtered against) are those
// of the previous picture keeps that picture's compressed bytes. Each row is filtered against the one above
// (the window is mostly flat areas and vertical edges) and compressed at zlib's fastest level. Every file is
// whole on its own; a failure (memory, a wrong size) is a PictureError.
class PngSeriesEncoder {
 public:
  // With `reuse` false nothing is kept from one picture to the next (nor the memory for it): for pictures
  // unlike each other.
  PngSeriesEncoder(int width, int height, PixelLayout layout, bool reuse = true);
  ~PngSeriesEncoder();
  PngSeriesEncoder(const PngSeriesEncoder&) = delete;
  PngSeriesEncoder& operator=(const PngSeriesEncoder&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  PixelLayout Layout() const { return layout_; }

  // The PNG file of `pixels` (`stride` bytes from one row's start to the next), valid until the next call.
  const std::vector<std::uint8_t>& Encode(std::span<const std::uint8_t> pixels, std::size_t stride);

 private:
  struct Band {
    std::vector<std::uint8_t> deflated;  // raw deflate blocks ending on a byte (a sync flush), none final
    std::uint32_t adler = 1;             // of the filtered rows
  };

  void Compress(int band, const std::uint8_t* pixels, std::size_t stride);

  int width_, height_;
  PixelLayout layout_;
  bool reuse_;
  std::size_t row_bytes_;     // one input row, packed
  std::size_t filtered_row_;  // the filter byte and the row's RGB bytes
  int band_rows_;
  std::vector<std::uint8_t> previous_;  // the last picture's rows, packed; empty before the first, or unkept
  std::vector<Band> bands_;
  std::vector<char> changed_;       // per row, against previous_
  std::vector<std::uint8_t> rows_;  // one band's filtered rows
  std::vector<std::uint8_t> file_;
  struct Deflater;
  std::unique_ptr<Deflater> deflater_;
};

// One PNG file of 8-bit RGB rows (red, green, blue bytes; `stride` bytes from one row's start to the next),
// as PngSeriesEncoder writes them.
std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint8_t> rgb,
                                    std::size_t stride);

}  // namespace quelvo
