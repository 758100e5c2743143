// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures/PictureCatalogue.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>

#include "assets/EmbeddedAssets.h"
#include "lesson/StageOperations.h"
#include "pictures/BmpReader.h"
#include "pictures/JpegDecoder.h"

namespace quelvo {
namespace {

// By slot number from 1; slot 2 shows slot 1's picture, so one asset serves both.
constexpr std::array<std::string_view, kSlotCount> kSlotAssets = {
    "slot01.bmp", "slot01.bmp", "slot03.bmp", "slot04.bmp", "slot05.bmp", "slot06.bmp",
    "slot07.bmp", "slot08.bmp", "slot09.bmp", "slot10.bmp", "slot11.bmp", "slot12.bmp",
    "slot13.bmp", "slot14.bmp", "slot15.bmp", "slot16.bmp", "slot17.bmp", "slot18.bmp",
    "slot19.bmp", "slot20.bmp", "slot21.bmp", "slot22.bmp",
};
constexpr std::string_view kSplashAsset = "splash.jpg";

// An empty span counts as a missing asset, so whatever this returns holds at least one byte.
std::span<const std::uint8_t> AssetBytes(std::string_view name) {
  const std::span<const std::uint8_t> bytes = EmbeddedAsset(name);
  if (bytes.empty()) throw PictureError("The picture " + std::string(name) + " is missing from this build");
  return bytes;
}

// A decoded slot picture is what is kept; its encoded bytes are not wanted again soon, so their whole pages
// are handed back to the page cache rather than staying resident (they come back from the file if read).
void ReleasePages(std::span<const std::uint8_t> bytes) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // The start is rounded up and the end down, so a page shared with neighbouring data is left
  // alone. With 4096-byte pages, 10000 bytes at address 5000 give first = 8192 and last = 12288,
  // one page. The mask works because a page size is a power of two.
  const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t last = (start + bytes.size()) & ~(page - 1);
  // Bytes that cover no whole page can put last below first, and the unsigned difference would
  // then wrap to a huge length.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

template <typename Decode>
Picture DecodeAsset(std::string_view name, Decode decode) {
  // Looked up outside the try, since the error for a missing asset already names the picture and
  // would otherwise name it twice.
  const std::span<const std::uint8_t> bytes = AssetBytes(name);
  try {
    return decode(bytes);
  } catch (const PictureError& error) {
    throw PictureError(std::string(name) + ": " + error.what());
  }
}

}  // namespace

std::uint32_t PixelAt(const Picture& picture, int x, int y) {
  const std::size_t at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x)) *
      3;
  // Bytes 12, 34, 56 (hex) become 0xFF123456.
  return 0xFF000000u | static_cast<std::uint32_t>(picture.rgb[at]) << 16 |
         static_cast<std::uint32_t>(picture.rgb[at + 1]) << 8 | picture.rgb[at + 2];
}

Picture SeeThroughWhereTransparent(int width, int height, std::span<const std::uint8_t> rgba) {
  const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(w * h * 3);
  constexpr std::uint8_t kHalfOpaque = 128;
  // The first pixel of the last row: at 4 x 3 it starts at byte 2 * 4 * 4 = 32. A height of 0
  // would wrap h - 1, hence the need for positive sizes.
  const std::uint8_t* corner = rgba.data() + (h - 1) * w * 4;
  const bool corner_opaque = corner[3] >= kHalfOpaque;
  const std::uint8_t see_through[3] = {corner_opaque ? corner[0] : std::uint8_t{255},
                                       corner_opaque ? corner[1] : std::uint8_t{255},
                                       corner_opaque ? corner[2] : std::uint8_t{255}};
  for (std::size_t i = 0; i < w * h; ++i) {
    const std::uint8_t* in = rgba.data() + 4 * i;
    // Alpha 127 takes the see-through colour and 128 keeps its own; nothing is blended.
    const std::uint8_t* from = in[3] >= kHalfOpaque ? in : see_through;
    std::copy(from, from + 3, picture.rgb.begin() + static_cast<std::ptrdiff_t>(3 * i));
  }
  return picture;
}

// A height of 100 with keep.height 40 gives 41 rows: 0 to 39 and the bottom one. A negative
// keep.height counts as 0 and leaves the bottom row alone.
int KeptRows(int height, PictureKeep keep) {
  return height <= keep.height ? height : std::max(keep.height, 0) + 1;
}

// Only the last kept index is redirected: for height 100 and keep.height 40, index 39 stays 39 and
// index 40 becomes 99. DecodePng places its rows with this pair too, so both must agree on the
// order.
int KeptRow(int height, PictureKeep keep, int kept_index) {
  return height > keep.height && kept_index == KeptRows(height, keep) - 1 ? height - 1 : kept_index;
}

Picture KeptPart(const Picture& picture, PictureKeep keep) {
  if (picture.width <= keep.width && picture.height <= keep.height) return picture;
  Picture kept;
  // At least one column stays, or the bottom-left pixel would be lost.
  kept.width = std::min(picture.width, std::max(keep.width, 1));
  kept.height = KeptRows(picture.height, keep);
  const auto row_bytes = static_cast<std::size_t>(kept.width) * 3;
  kept.rgb.resize(row_bytes * static_cast<std::size_t>(kept.height));
  for (int i = 0; i < kept.height; ++i) {
    // The source steps by the full picture's width and the destination by the kept width.
    const auto from = picture.rgb.begin() +
                      static_cast<std::ptrdiff_t>(static_cast<std::size_t>(KeptRow(picture.height, keep, i)) *
                                                  static_cast<std::size_t>(picture.width) * 3);
    std::copy(from, from + static_cast<std::ptrdiff_t>(row_bytes),
              kept.rgb.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * row_bytes));
  }
  return kept;
}

std::string_view SlotAssetName(int slot) { return kSlotAssets[SlotIndex(slot)]; }

int SlotStepNumber(int slot) {
  // In slot order, like kSlotAssets: slot 5 is the fifth entry, 3.
  static constexpr int kStepNumbers[kSlotCount] = {0, 0, 1, 2, 3, 1, 1, 0, 1, 1, 2,
                                                   0, 1, 1, 2, 1, 0, 2, 0, 1, 2, 1};
  return kStepNumbers[SlotIndex(slot)];
}

Picture DecodeSlotPicture(int slot) {
  const std::string_view name = kSlotAssets[SlotIndex(slot)];
  Picture picture = DecodeAsset(name, ReadBmp);
  // Only after decoding, which reads these pages; the picture owns its pixels and no longer needs
  // them.
  ReleasePages(AssetBytes(name));
  return picture;
}

Picture SplashPicture() { return DecodeAsset(kSplashAsset, DecodeJpeg); }

}  // namespace quelvo
