// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <climits>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lesson/Errors.h"

namespace quelvo {

// A built-in picture that cannot be had: missing from the build, or a file the strict readers refuse. The
// message names the picture and what is wrong with it.
class PictureError : public LessonError {
 public:
  using LessonError::LessonError;
};

// A decoded picture: 24-bit pixels as red, green, blue bytes, row by row from the top row, no padding.
// Shown in a slot, its bottom-left pixel's colour is see-through (white in every slot picture).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // rows from the top

  bool operator==(const Picture&) const = default;
};

// The pixel at column x, row y (from the top) as 0xFFRRGGBB; the caller keeps x and y inside the picture.
std::uint32_t PixelAt(const Picture& picture, int x, int y);

// A picture with an alpha channel (red, green, blue, alpha bytes, rows from the top) as a slot shows it: a
// pixel less than half opaque takes the see-through colour, which is the bottom-left pixel's colour, or white
// when that pixel is itself transparent (so that the bottom-left pixel names the see-through colour as ever);
// every other pixel keeps its colour at full strength. `rgba` holds width * height pixels, both positive.
Picture SeeThroughWhereTransparent(int width, int height, std::span<const std::uint8_t> rgba);

// How much of a picture to keep, for a slot that shows only its top-left corner: the top-left width x height
// pixels and, when rows are left out, the bottom row's part after them, so that the bottom-left pixel (the
// see-through colour) stays the whole picture's. The default keeps everything.
struct PictureKeep {
  int width = INT_MAX;
  int height = INT_MAX;
};

// The rows of a picture `height` rows high that `keep` keeps, in order: 0 .. min(height, keep.height) - 1,
// then height - 1 where that was left out.
int KeptRows(int height, PictureKeep keep);
int KeptRow(int height, PictureKeep keep, int kept_index);

// `picture` cut down to what `keep` keeps.
Picture KeptPart(const Picture& picture, PictureKeep keep);

// The picture of slot `slot` (1..22) decoded afresh from the embedded assets, not kept: the stages keep the
// built-in pictures (BuiltInSlotImage). An asset missing from the build or malformed is a PictureError.
Picture DecodeSlotPicture(int slot);

// The embedded asset that holds slot `slot`'s picture ("slot01.bmp" for slots 1 and 2).
std::string_view SlotAssetName(int slot);

// The step number, [1], [2] or [3], that heads the built-in formula picture of slot `slot`; 0 for the
// drawings, which carry none. Each topic numbers its own steps, so two formulas on screen may share one.
int SlotStepNumber(int slot);

// The splash chart's size.
inline constexpr int kSplashWidth = 393;
inline constexpr int kSplashHeight = 210;

// The splash chart, decoded afresh at full size, kSplashWidth x kSplashHeight; the caller keeps it as long
// as it shows it.
Picture SplashPicture();

}  // namespace quelvo
