// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures/PngDecoder.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace quelvo {
namespace {

// libpng reports failures through an error function that must not return; it longjmps back to the phase
// that called into the library, with the message copied out first.
struct Reader {
  std::span<const std::uint8_t> file;
  std::size_t at = 0;
  char message[512] = {};
  char warning[200] = {};  // the last warning: libpng often gives the reason there and a general error after
};

Reader* ReaderOf(png_structp png) { return static_cast<Reader*>(png_get_error_ptr(png)); }

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  Reader* reader = ReaderOf(png);
  if (reader->warning[0] != '\0') {
    std::snprintf(reader->message, sizeof reader->message, "PNG file: %s (%s)", message, reader->warning);
  } else {
    std::snprintf(reader->message, sizeof reader->message, "PNG file: %s", message);
  }
  png_longjmp(png, 1);
}

// A warning alone is about an ancillary detail (a colour profile, a text chunk) and the picture is intact;
// it is kept in case an error follows.
void OnWarning(png_structp png, png_const_charp message) {
  Reader* reader = ReaderOf(png);
  std::snprintf(reader->warning, sizeof reader->warning, "%s", message);
}

void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  if (count > reader->file.size() - reader->at) png_error(png, "the file ends early (truncated)");
  std::memcpy(out, reader->file.data() + reader->at, count);
  reader->at += count;
}

// Each phase sets its own jump target and keeps nothing with a destructor in its frame, so a longjmp out of
// libpng skips no C++ cleanup.
bool ReadHeader(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_read_info(png, info);
  return true;
}

bool Prepare(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, a tRNS chunk to an alpha channel
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // every row RGBA, opaque where there was no alpha
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

// Releases libpng's memory on every way out.
class ReadStruct {
 public:
  explicit ReadStruct(Reader* reader)
      : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, reader, OnError, OnWarning)),
        info_(png_ != nullptr ? png_create_info_struct(png_) : nullptr) {}
  ReadStruct(const ReadStruct&) = delete;
  ReadStruct& operator=(const ReadStruct&) = delete;
  ~ReadStruct() { png_destroy_read_struct(&png_, &info_, nullptr); }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_;
  png_infop info_;
};

}  // namespace

Picture DecodePng(std::span<const std::uint8_t> file, PictureKeep keep) {
  constexpr std::size_t kSignatureSize = 8;
  if (file.size() < kSignatureSize || png_sig_cmp(file.data(), 0, kSignatureSize) != 0) {
    throw PictureError("PNG file: no PNG signature");
  }
  Reader reader{file};
  ReadStruct read(&reader);
  if (read.png() == nullptr || read.info() == nullptr) throw std::bad_alloc();
  png_structp png = read.png();
  png_set_read_fn(png, &reader, ReadBytes);
  png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
  // A damaged ancillary chunk is an error too, not a chunk quietly skipped: the file is not what was saved.
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  // libpng would let "benign" faults such as surplus image data pass as warnings; here they fail. A colour
  // profile is never used, so a questionable one is not checked.
  png_set_benign_errors(png, 0);
#ifdef PNG_SKIP_sRGB_CHECK_PROFILE
  png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
#endif
  if (!ReadHeader(png, read.info()) || !Prepare(png, read.info())) throw PictureError(reader.message);

  const auto width = static_cast<std::size_t>(png_get_image_width(png, read.info()));
  const auto height = static_cast<std::size_t>(png_get_image_height(png, read.info()));
  if (png_get_rowbytes(png, read.info()) != width * 4) throw PictureError("PNG file: unexpected row layout");
  // Kept rows are whole until the end, since an interlaced file fills each row over several passes.
  const int full_height = static_cast<int>(height);
  const auto kept_rows = static_cast<std::size_t>(KeptRows(full_height, keep));
  std::vector<std::uint8_t> kept(kept_rows * width * 4);
  std::vector<std::uint8_t> scratch(kept_rows < height ? width * 4 : 0);
  std::vector<png_bytep> rows(height, scratch.data());
  for (std::size_t i = 0; i < kept_rows; ++i) {
    rows[static_cast<std::size_t>(KeptRow(full_height, keep, static_cast<int>(i)))] =
        kept.data() + i * width * 4;
  }
  if (!ReadRows(png, read.info(), rows.data())) throw PictureError(reader.message);
  if (reader.at != file.size()) {
    throw PictureError("PNG file: " + std::to_string(file.size() - reader.at) + " bytes after its end");
  }

  const std::size_t kept_width = std::min(width, static_cast<std::size_t>(std::max(keep.width, 1)));
  if (kept_width < width) {
    for (std::size_t i = 1; i < kept_rows; ++i) {
      std::memmove(kept.data() + i * kept_width * 4, kept.data() + i * width * 4, kept_width * 4);
    }
    kept.resize(kept_rows * kept_width * 4);
  }
  return SeeThroughWhereTransparent(static_cast<int>(kept_width), static_cast<int>(kept_rows), kept);
}

}  // namespace quelvo
