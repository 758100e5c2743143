// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <iostream>
#include <random>
#include <string>

#include "stage/Raster.h"
#include "tests/stage_test_support.h"

namespace quelvo::raster {
namespace {

using testing::HasAreas;
using testing::kBlack;
using testing::kGreen;
using testing::kRed;
using testing::kWhite;
using testing::MillisecondsOf;
using testing::SameImages;
using testing::WhiteImage;

// Checks the raster drawing functions by painting onto a white image and comparing it with one
// built by a simpler, slower route. Small random shapes are held against references written here:
// an incremental line walk, a distance test per pixel and a rectangle rule. Clipping is checked by
// drawing the same shape on a larger image and cutting the surface out, or by asking the step
// formula for the pixel in each column or row. The last part draws shapes at the ends of the
// 32-bit range against a time limit and compares chosen areas. Random tests use fixed seeds, so a
// failing round comes back on the next run.
constexpr int kWidth = 393;
// Both sides are one more than a multiple of 8 (393 = 49 * 8 + 1, 465 = 58 * 8 + 1), so the hatch
// is cut off mid-period at the right and bottom edges.
constexpr int kHeight = 465;

// The textbook incremental Bresenham, walking from the start: step the minor axis when the error term
// D = 2 (i + 1) dv - du (2 m + 1) is above zero, so that exact ties stay on the start's side.
std::vector<QPoint> IncrementalLine(int x0, int y0, int x1, int y1) {
  // Stays empty for a line of zero length, since du is then 0 and the loop does not run.
  std::vector<QPoint> pixels;
  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const int sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
  // On an exact diagonal x is taken as the major axis, the same choice the huge-line test below
  // makes.
  const bool x_major = dx >= dy;
  // From here on u is the axis that moves on each step and v the one that moves now and then, so
  // one loop serves all eight directions; the push swaps them back for steep lines.
  const int du = x_major ? dx : dy, dv = x_major ? dy : dx;
  int u = x_major ? x0 : y0, v = x_major ? y0 : x0;
  const int su = x_major ? sx : sy, sv = x_major ? sy : sx;
  // This is D for i = 0 and m = 0. From (0, 0) to (4, 2) it starts at 4 - 4 = 0, and the loop
  // yields (0, 0), (1, 0), (2, 1), (3, 1).
  int d = 2 * dv - du;
  // Stops before du, so the end pixel is left out and a line of n major steps paints n pixels.
  for (int i = 0; i < du; ++i) {
    pixels.push_back(x_major ? QPoint(u, v) : QPoint(v, u));
    // Tested after the pixel is stored, because d decides the next pixel's v. A step in v raises m
    // by one and takes 2 du off; the step in u adds 2 dv.
    if (d > 0) {
      v += sv;
      d -= 2 * du;
    }
    d += 2 * dv;
    u += su;
  }
  return pixels;
}

// The distance rule in plain 64-bit arithmetic, for the small capsules of the random tests: pixel (x, y)
// is covered when the point (2x, 2y) lies within r of the segment a b.
bool SmallCapsuleCovers(const Capsule& c, int64_t x, int64_t y) {
  // Capsule ends are kept in doubled coordinates so that half-pixel centres stay whole numbers.
  // The radius is doubled too, which makes it equal to the pen width.
  const int64_t px = 2 * x, py = 2 * y;
  const int64_t dx = c.bx - c.ax, dy = c.by - c.ay, n = dx * dx + dy * dy;
  // t is the projection onto the segment scaled by its length, so 0 marks end a and n marks end b,
  // with no division needed.
  const int64_t vx = px - c.ax, vy = py - c.ay, t = vx * dx + vy * dy;
  // Before a, or when both ends coincide, the nearest point is a itself. The comparison includes
  // equality, so a pixel exactly on the rim is covered.
  if (n == 0 || t <= 0) return vx * vx + vy * vy <= c.r * c.r;
  if (t >= n) return (px - c.bx) * (px - c.bx) + (py - c.by) * (py - c.by) <= c.r * c.r;
  // cross divided by the segment's length is the distance to the line; squaring both sides and
  // multiplying by n avoids the root and the division.
  const int64_t cross = dx * vy - dy * vx;
  return cross * cross <= c.r * c.r * n;
}

// Pixel (left, top) of the larger image becomes (0, 0), so a shape drawn there with that offset
// lines up with one drawn straight onto the surface.
QImage Crop(const QImage& image, int left, int top) { return image.copy(left, top, kWidth, kHeight); }

// Writes the time to the console and also records it as a test property, under a key made from the
// name by SafeName.
void Print(const std::string& what, double ms) {
  std::cout << "[ timing   ] " << what << ": " << ms << " ms\n";
  ::testing::Test::RecordProperty(testing::SafeName(what), std::to_string(ms));
}

// Solid has no pattern, which callers take as "paint each inside pixel". In a pattern, the byte is
// chosen by y & 7 and its high bit is the leftmost pixel, so 0x08 marks column 4 and the 0xFF at
// index 3 is a full row.
TEST(HatchPatternTest, PatternsAreTheWindowsHatches) {
  EXPECT_FALSE(HatchPatternOf(BrushStyle::bsSolid).has_value());
  EXPECT_EQ(*HatchPatternOf(BrushStyle::bsCross),
            (HatchPattern{0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08}));
  EXPECT_EQ(*HatchPatternOf(BrushStyle::bsDiagCross),
            (HatchPattern{0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}));
}

TEST(ThinLineTest, MatchesTheIncrementalAlgorithmFromTheStart) {
  std::mt19937 random(1);
  // Reaches past the left, top and right edges but not past the bottom, as 460 is still inside the
  // height of 465.
  std::uniform_int_distribution<int> coordinate(-60, 460);
  for (int round = 0; round < 600; ++round) {
    const int x0 = coordinate(random), y0 = coordinate(random), x1 = coordinate(random),
              y1 = coordinate(random);
    QImage drawn = WhiteImage(kWidth, kHeight);
    DrawThinLine(drawn, x0, y0, x1, y1, kBlack);
    QImage expected = WhiteImage(kWidth, kHeight);
    for (const QPoint& p : IncrementalLine(x0, y0, x1, y1)) {
      // The reference walk knows no clipping, so its pixels off the surface are dropped here.
      if (expected.rect().contains(p)) expected.setPixel(p, kBlack);
    }
    ASSERT_TRUE(SameImages(drawn, expected, "thin line " + std::to_string(round)))
        << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ")";
  }
}

TEST(ThinLineTest, TiesStayOnTheStartSide) {
  // From (0, 0) to (4, 2) step 1 is at a tie (y 0.5): it stays at y 0; step 3 (y 1.5) stays at 1.
  EXPECT_EQ(ThinLineStep(0, 0, 4, 2, 1).y, 0);
  // Step 2 lies exactly on y 1, with no tie to settle.
  EXPECT_EQ(ThinLineStep(0, 0, 4, 2, 2).y, 1);
  EXPECT_EQ(ThinLineStep(0, 0, 4, 2, 3).y, 1);
  // Reversed, the ties stay on the other start's side.
  EXPECT_EQ(ThinLineStep(4, 2, 0, 0, 1).y, 2);
  // Step 3 from (4, 2) is x 1 at y 0.5 and stays at 1, where the forward line has y 0 at the same
  // x. A line and its reverse may therefore paint different pixels.
  EXPECT_EQ(ThinLineStep(4, 2, 0, 0, 3).y, 1);
}

// Lines with any 32-bit ends that cross the surface: what is drawn equals the steps of the closed formula
// that land on the surface, found column by column (or row by row) without any clipping arithmetic.
TEST(ThinLineTest, ClippedEqualsUnclippedForHugeLines) {
  std::mt19937 random(2);
  std::uniform_int_distribution<int64_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int> inside(-5, 470);
  for (int round = 0; round < 400; ++round) {
    // Through a point near the surface, out to huge distances on both sides.
    const int64_t cx = inside(random), cy = inside(random);
    // The first end is free; the second is its mirror image through (cx, cy), which makes the line
    // pass near the surface however long it is.
    const int64_t ex = any(random), ey = any(random);
    const auto clamp = [](int64_t v) {
      return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    const int32_t x0 = clamp(ex), y0 = clamp(ey);
    // The mirrored end can leave the 32-bit range by at most 941, so clamping bends the line very
    // little.
    const int32_t x1 = clamp(2 * cx - ex), y1 = clamp(2 * cy - ey);
    QImage drawn = WhiteImage(kWidth, kHeight);
    DrawThinLine(drawn, x0, y0, x1, y1, kBlack);
    QImage expected = WhiteImage(kWidth, kHeight);
    // Widened before subtracting: the difference can reach 2^32 - 1, which does not fit 32 bits.
    const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
    const bool x_major = std::abs(dx) >= std::abs(dy);
    const int64_t du = x_major ? std::abs(dx) : std::abs(dy);
    const int64_t su = (x_major ? dx : dy) < 0 ? -1 : 1;
    const int64_t u0 = x_major ? x0 : y0;
    for (int64_t u = 0; u < (x_major ? kWidth : kHeight); ++u) {
      // Turns a column or row back into its step number, as the major axis moves one pixel a step.
      // Going from x 10 down to x 4, column 7 is step (7 - 10) * -1 = 3.
      const int64_t i = (u - u0) * su;
      // Steps before the start or from the end pixel on are not part of the line.
      if (i < 0 || i >= du) continue;
      const LinePixel p = ThinLineStep(x0, y0, x1, y1, i);
      // The major coordinate is on the surface by construction, but the minor one can be anywhere.
      if (p.x >= 0 && p.x < kWidth && p.y >= 0 && p.y < kHeight) {
        expected.setPixel(static_cast<int>(p.x), static_cast<int>(p.y), kBlack);
      }
    }
    ASSERT_TRUE(SameImages(drawn, expected, "huge thin line " + std::to_string(round)))
        << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ")";
  }
}

TEST(WideLineTest, CoversExactlyThePixelsWithinHalfTheWidth) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> coordinate(-40, 440);
  std::uniform_int_distribution<int> width(2, 41);
  for (int round = 0; round < 300; ++round) {
    const int x0 = coordinate(random), y0 = coordinate(random);
    // Some strokes of zero length and some short ones, where the round ends dominate.
    const int x1 = round % 10 == 0 ? x0 : round % 3 == 0 ? x0 + coordinate(random) / 40 : coordinate(random);
    // Uses the same round numbers as x1, so both offsets are zero together on each tenth round.
    // Dividing by 40 truncates to -1 to 11, which gives the short strokes.
    const int y1 = round % 10 == 0 ? y0 : round % 3 == 0 ? y0 + coordinate(random) / 40 : coordinate(random);
    const int w = width(random);
    QImage drawn = WhiteImage(kWidth, kHeight);
    DrawWideLine(drawn, x0, y0, x1, y1, w, kBlack);
    // The capsule comes from StrokeOf, but which pixels it covers is worked out anew by
    // SmallCapsuleCovers.
    const Capsule capsule = StrokeOf(x0, y0, x1, y1, w);
    QImage expected = WhiteImage(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (SmallCapsuleCovers(capsule, x, y)) expected.setPixel(x, y, kBlack);
      }
    }
    ASSERT_TRUE(SameImages(drawn, expected, "wide line " + std::to_string(round)))
        << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ") width " << w;
    // Both given ends must be painted whatever the width's parity; ends off the surface have no
    // pixel to read.
    for (const QPoint end : {QPoint(x0, y0), QPoint(x1, y1)}) {
      if (drawn.rect().contains(end)) {
        ASSERT_EQ(drawn.pixel(end), kBlack) << "an end point";
      }
    }
  }
}

TEST(WideLineTest, ClippedEqualsUnclipped) {
  constexpr int kOffset = 300;
  std::mt19937 random(4);
  std::uniform_int_distribution<int> coordinate(-250, 700);
  std::uniform_int_distribution<int> width(2, 60);
  // Large enough that nothing is clipped: coordinates shift to 50 to 1000, and half the widest pen
  // adds 30, so strokes stay within 20 to 1030 of a 1393 by 1465 image.
  QImage big(kWidth + 2 * kOffset + 400, kHeight + 2 * kOffset + 400, QImage::Format_RGB32);
  for (int round = 0; round < 150; ++round) {
    const int x0 = coordinate(random), y0 = coordinate(random), x1 = coordinate(random),
              y1 = coordinate(random);
    const int w = width(random);
    QImage drawn = WhiteImage(kWidth, kHeight);
    DrawWideLine(drawn, x0, y0, x1, y1, w, kRed);
    // The large image is reused between rounds, so the previous stroke has to be wiped first.
    big.fill(kWhite);
    DrawWideLine(big, x0 + kOffset, y0 + kOffset, x1 + kOffset, y1 + kOffset, w, kRed);
    ASSERT_TRUE(SameImages(drawn, Crop(big, kOffset, kOffset), "clipped wide line " + std::to_string(round)))
        << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ") width " << w;
  }
}

// Capsules of any 32-bit size whose edge crosses the surface: each row's span equals the distance rule
// pixel by pixel.
TEST(WideLineTest, RowSpansFollowTheDistanceRuleForHugeCapsules) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int64_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int64_t> near(-3000, 3000);
  std::uniform_int_distribution<int64_t> slack(-400, 400);
  std::uniform_int_distribution<int64_t> row(0, kHeight - 1);
  int crossing = 0;  // rounds whose sampled rows were partly covered
  for (int round = 0; round < 200; ++round) {
    // Even rounds take ends from the whole 32-bit range, odd ones from within 3000 pixels, where
    // the edge curves or slopes visibly across the surface.
    const bool far = round % 2 == 0;
    const auto end = [&] { return static_cast<int32_t>(far ? any(random) : near(random)); };
    const int32_t x0 = end(), y0 = end(), x1 = end(), y1 = end();
    // A pen that reaches from the segment to about the middle of the surface.
    const long double cx = 196, cy = 232;
    // Floating point, since the squared length can come to about 2^65, beyond 64-bit integers. It
    // need not be exact: it only picks a pen width.
    const long double dx = static_cast<long double>(x1) - x0, dy = static_cast<long double>(y1) - y0;
    const long double length2 = dx * dx + dy * dy;
    // Nearest point of the segment to the surface's middle; a zero-length segment would otherwise
    // divide by zero.
    long double t = length2 == 0 ? 0 : ((cx - x0) * dx + (cy - y0) * dy) / length2;
    t = std::clamp<long double>(t, 0, 1);
    const long double distance = std::hypot(x0 + t * dx - cx, y0 + t * dy - cy);
    // Twice the distance puts the edge at the middle, and the slack moves it by up to 200 pixels
    // either way. Segments too far off for the largest pen are capped and miss the surface.
    const int32_t w = static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(2 * distance) + slack(random), 2, INT32_MAX));
    const Capsule capsule = StrokeOf(x0, y0, x1, y1, w);
    int covered = 0;
    for (int sample = 0; sample < 4; ++sample) {
      const int64_t y = row(random);
      const Span span = CapsuleRow(capsule, y, 0, kWidth - 1);
      for (int64_t x = 0; x < kWidth; ++x) {
        // Emptiness is asked first, so the bounds of an empty span have no say; otherwise both
        // bounds are inclusive.
        const bool in_span = !span.Empty() && x >= span.left && x <= span.right;
        covered += in_span ? 1 : 0;
        // Compares with CapsuleCovers rather than SmallCapsuleCovers, whose 64-bit products would
        // overflow for ends this far apart.
        ASSERT_EQ(in_span, CapsuleCovers(capsule, x, y))
            << "pixel (" << x << ", " << y << ") of (" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1
            << ") width " << w;
      }
    }
    // Counts rounds where some but not all of the 4 * 393 = 1572 sampled pixels were covered.
    crossing += covered > 0 && covered < 4 * kWidth ? 1 : 0;
    // Each filled row is exactly the span the row function gives.
    QImage drawn = WhiteImage(kWidth, kHeight);
    FillCapsule(drawn, capsule, kBlack);
    // Every 29th row keeps the test quick and still takes in both the first row and the last, 16 *
    // 29 = 464.
    for (int y = 0; y < kHeight; y += 29) {
      const Span span = CapsuleRow(capsule, y, 0, kWidth - 1);
      for (int x = 0; x < kWidth; ++x) {
        ASSERT_EQ(drawn.pixel(x, y) == kBlack, !span.Empty() && x >= span.left && x <= span.right)
            << x << ", " << y;
      }
    }
  }
  // Guards the test itself: spans that are all empty or all full would pass without exercising the
  // edge arithmetic.
  EXPECT_GT(crossing, 100) << "the capsules' edges should cross the surface";
}

