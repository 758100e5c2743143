// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures/PngEncoder.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>

#include "pictures/PictureCatalogue.h"

namespace quelvo {
namespace {

// Turns RGB rows into a PNG held in memory by driving libpng. EncodePng checks the sizes, sets
// libpng up and hands the calls that produce the file to WriteAll. One Writer serves as both error
// and output pointer, so the callbacks reach it for the message and the growing bytes. A libpng
// error jumps back into WriteAll, which returns false, and EncodePng throws once libpng's memory
// is released.
struct Writer {
  std::vector<std::uint8_t> out;
  char message[256] = {};
};

// The message is copied into the Writer, cut to fit, because it must outlast the jump and the png
// struct.
[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  auto* writer = static_cast<Writer*>(png_get_error_ptr(png));
  std::snprintf(writer->message, sizeof writer->message, "PNG encoder: %s", message);
  png_longjmp(png, 1);
}

// Without a handler libpng would print its warnings to stderr.
void OnWarning(png_structp, png_const_charp) {}

void WriteBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* writer = static_cast<Writer*>(png_get_io_ptr(png));
  writer->out.insert(writer->out.end(), data, data + size);
}

// Nothing with a destructor lives in this frame, so the longjmp out of libpng skips no cleanup.
bool WriteAll(png_structp png, png_infop info, int width, int height, const std::uint8_t* rgb,
              std::size_t stride) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_level(png, Z_BEST_SPEED);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, rgb + static_cast<std::size_t>(y) * stride);
  png_write_end(png, info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint8_t> rgb,
                                    std::size_t stride) {
  // The last row needs no padding after it: width 10, height 3 and stride 32 need 2 * 32 + 30 = 94
  // bytes, not 96. Sizes are tested for sign first, before the casts to unsigned.
  if (width <= 0 || height <= 0 || stride < static_cast<std::size_t>(width) * 3 ||
      rgb.size() < stride * static_cast<std::size_t>(height - 1) + static_cast<std::size_t>(width) * 3) {
    throw PictureError("PNG encoder: the rows do not fit the size");
  }
  Writer writer;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, OnError, OnWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // A null info covers both failed creations.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw PictureError("PNG encoder: out of memory");
  }
  png_set_write_fn(png, &writer, WriteBytes, nullptr);
  const bool written = WriteAll(png, info, width, height, rgb.data(), stride);
  // Done before the throw, so failure frees libpng's memory too.
  png_destroy_write_struct(&png, &info);
  if (!written) throw PictureError(writer.message);
  // A member of a local is not moved by itself; without the move the whole file would be copied.
  return std::move(writer.out);
}

}  // namespace quelvo
