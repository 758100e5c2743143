// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <array>
#include <cstdint>
#include <optional>

#include "lesson/StageOperations.h"

// The stage's own raster code: exact integer rules, not QPainter's conventions. Every routine clips to the
// image first and then works only on the rows and columns that land on it, so its cost never depends on
// the size of a coordinate or of the pen. Targets are Format_RGB32 images; a drawn pixel replaces the one
// beneath. A pixel (x, y) is the unit square whose centre has those coordinates.
namespace quelvo::raster {

// One row of an 8 x 8 hatch pattern per y & 7; bit 0x80 >> (x & 7) set where the hatch paints. The grid is
// anchored at the surface origin. The phases are those of the Windows hatch brushes: the bsCross lines lie
// on column 4 and row 3 of each period, the bsDiagCross lines on x == y and x == 7 - y.
using HatchPattern = std::array<uint8_t, 8>;
// The pattern of a hatched style; empty for bsSolid.
std::optional<HatchPattern> HatchPatternOf(BrushStyle style);

// A closed column interval [left, right] on one row; empty when left > right.
struct Span {
  int64_t left;
  int64_t right;
  bool Empty() const { return left > right; }
};

// The pixels whose centres lie within distance r of the segment from a to b (body and round ends), in
// doubled coordinates: pixel (x, y) is the point (2x, 2y), so that a stroke of even width can lie on pixel
// corners (odd numbers) and one of odd width on pixel centres (even numbers).
struct Capsule {
  int64_t ax, ay, bx, by;
  int64_t r;  // the radius, doubled: the pen width
};

// The stroke of a pen `width` > 1 wide from pixel (x0, y0) to pixel (x1, y1). An odd width is centred on the
// pixel centres, an even one on the pixels' top-left corners, so either covers exactly `width` rows (or
// columns) across a straight line. Both end pixels are covered; a zero-length stroke is a round dot.
Capsule StrokeOf(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width);

// The covered columns of row y within [clip_left, clip_right], computed exactly. Reference and building
// block of the span filler; for a row outside the capsule the span is empty.
Span CapsuleRow(const Capsule& capsule, int64_t y, int64_t clip_left, int64_t clip_right);
// Whether the capsule covers pixel (x, y), by the distance rule alone (for tests).
bool CapsuleCovers(const Capsule& capsule, int64_t x, int64_t y);

// The pixel that step i (0 <= i < major length) of a one-pixel line from (x0, y0) to (x1, y1) paints.
struct LinePixel {
  int64_t x, y;
};
LinePixel ThinLineStep(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int64_t i);

// A one-pixel line by Bresenham's rule from (x0, y0), the end pixel (x1, y1) not drawn.
void DrawThinLine(QImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, QRgb colour);
// The stroke of StrokeOf, filled once per row.
void DrawWideLine(QImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, QRgb colour);
void FillCapsule(QImage& image, const Capsule& capsule, QRgb colour);

// Fills columns left..right and rows top..bottom (inclusive) with the brush: every pixel for bsSolid, only
// the hatch pixels for the hatched styles.
void FillBox(QImage& image, int64_t left, int64_t top, int64_t right, int64_t bottom, BrushStyle style,
             QRgb colour);

// A box of pixels, inclusive, in the image's coordinates and not clipped to it.
struct Box {
  int64_t left, top, right, bottom;
};
// Boxes that hold every pixel DrawThinLine / DrawWideLine (a pen `width` wide) and DrawRectangle can set:
// what a repaint after them must cover. A little generous at the round ends; never short.
Box LineReach(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width);
Box RectangleReach(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t pen_width);

// `Rectangle`: covers columns x1..x2-1 and rows y1..y2-1 (the corners are put in order first, so a reversed
// rectangle draws like its ordered twin; an empty one draws nothing). The inside is filled with the brush;
// the outline with a pen of width 0 or 1 is the border pixels, and a wider pen's outline is the four strokes
// of that width along the edges, drawn over the fill: an odd width on the border pixels' centres, an even
// one on the covered area's boundary (half outside, half inside), with rounded outer corners.
void DrawRectangle(QImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t pen_width,
                   QRgb pen_colour, BrushStyle brush_style, QRgb brush_colour);

}  // namespace quelvo::raster