TEST(WideLineTest, EvenAndOddWidthsCoverThatManyRows) {
  for (int w = 2; w <= 12; ++w) {
    QImage image = WhiteImage(kWidth, kHeight);
    DrawWideLine(image, 100, 200, 300, 200, w, kBlack);
    int rows = 0;
    // Column 200 is far from both round ends, so it shows the stroke's plain thickness. Centred on
    // a pixel, width 2 would reach the doubled distances -2, 0 and 2 and cover three rows; an even
    // stroke passes only if its centre lies half a pixel off.
    for (int y = 0; y < kHeight; ++y) rows += image.pixel(200, y) == kBlack ? 1 : 0;
    EXPECT_EQ(rows, w) << "width " << w;
  }
}

// The rectangle rule written out pixel by pixel: the border pixels (or, with a wide pen, whatever the four
// edge strokes cover) in the pen colour, the inside in the brush.
QImage ReferenceRectangle(int x1, int y1, int x2, int y2, int w, BrushStyle style) {
  QImage image = WhiteImage(kWidth, kHeight);
  // The larger coordinate is exclusive, so corners 10 and 20 give pixels 10 to 19, in whichever
  // order they come.
  const int left = std::min(x1, x2), right = std::max(x1, x2) - 1, top = std::min(y1, y2),
            bottom = std::max(y1, y2) - 1;
  // An empty side paints nothing at all, not even the border of a wide pen.
  if (x1 == x2 || y1 == y2) return image;
  const std::optional<HatchPattern> pattern = HatchPatternOf(style);
  // Even pens are moved half a pixel outwards. With width 2 and left 10, l is 19 and the stroke
  // covers doubled x from 17 to 21, which is columns 9 and 10.
  const int64_t shift = w % 2 == 0 ? 1 : 0;
  const int64_t l = 2 * left - shift, r = 2 * right + shift, t = 2 * top - shift, b = 2 * bottom + shift;
  const Capsule edges[] = {{l, t, r, t, w}, {r, t, r, b, w}, {r, b, l, b, w}, {l, b, l, t, w}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      bool pen = false;
      if (w <= 1) {
        // Widths 0 and 1 both give a border one pixel wide, lying inside the rectangle.
        pen = x >= left && x <= right && y >= top && y <= bottom &&
              (x == left || x == right || y == top || y == bottom);
      } else {
        for (const Capsule& edge : edges) pen = pen || SmallCapsuleCovers(edge, x, y);
      }
      const bool inside = x > left && x < right && y > top && y < bottom;
      // The pen wins where a wide border reaches over the inside. Hatch gaps keep the background,
      // and the hatch counts from the image's origin, not from the rectangle's corner.
      if (pen) {
        image.setPixel(x, y, kBlack);
      } else if (inside && (!pattern || ((*pattern)[static_cast<size_t>(y & 7)] & (0x80 >> (x & 7))))) {
        image.setPixel(x, y, kGreen);
      }
    }
  }
  return image;
}

