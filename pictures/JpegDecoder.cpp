// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures/JpegDecoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <string>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace quelvo {
namespace {

// Far beyond any picture of ours, but it keeps a hostile header from making libjpeg allocate gigabytes.
constexpr std::uint64_t kMaxPixels = std::uint64_t{4096} * 4096;
// A progressive stream may hold any number of scans, each a pass over the whole picture; ours has one.
constexpr int kMaxScans = 1000;

// libjpeg reports failures by calling error_exit, which must not return; we longjmp back to the phase that
// called into the library. The message is formatted before the jump because libjpeg's state goes with it.
struct ErrorManager {
  jpeg_error_mgr pub;  // first, so libjpeg's pointer to it is a pointer to the whole
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

ErrorManager* Manager(j_common_ptr info) { return reinterpret_cast<ErrorManager*>(info->err); }

[[noreturn]] void JumpOut(j_common_ptr info) {
  ErrorManager* errors = Manager(info);
  errors->pub.format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Level -1 is a warning: corrupt entropy data, or a stream that ends early and would be padded with grey.
// Either means the picture is not what was stored, so it fails like an error. Trace levels are ignored.
void OnMessage(j_common_ptr info, int level) {
  if (level < 0) JumpOut(info);
}

void LimitScans(j_common_ptr info) {
  auto* decompressor = reinterpret_cast<j_decompress_ptr>(info);
  if (decompressor->input_scan_number > kMaxScans) {
    ErrorManager* errors = Manager(info);
    std::snprintf(errors->message, sizeof errors->message, "JPEG stream has more than %d scans", kMaxScans);
    std::longjmp(errors->jump, 1);
  }
}

// Each phase below sets its own jump target and keeps nothing with a destructor in its frame, so a longjmp
// out of libjpeg skips no C++ cleanup; the caller, whose objects outlive the jump, turns false into an error.
bool Create(jpeg_decompress_struct* info, ErrorManager* errors) {
  if (setjmp(errors->jump) != 0) return false;
  jpeg_create_decompress(info);
  return true;
}

bool ReadHeader(jpeg_decompress_struct* info, ErrorManager* errors, const std::uint8_t* data,
                unsigned long size) {
  if (setjmp(errors->jump) != 0) return false;
  jpeg_mem_src(info, data, size);
  jpeg_read_header(info, TRUE);
  info->out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(info);
  return true;
}

bool ReadPixels(jpeg_decompress_struct* info, ErrorManager* errors, std::uint8_t* out, std::size_t stride) {
  if (setjmp(errors->jump) != 0) return false;
  jpeg_start_decompress(info);
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = out + static_cast<std::size_t>(info->output_scanline) * stride;
    jpeg_read_scanlines(info, &row, 1);
  }
  jpeg_finish_decompress(info);
  return true;
}

// Releases libjpeg's memory on every way out, after a failed phase as well.
class Decompressor {
 public:
  explicit Decompressor(jpeg_decompress_struct* info) : info_(info) {}
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  ~Decompressor() { jpeg_destroy_decompress(info_); }

 private:
  jpeg_decompress_struct* info_;
};

}  // namespace

Picture DecodeJpeg(std::span<const std::uint8_t> stream) {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = JumpOut;
  errors.pub.emit_message = OnMessage;
  // Destroying a decompressor that was never fully created is safe: libjpeg frees only what it allocated.
  Decompressor decompressor(&info);
  if (!Create(&info, &errors)) throw PictureError(errors.message);
  errors.progress.progress_monitor = LimitScans;
  info.progress = &errors.progress;

  if (!ReadHeader(&info, &errors, stream.data(), static_cast<unsigned long>(stream.size()))) {
    throw PictureError(errors.message);
  }
  const std::uint64_t pixels = std::uint64_t{info.output_width} * info.output_height;
  if (pixels > kMaxPixels) {
    throw PictureError("JPEG picture of " + std::to_string(info.output_width) + " x " +
                       std::to_string(info.output_height) + " pixels is too large");
  }
  if (info.out_color_components != 3) throw PictureError("JPEG stream does not decode to RGB");

  Picture picture;
  picture.width = static_cast<int>(info.output_width);
  picture.height = static_cast<int>(info.output_height);
  const std::size_t stride = std::size_t{info.output_width} * 3;
  picture.rgb.resize(stride * info.output_height);
  if (!ReadPixels(&info, &errors, picture.rgb.data(), stride)) throw PictureError(errors.message);
  return picture;
}

}  // namespace quelvo