TEST(RectangleTest, FollowsTheRuleForAnyCornersWidthAndStyle) {
  std::mt19937 random(6);
  std::uniform_int_distribution<int> coordinate(-30, 430);
  std::uniform_int_distribution<int> width(0, 25);
  const BrushStyle styles[] = {BrushStyle::bsSolid, BrushStyle::bsCross, BrushStyle::bsDiagCross};
  for (int round = 0; round < 150; ++round) {
    const int x1 = coordinate(random), y1 = coordinate(random);
    // Forces sides of 0, 1 or 2 pixels: empty, border with no inside, and two borders touching.
    // Round 7 gives x2 = x1 + 1.
    const int x2 = round % 7 == 0 ? x1 + round % 3 : coordinate(random);
    const int y2 = round % 11 == 0 ? y1 + round % 3 : coordinate(random);
    // Even rounds stay on widths 0, 1 and 2, around the change from the thin border to edge
    // strokes.
    const int w = round % 2 == 0 ? round % 3 : width(random);
    const BrushStyle style = styles[round % 3];
    QImage drawn = WhiteImage(kWidth, kHeight);
    DrawRectangle(drawn, x1, y1, x2, y2, w, kBlack, style, kGreen);
    ASSERT_TRUE(
        SameImages(drawn, ReferenceRectangle(x1, y1, x2, y2, w, style), "rectangle " + std::to_string(round)))
        << "(" << x1 << ", " << y1 << ", " << x2 << ", " << y2 << ") width " << w << " style "
        << static_cast<int>(style);
  }
}

TEST(RectangleTest, ClippedEqualsUnclipped) {
  // The 300 of the wide-line test would not do here: it is 37 * 8 + 4 and would shift the hatch by
  // half a period, while 304 is 38 * 8.
  constexpr int kOffset = 304;  // a multiple of the hatch period
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(-250, 700);
  std::uniform_int_distribution<int> width(0, 50);
  const BrushStyle styles[] = {BrushStyle::bsSolid, BrushStyle::bsCross, BrushStyle::bsDiagCross};
  QImage big(kWidth + 2 * kOffset + 400, kHeight + 2 * kOffset + 400, QImage::Format_RGB32);
  for (int round = 0; round < 150; ++round) {
    const int x1 = coordinate(random), y1 = coordinate(random), x2 = coordinate(random),
              y2 = coordinate(random);
    const int w = width(random);
    const BrushStyle style = styles[round % 3];
    QImage drawn = WhiteImage(kWidth, kHeight);
    DrawRectangle(drawn, x1, y1, x2, y2, w, kBlack, style, kGreen);
    big.fill(kWhite);
    DrawRectangle(big, x1 + kOffset, y1 + kOffset, x2 + kOffset, y2 + kOffset, w, kBlack, style, kGreen);
    ASSERT_TRUE(SameImages(drawn, Crop(big, kOffset, kOffset), "clipped rectangle " + std::to_string(round)))
        << "(" << x1 << ", " << y1 << ", " << x2 << ", " << y2 << ") width " << w;
  }
}

TEST(RectangleTest, ReversedCornersDrawLikeOrderedOnes) {
  QImage ordered = WhiteImage(kWidth, kHeight), reversed = WhiteImage(kWidth, kHeight);
  DrawRectangle(ordered, 10, 20, 60, 90, 5, kBlack, BrushStyle::bsCross, kGreen);
  DrawRectangle(reversed, 60, 90, 10, 20, 5, kBlack, BrushStyle::bsCross, kGreen);
  EXPECT_TRUE(SameImages(reversed, ordered, "reversed rectangle"));
}

// Arguments at the ends of the 32-bit range: each finishes at once and paints what the rules say.
struct ExtremeCase {
  // Also becomes the test's suffix through SafeName, so names must stay distinct after that
  // conversion.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*draw)(QImage&);
  std::vector<testing::Area> areas;
};

// Prints a case as its name, so test listings stay readable.
[[maybe_unused]] void PrintTo(const ExtremeCase& c, std::ostream* out) { *out << c.name; }

class ExtremeTest : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P(ExtremeTest, FinishesAtOnceAndPaintsTheRule) {
  const ExtremeCase& c = GetParam();
  QImage image = WhiteImage(kWidth, kHeight);
  // Times the drawing alone, without making the image or checking it.
  const double ms = MillisecondsOf([&] { c.draw(image); });
  Print(c.name, ms);
  // Generous for work bounded by the surface, but out of reach for a loop over the range: 2^32
  // steps at one nanosecond each take over 4 seconds.
  EXPECT_LT(ms, 250.0);
  EXPECT_TRUE(HasAreas(image, c.areas, c.name));
}

const QRect kAll(0, 0, kWidth, kHeight);

// Lengths here go up to 2^32 - 1, so differences do not fit 32 bits. In the steep case the halfway
// point is step 2^31 - 0.5; step 2^31 is the first past it, at row INT32_MIN + 2^31 = 0, so the
// column is 4 from row 0 on.
INSTANTIATE_TEST_SUITE_P(
    Raster, ExtremeTest,
    ::testing::Values(
        ExtremeCase{"thin line across the whole range",
                    [](QImage& i) { DrawThinLine(i, -2000000000, 5, 2000000000, 5, kBlack); },
                    {{QRect(0, 5, kWidth, 1), kBlack},
                     {QRect(0, 0, kWidth, 5), kWhite},
                     {QRect(0, 6, kWidth, kHeight - 6), kWhite}}},
        ExtremeCase{"thin diagonal from corner to corner of the range",
                    [](QImage& i) { DrawThinLine(i, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, kBlack); },
                    {{QRect(0, 0, 1, 1), kBlack},
                     {QRect(392, 392, 1, 1), kBlack},
                     {QRect(1, 0, 1, 1), kWhite},
                     {QRect(0, 393, kWidth, kHeight - 393), kWhite}}},
        // 2^32 - 1 steps down and one to the right: the step to x = 4 falls exactly on row 0.
        ExtremeCase{"steep line whose minor step lands on row 0",
                    [](QImage& i) { DrawThinLine(i, 3, INT32_MIN, 4, INT32_MAX, kBlack); },
                    {{QRect(4, 0, 1, kHeight), kBlack}, {QRect(3, 0, 1, kHeight), kWhite}}},
        ExtremeCase{"wide line across the whole range",
                    [](QImage& i) { DrawWideLine(i, -2000000000, 5, 2000000000, 5, 5, kBlack); },
                    {{QRect(0, 3, kWidth, 5), kBlack},
                     {QRect(0, 0, kWidth, 3), kWhite},
                     {QRect(0, 8, kWidth, kHeight - 8), kWhite}}},
        ExtremeCase{"largest pen width",
                    [](QImage& i) { DrawWideLine(i, 10, 10, 20, 20, INT32_MAX, kBlack); },
                    {{kAll, kBlack}}},
        ExtremeCase{
            "largest pen width on a zero-length line",
            [](QImage& i) { DrawWideLine(i, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MAX, kBlack); },
            // The dot's radius reaches (2^31 - 1) / 2 from the far corner: never the surface.
            {{kAll, kWhite}}},
        ExtremeCase{
            "largest pen width between the range's corners",
            [](QImage& i) { DrawWideLine(i, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, kBlack); },
            {{kAll, kBlack}}},
        ExtremeCase{"rectangle of the whole range",
                    [](QImage& i) {
                      // The border lies at the ends of the range, far from the surface, so the
                      // brush alone shows.
                      DrawRectangle(i, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1, kBlack,
                                    BrushStyle::bsSolid, kGreen);
                    },
                    {{kAll, kGreen}}},
        ExtremeCase{"reversed rectangle of the whole range",
                    [](QImage& i) {
                      // Must match the case above, as the corners are put in order before anything
                      // is painted.
                      DrawRectangle(i, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, 1, kBlack,
                                    BrushStyle::bsSolid, kGreen);
                    },
                    {{kAll, kGreen}}},
        ExtremeCase{"rectangle of the whole range with the largest pen",
                    [](QImage& i) {
                      DrawRectangle(i, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, kBlack,
                                    BrushStyle::bsSolid, kGreen);
                    },
                    // The band reaches (2^31 - 1) / 2 inwards from the range's edges: not the surface.
                    {{kAll, kGreen}}},
        ExtremeCase{"small rectangle with the largest pen",
                    [](QImage& i) {
                      // A radius of about 2^30 around each edge swallows the surface, the
                      // rectangle's own inside included.
                      DrawRectangle(i, 10, 10, 20, 20, INT32_MAX, kBlack, BrushStyle::bsSolid, kGreen);
                    },
                    {{kAll, kBlack}}},
        ExtremeCase{"cross-hatched rectangle of the whole range",
                    [](QImage& i) {
                      // Lines fall where x & 7 is 4 and y & 7 is 3: 388 = 48 * 8 + 4 and 459 = 57
                      // * 8 + 3. The two white areas are gaps between them.
                      DrawRectangle(i, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1, kBlack,
                                    BrushStyle::bsCross, kGreen);
                    },
                    {{QRect(4, 0, 1, kHeight), kGreen},
                     {QRect(388, 0, 1, kHeight), kGreen},
                     {QRect(0, 3, kWidth, 1), kGreen},
                     {QRect(0, 459, kWidth, 1), kGreen},
                     {QRect(0, 0, 4, 3), kWhite},
                     {QRect(5, 4, 7, 7), kWhite}}}),
    [](const ::testing::TestParamInfo<ExtremeCase>& row) { return testing::SafeName(row.param.name); });

}  // namespace
}  // namespace quelvo::raster
