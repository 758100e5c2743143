// SPDX-License-Identifier: GPL-3.0-or-later
#include "stage/Stage.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <climits>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lesson/Errors.h"
#include "stage/PanelLayout.h"
#include "stage/Raster.h"
#include "stage/StageAreas.h"
#include "tests/stage_test_support.h"

namespace quelvo {
namespace {

using testing::Area;
using testing::Count;
using testing::HasAreas;
using testing::HasCounts;
using testing::kBlack;
using testing::kBlue;
using testing::kGreen;
using testing::kRed;
using testing::kScriptBlue;
using testing::kScriptGreen;
using testing::kScriptRed;
using testing::kWhite;

// The same rectangle serves as an area inside the backing image and as a region in the marks that
// TakeMarkedRegion returns. The two agree as long as the surface's top left corner is (0, 0).
const QRect kAll = kSurfaceRect;

// A colour table whose window-text, window and button-face colours differ from every plain test colour.
SystemColourTable TestColours() {
  SystemColourTable colours = FixedSystemColours();
  // The three channels differ, so an exchange of red and blue on the way from the table to the
  // surface would show.
  colours[static_cast<size_t>(SystemColour::WindowText)] = qRgb(1, 2, 3);
  colours[static_cast<size_t>(SystemColour::Window)] = qRgb(250, 251, 252);
  colours[static_cast<size_t>(SystemColour::BtnFace)] = qRgb(15, 15, 15);
  return colours;
}

// One row: a short sequence of stage operations and what the surface must show afterwards.
struct PixelCase {
  const char* name;
  // Gets a stage on which nothing has been done yet, so a row that sets no pen or brush relies on
  // the starting state: a black pen of width 1 and a solid white brush.
  std::function<void(Stage&)> draw;
  std::vector<Area> areas;
  // Empty unless a row gives it. A count is the stronger check: it also catches stray pixels
  // outside the areas that the row lists.
  std::vector<Count> counts = {};
};

// Prints a case as its name, so test listings stay readable.
[[maybe_unused]] void PrintTo(const PixelCase& c, std::ostream* out) { *out << c.name; }

class StagePixelTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(StagePixelTest, LeavesThePixels) {
  const PixelCase& c = GetParam();
  Stage stage(TestColours());
  c.draw(stage);
  // This has to stop the test, since BackingImage() is null until a surface operation has run and
  // the next line dereferences it.
  ASSERT_TRUE(stage.HasBackingImage());
  const QImage& image = *stage.BackingImage();
  EXPECT_TRUE(HasAreas(image, c.areas, c.name));
  EXPECT_TRUE(HasCounts(image, c.counts, c.name));
}

// Sets the whole pen before moving, so a row doesn't depend on an earlier pen, except that a
// negative width would leave the old one in force. The pen settings outlast the call, which later
// rectangles in the same row pick up for their outline.
void Line(Stage& s, int x0, int y0, int x1, int y1, int width, Colour colour) {
  s.SetPenColor(colour);
  s.SetPenWidth(width);
  s.MoveTo(x0, y0);
  s.LineTo(x1, y1);
}

// Sets the brush but not the pen, so the outline is drawn with whatever pen is current. The right
// and bottom edges lie far beyond the 393 x 465 surface, but the left and top ones run along -5,
// near enough for a wide pen to reach in.
void Clear(Stage& s) {
  s.SetBrushStyle(BrushStyle::bsSolid);
  s.SetBrushColor(clWhite);
  s.Rectangle(-5, -5, 500, 500);
}

// The "Clear" rectangle with a black pen of the given width over a black surface.
void ClearWithPen(Stage& s, int width) {
  // The black ground goes down with the default pen, before the width under test is set. Width 10
  // at -5 covers -10 to -1 and misses the surface; width 11 covers -10 to 0 and blackens row and
  // column 0; width 20 covers -15 to 4, hence the band of 5.
  s.SetBrushColor(clBlack);
  s.Rectangle(-10, -10, 600, 600);
  s.SetPenColor(clBlack);
  s.SetPenWidth(width);
  Clear(s);
}

// Must stay equal to the WindowText entry that TestColours() sets, because rows and tests compare
// resolved colours with it.
const QRgb kWindowText = qRgb(1, 2, 3);

// GoogleTest takes only letters, digits and underscores in a parameter name and wants each name
// once, so the row names go through SafeName. Two row names must therefore still differ after that
// conversion.
INSTANTIATE_TEST_SUITE_P(
    Stage, StagePixelTest,
    ::testing::Values(
        PixelCase{"setting the pen colour alone whitens the surface", [](Stage& s) { s.SetPenColor(kScriptRed); },
                  {{kAll, kWhite}}},
        PixelCase{"rectangle 10 10 20 20 with a one-pixel pen and a solid brush",
                  [](Stage& s) {
                    s.SetBrushColor(kScriptGreen);
                    // The right and bottom coordinates are left out, so the rectangle covers 10 to
                    // 19 each way. Its outline has 4 * 10 - 4 = 36 pixels and the inside 8 * 8 =
                    // 64, which are the two counts.
                    s.Rectangle(10, 10, 20, 20);
                  },
                  {{QRect(10, 10, 10, 1), kBlack},
                   {QRect(10, 19, 10, 1), kBlack},
                   {QRect(10, 10, 1, 10), kBlack},
                   {QRect(19, 10, 1, 10), kBlack},
                   {QRect(11, 11, 8, 8), kGreen},
                   {QRect(20, 0, 1, 30), kWhite},
                   {QRect(0, 20, 30, 1), kWhite}},
                  {{kAll, kBlack, 36}, {kAll, kGreen, 64}}},
        PixelCase{"a line leaves out its end pixel", [](Stage& s) { Line(s, 0, 0, 10, 0, 1, clBlack); },
                  {{QRect(0, 0, 10, 1), kBlack}, {QRect(10, 0, 1, 1), kWhite}},
                  {{kAll, kBlack, 10}}},
        PixelCase{"a diagonal line leaves out its end pixel", [](Stage& s) { Line(s, 0, 0, 10, 10, 1, clBlack); },
                  {{QRect(0, 0, 1, 1), kBlack}, {QRect(9, 9, 1, 1), kBlack}, {QRect(10, 10, 1, 1), kWhite}},
                  {{kAll, kBlack, 10}, {QRect(0, 0, 10, 10), kBlack, 10}}},
        PixelCase{"a vertical line drawn upwards leaves out its end pixel",
                  [](Stage& s) { Line(s, 5, 20, 5, 10, 1, clBlack); },
                  {{QRect(5, 11, 1, 10), kBlack}, {QRect(5, 10, 1, 1), kWhite}},
                  {{kAll, kBlack, 10}}},
        PixelCase{"a line to its own start draws nothing", [](Stage& s) { Line(s, 5, 5, 5, 5, 1, clBlack); },
                  {{kAll, kWhite}}},
        PixelCase{"width 0 draws like width 1", [](Stage& s) { Line(s, 0, 0, 10, 0, 0, clBlack); },
                  {{QRect(0, 0, 10, 1), kBlack}},
                  {{kAll, kBlack, 10}}},
        // Width 0 is a width of its own, not "leave it": after a wide pen it must narrow the line again.
        PixelCase{"width 0 after a wide pen draws one pixel wide",
                  [](Stage& s) {
                    s.SetPenWidth(5);
                    // A 5-pixel pen would cover rows 48 to 52. Rows 48, 49, 51 and 52 must
                    // therefore be white, which shows that the 0 took the place of the 5.
                    Line(s, 0, 50, 10, 50, 0, clBlack);
                  },
                  {{QRect(0, 50, 10, 1), kBlack}, {QRect(0, 48, 12, 2), kWhite}, {QRect(0, 51, 12, 2), kWhite}},
                  {{kAll, kBlack, 10}}},
        PixelCase{"a negative width leaves the width as it was",
                  [](Stage& s) {
                    s.SetPenWidth(5);
                    s.SetPenWidth(-3);
                    // MoveTo and LineTo are called directly because Line() would set a width again
                    // and hide what the -3 did.
                    s.MoveTo(20, 20);
                    // Rows 19 to 21 run from x 18 to 42, 25 pixels each, and rows 18 and 22 from
                    // 19 to 41, 23 each: 3 * 25 + 2 * 23 = 121. Unlike a one-pixel line, a wide
                    // one includes its end point.
                    s.LineTo(40, 20);
                  },
                  {{QRect(20, 18, 21, 5), kBlack}},
                  {{kAll, kBlack, 121}}},
        // Round ends: a half disc of diameter 5 about each end, so the row through the ends reaches 2 further.
        PixelCase{"a 5-pixel line covers both ends with round ends",
                  [](Stage& s) { Line(s, 20, 20, 40, 20, 5, kScriptRed); },
                  {{QRect(20, 18, 21, 5), kRed},
                   {QRect(18, 20, 25, 1), kRed},
                   {QRect(17, 20, 1, 1), kWhite},
                   {QRect(43, 20, 1, 1), kWhite},
                   {QRect(18, 18, 1, 1), kWhite},
                   {QRect(42, 22, 1, 1), kWhite},
                   {QRect(19, 18, 1, 1), kRed},
                   {QRect(20, 17, 21, 1), kWhite},
                   {QRect(20, 23, 21, 1), kWhite}},
                  {{kAll, kRed, 121}}},
        PixelCase{"a wide diagonal line covers both end points",
                  [](Stage& s) { Line(s, 50, 50, 80, 71, 7, kScriptBlue); },
                  {{QRect(50, 50, 1, 1), kBlue}, {QRect(80, 71, 1, 1), kBlue}, {QRect(47, 50, 1, 1), kBlue},
                   {QRect(83, 71, 1, 1), kBlue}, {QRect(46, 50, 1, 1), kWhite}, {QRect(84, 71, 1, 1), kWhite}}},
        PixelCase{"an even width lies on the pixel corners, 4 rows for width 4",
                  [](Stage& s) { Line(s, 10, 100, 30, 100, 4, clBlack); },
                  {{QRect(10, 98, 21, 4), kBlack}, {QRect(10, 97, 21, 1), kWhite}, {QRect(10, 102, 21, 1), kWhite}}},
        PixelCase{"a zero-length wide line is a round dot",
                  [](Stage& s) { Line(s, 100, 100, 100, 100, 5, clBlack); },
                  {{QRect(98, 99, 5, 3), kBlack}, {QRect(99, 98, 3, 5), kBlack}},
                  {{kAll, kBlack, 21}}},
        PixelCase{"a cross hatch lies on column 4 and row 3 of the surface's 8-pixel grid",
                  [](Stage& s) {
                    s.SetBrushStyle(BrushStyle::bsCross);
                    s.SetBrushColor(kScriptGreen);
                    // A white outline keeps the edge out of the green count. It takes up rows and
                    // columns 0 and 40, which leaves 1 to 39 for the hatch, so each hatch line is
                    // 39 pixels long.
                    s.SetPenColor(clWhite);
                    s.Rectangle(0, 0, 41, 41);
                  },
                  {{QRect(4, 1, 1, 39), kGreen},
                   {QRect(12, 1, 1, 39), kGreen},
                   {QRect(1, 3, 39, 1), kGreen},
                   {QRect(1, 11, 39, 1), kGreen},
                   {QRect(5, 4, 7, 7), kWhite},
                   {QRect(1, 1, 3, 2), kWhite}},
                  // 5 columns (4 .. 36) and 5 rows (3 .. 35) of 39 pixels, 25 crossings.
                  {{kAll, kGreen, 5 * 39 + 5 * 39 - 25}}},
        PixelCase{"a diagonal cross hatch lies on x == y and x == 7 - y modulo 8",
                  [](Stage& s) {
                    s.SetBrushStyle(BrushStyle::bsDiagCross);
                    s.SetBrushColor(kScriptGreen);
                    s.SetPenColor(clWhite);
                    // Worked for two of the pixels below: (103, 104) is 7 and 0 modulo 8, so x ==
                    // 7 - y holds; (107, 107) is 3 and 3, so x == y holds, and its neighbour 108
                    // is 4, which is 7 - 3.
                    s.Rectangle(100, 100, 141, 141);
                  },
                  {{QRect(103, 104, 1, 1), kGreen},
                   {QRect(104, 104, 1, 1), kGreen},
                   {QRect(111, 104, 1, 1), kGreen},
                   {QRect(107, 107, 2, 1), kGreen},
                   {QRect(105, 104, 6, 1), kWhite},
                   {QRect(109, 107, 6, 1), kWhite}}},
        PixelCase{"a line's width and colour stay for the outline of a later rectangle",
                  [](Stage& s) {
                    Line(s, 300, 300, 310, 300, 1, kScriptRed);
                    // Text drawn between the line and the rectangle must not disturb the pen: the
                    // outline still has to come out red and one pixel wide.
                    s.TextOut(0, 400, "x");
                    s.SetBrushColor(kScriptGreen);
                    s.Rectangle(200, 200, 210, 210);
                  },
                  {{QRect(200, 200, 10, 1), kRed}, {QRect(201, 201, 8, 8), kGreen}}},
        PixelCase{"a system pen colour is looked up in the table",
                  [](Stage& s) { Line(s, 0, 0, 10, 0, 1, clWindowText); },
                  {{QRect(0, 0, 10, 1), kWindowText}}},
        PixelCase{"a system brush colour is looked up in the table",
                  [](Stage& s) {
                    s.SetBrushColor(clBtnFace);
                    s.Rectangle(0, 0, 10, 10);
                  },
                  {{QRect(1, 1, 8, 8), qRgb(15, 15, 15)}}},
        PixelCase{"a system colour is looked up when it is taken into use",
                  [](Stage& s) {
                    s.SetPenColor(clWindowText);
                    SystemColourTable changed = TestColours();
                    changed[8] = qRgb(9, 9, 9);
                    // The table changes after the pen colour was set and before the line is drawn,
                    // and the line must show the new entry. The pen thus has to keep the colour as
                    // given and look it up when drawing. Line() would set the colour again after
                    // the change and prove nothing.
                    s.SetSystemColours(changed);
                    s.MoveTo(0, 0);
                    s.LineTo(10, 0);
                  },
                  {{QRect(0, 0, 10, 1), qRgb(9, 9, 9)}}},
        PixelCase{"a system colour index beyond the table is black",
                  [](Stage& s) { Line(s, 0, 0, 10, 0, 1, static_cast<Colour>(0x800000FFu)); },
                  {{QRect(0, 0, 10, 1), kBlack}}},
        PixelCase{"a top byte from 1 to 0x7F is ignored",
                  [](Stage& s) { Line(s, 0, 0, 10, 0, 1, 0x7F0000FF); },
                  {{QRect(0, 0, 10, 1), kRed}}},
        PixelCase{"a hatch over earlier drawing leaves it between the hatch lines",
                  [](Stage& s) {
                    s.SetBrushColor(kScriptRed);
                    s.Rectangle(0, 0, 100, 100);
                    s.SetBrushStyle(BrushStyle::bsCross);
                    s.SetBrushColor(kScriptGreen);
                    // The inside starts at 21. The first hatch column is 28 (28 modulo 8 is 4) and
                    // the first hatch row is 27 (27 modulo 8 is 3), so x 21 to 27 and y 21 to 26
                    // must keep the red drawn before.
                    s.Rectangle(20, 20, 60, 60);
                  },
                  {{QRect(21, 21, 7, 6), kRed}, {QRect(28, 21, 1, 38), kGreen}, {QRect(21, 27, 38, 1), kGreen}}},
        PixelCase{"Clear with the default pen whitens everything",
                  [](Stage& s) { ClearWithPen(s, 1); }, {{kAll, kWhite}}},
        PixelCase{"Clear with a 10-pixel pen still whitens everything",
                  [](Stage& s) { ClearWithPen(s, 10); }, {{kAll, kWhite}}},
        PixelCase{"Clear with an 11-pixel pen leaves one column and row",
                  [](Stage& s) { ClearWithPen(s, 11); },
                  {{QRect(0, 0, 393, 1), kBlack}, {QRect(0, 0, 1, 465), kBlack}, {QRect(1, 1, 392, 464), kWhite}}},
        PixelCase{"Clear with a 12-pixel pen leaves one column and row",
                  [](Stage& s) { ClearWithPen(s, 12); },
                  {{QRect(0, 0, 393, 1), kBlack}, {QRect(0, 0, 1, 465), kBlack}, {QRect(1, 1, 392, 464), kWhite}}},
        PixelCase{"Clear with a 20-pixel pen leaves a band of 5",
                  [](Stage& s) { ClearWithPen(s, 20); },
                  {{QRect(0, 0, 393, 5), kBlack}, {QRect(0, 0, 5, 465), kBlack}, {QRect(5, 5, 388, 460), kWhite}}},
        PixelCase{"a line over the whole integer range",
                  [](Stage& s) { Line(s, -2000000000, 5, 2000000000, 5, 1, clBlack); },
                  {{QRect(0, 5, 393, 1), kBlack}},
                  {{kAll, kBlack, 393}}},
        PixelCase{"a rectangle of the whole integer range",
                  [](Stage& s) {
                    s.SetBrushColor(kScriptGreen);
                    // The width of this rectangle, INT32_MAX - INT32_MIN, doesn't fit in 32 bits,
                    // so the size can't be worked out in int32_t. The outline lies far outside and
                    // the whole surface must take the brush colour.
                    s.Rectangle(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
                  },
                  {{kAll, kGreen}}},
        PixelCase{"the largest pen width",
                  [](Stage& s) { Line(s, 0, 0, 1, 1, INT32_MAX, kScriptBlue); }, {{kAll, kBlue}}}),
    [](const ::testing::TestParamInfo<PixelCase>& row) { return testing::SafeName(row.param.name); });

// Hatches of neighbouring and overlapping rectangles line up: every hatched pixel is where the surface's
// own grid puts it, whatever rectangle painted it.
TEST(StageHatchTest, NeighbouringRectanglesShareThePhase) {
  for (const BrushStyle style : {BrushStyle::bsCross, BrushStyle::bsDiagCross}) {
    Stage stage;
    // The white outlines differ from the hatch colour, so where rectangles overlap an edge can't
    // pass for a hatch line.
    stage.SetPenColor(clWhite);
    stage.SetBrushStyle(style);
    stage.SetBrushColor(kScriptGreen);
    // The left edges 3, 49 and 20 are 3, 1 and 4 modulo 8. A hatch counted from each rectangle's
    // own corner would be out of step between them, while one counted from the surface's corner
    // lines up.
    stage.Rectangle(3, 5, 50, 61);
    stage.Rectangle(49, 5, 97, 61);
    stage.Rectangle(20, 60, 77, 121);
    const raster::HatchPattern pattern = *raster::HatchPatternOf(style);
    const QImage& image = *stage.BackingImage();
    for (int y = 0; y < 130; ++y) {
      for (int x = 0; x < 100; ++x) {
        // Leaves out the outlines, and the last row and column inside each rectangle too: the
        // first one fills x 4 to 48, and 4 to 47 are compared.
        const bool inside = (x > 3 && x < 48 && y > 5 && y < 59) || (x > 49 && x < 95 && y > 5 && y < 59) ||
                            (x > 20 && x < 75 && y > 60 && y < 119);
        // The pattern has one byte for each of 8 rows, with the leftmost pixel in the top bit. For
        // x = 12 the column is 12 & 7 = 4 and the mask 0x80 >> 4 = 0x08.
        const bool hatch = (pattern[static_cast<size_t>(y & 7)] & (0x80 >> (x & 7))) != 0;
        if (inside) {
          ASSERT_EQ(image.pixel(x, y), hatch ? kGreen : kWhite) << x << ", " << y;
        }
      }
    }
  }
}

TEST(StageHatchTest, HatchOverEarlierDrawingKeepsItBetweenTheLines) {
  Stage stage;
  for (int y = 0; y < 200; y += 3) {
    // The mask keeps the top byte zero, so no value can be taken for a system colour. The product
    // stays within int: the largest is 198 * 1234567, about 244 million.
    stage.SetPenColor(y * 1234567 & 0xFFFFFF);
    stage.MoveTo(0, y);
    stage.LineTo(200, y + 50);
  }
  // A deep copy, so that the rectangle drawn next can't change the picture it is compared with.
  const QImage before = stage.BackingImage()->copy();
  stage.SetBrushStyle(BrushStyle::bsDiagCross);
  stage.SetBrushColor(kScriptGreen);
  stage.Rectangle(10, 10, 190, 190);
  const raster::HatchPattern pattern = *raster::HatchPatternOf(BrushStyle::bsDiagCross);
  const QImage& after = *stage.BackingImage();
  // The rectangle covers 10 to 189 and its one-pixel outline takes the first and the last of
  // these, so 11 to 188 is the part that the brush alone painted.
  for (int y = 11; y < 189; ++y) {
    for (int x = 11; x < 189; ++x) {
      const bool hatch = (pattern[static_cast<size_t>(y & 7)] & (0x80 >> (x & 7))) != 0;
      ASSERT_EQ(after.pixel(x, y), hatch ? kGreen : before.pixel(x, y)) << x << ", " << y;
    }
  }
}

TEST(StageTest, StartsWithABlackPenAWhiteSolidBrushAndTheWelcomeText) {
  Stage stage;
  // The backing image is made by the first surface operation and not by the constructor. Code that
  // reads BackingImage() on an untouched stage must expect null.
  EXPECT_FALSE(stage.HasBackingImage());
  EXPECT_EQ(stage.BackingImage(), nullptr);
  EXPECT_EQ(stage.PenColor(), clBlack);
  EXPECT_EQ(stage.PenWidth(), 1);
  EXPECT_EQ(stage.CurrentBrushStyle(), BrushStyle::bsSolid);
  EXPECT_EQ(stage.BrushColor(), clWhite);
  EXPECT_EQ(stage.PenPosition(), QPoint(0, 0));
  EXPECT_EQ(stage.PanelFontSize(), 8);
  EXPECT_EQ(stage.PanelText(), WelcomeText());
  EXPECT_TRUE(stage.TakeMarkedRegion().isEmpty());
  EXPECT_FALSE(stage.TakePanelChanged());
}

TEST(StageTest, WelcomeTextIsFourLinesInWindows1251) {
  // The bytes are written as escapes so that the test doesn't depend on the encoding of this
  // source file. Each sentence is followed by two CR LF pairs, which gives a text line, an empty
  // line, a text line and an empty line.
  const std::string expected =
      "\xC2\xE0\xF1 \xEF\xF0\xE8\xE2\xE5\xF2\xF1\xF2\xE2\xF3\xE5\xF2 \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE0 "
      "\"Quelvo\"\r\n\r\n"
      "\xC4\xEB\xFF \xED\xE0\xF7\xE0\xEB\xE0 \xF0\xE0\xE1\xEE\xF2\xFB \xED\xE0\xE6\xEC\xE8\xF2\xE5 "
      "\xEA\xEB\xE0\xE2\xE8\xF8\xF3 \"\xC2\xEF\xF0\xE0\xE2\xEE\".\r\n\r\n";
  EXPECT_EQ(WelcomeText(), expected);
}

// Each surface operation alone creates the white backing image and marks the whole surface.
TEST(StageTest, EverySurfaceOperationCreatesTheBackingImage) {
  // The arguments are chosen to leave no mark of their own: an empty rectangle and an empty text
  // beyond the surface, a line to its own start, a negative width. An all-white surface then shows
  // that creating it is the sole effect.
  const std::vector<std::pair<const char*, std::function<void(Stage&)>>> operations = {
      {"Pen.Color", [](Stage& s) { s.SetPenColor(kScriptRed); }},
      {"Pen.Width", [](Stage& s) { s.SetPenWidth(-3); }},
      {"Brush.Style", [](Stage& s) { s.SetBrushStyle(BrushStyle::bsCross); }},
      {"Brush.Color", [](Stage& s) { s.SetBrushColor(kScriptRed); }},
      {"MoveTo", [](Stage& s) { s.MoveTo(-100, -100); }},
      {"LineTo", [](Stage& s) { s.LineTo(0, 0); }},
      {"Rectangle", [](Stage& s) { s.Rectangle(1000, 1000, 1000, 1000); }},
      {"TextOut", [](Stage& s) { s.TextOut(5000, 5000, ""); }},
  };
  for (const auto& [name, operation] : operations) {
    // Each operation needs a stage of its own, since the first one would create the image for all
    // that follow.
    Stage stage;
    operation(stage);
    ASSERT_TRUE(stage.HasBackingImage()) << name;
    EXPECT_EQ(stage.BackingImage()->size(), QSize(393, 465)) << name;
    EXPECT_TRUE(HasAreas(*stage.BackingImage(), {{kAll, kWhite}}, name)) << name;
    EXPECT_EQ(stage.TakeMarkedRegion(), QRegion(kSurfaceRect)) << name;
  }
}

TEST(StageTest, DrawingMarksWhatItChangedAndSettingTheStateNothing) {
  Stage stage;
  stage.SetPenColor(kScriptRed);
  const QImage* image = stage.BackingImage();
  // Taking the region also empties it, so the check after the state calls sees just what those
  // calls marked.
  EXPECT_EQ(stage.TakeMarkedRegion(), QRegion(kSurfaceRect)) << "a new surface is shown whole";
  stage.SetPenColor(kScriptGreen);
  stage.SetPenWidth(3);
  stage.SetBrushStyle(BrushStyle::bsDiagCross);
  stage.SetBrushColor(kScriptBlue);
  stage.MoveTo(10, 10);
  EXPECT_TRUE(stage.TakeMarkedRegion().isEmpty());
  // The rows run in order on one stage and share its 3-pixel pen. The line starts at (10, 10),
  // where that pen reaches to 11, so 0 to 12 holds it. The rectangle ends at -6 and its outline at
  // -5, so it marks nothing.
  const struct {
    const char* name;
    std::function<void()> draw;
    QRect within;  // the marked part lies inside
  } draws[] = {
      {"a line off the surface's corner", [&] { stage.LineTo(-50, -50); }, QRect(0, 0, 13, 13)},
      {"a rectangle wholly off the surface", [&] { stage.Rectangle(-9, -9, -5, -5); }, QRect()},
      {"one letter", [&] { stage.TextOut(100, 100, "a"); }, QRect(50, 50, 100, 100)},
  };
  for (const auto& [name, draw, within] : draws) {
    draw();
    const QRegion marked = stage.TakeMarkedRegion();
    // A null rectangle stands for "nothing marked". The other rows also demand that something was
    // marked: an empty region has a null bounding rectangle, and QRect::contains answers false for
    // that.
    EXPECT_TRUE(within.isNull() ? marked.isEmpty() : within.contains(marked.boundingRect()))
        << name << ": " << marked.boundingRect().x() << "," << marked.boundingRect().y() << " "
        << marked.boundingRect().width() << "x" << marked.boundingRect().height();
  }
  EXPECT_EQ(stage.BackingImage(), image) << "the backing image is never replaced";
}

// A step repaints only what it marked, so every pixel a drawing changes must lie in the marked part, for
// any pen, brush, place and text, on the surface or beyond it.
TEST(StageTest, TheMarkedPartHoldsEveryPixelADrawingChanged) {
  // With a fixed seed, and a generator whose sequence the C++ standard lays down, every run draws
  // the same numbers, so a failing round can be repeated.
  std::mt19937 random(11);
  const auto coordinate = [&random] {
    switch (random() % 16) {
      case 0: return std::numeric_limits<int32_t>::min();
      case 1: return std::numeric_limits<int32_t>::max();
      // Gives -70 to 529, which reaches past all four sides of the surface. The cast comes before
      // the subtraction because random() is unsigned and could not go below zero.
      default: return static_cast<int32_t>(random() % 600) - 70;
    }
  };
  const int32_t pen_widths[] = {0, 1, 2, 3, 4, 7, 8, 15, 40};
  const BrushStyle brushes[] = {BrushStyle::bsSolid, BrushStyle::bsCross, BrushStyle::bsDiagCross};
  Stage stage;
  stage.TakeMarkedRegion();
  int partial = 0;
  constexpr int kRounds = 1500;
  for (int round = 0; round < kRounds; ++round) {
    // The four state calls come before the copy because the first of them creates the backing
    // image, and until then there is nothing to copy. That creation marks the whole surface, so
    // round 0 can't count as partial.
    stage.SetPenWidth(pen_widths[random() % std::size(pen_widths)]);
    stage.SetPenColor(static_cast<Colour>(random() & 0xFFFFFF));
    stage.SetBrushStyle(brushes[random() % std::size(brushes)]);
    stage.SetBrushColor(static_cast<Colour>(random() & 0xFFFFFF));
    const QImage before = stage.BackingImage()->copy();
    std::string what;
    switch (random() % 3) {
      case 0: {
        // Separate declarations are evaluated from left to right, which keeps the random sequence
        // fixed. Calls placed directly among function arguments would have no set order.
        const int32_t x = coordinate(), y = coordinate();
        what = "LineTo " + std::to_string(x) + " " + std::to_string(y);
        // The line starts where earlier rounds left the pen, so the start can be as extreme as the
        // end.
        stage.LineTo(x, y);
        break;
      }
      case 1: {
        const int32_t x1 = coordinate(), y1 = coordinate(), x2 = coordinate(), y2 = coordinate();
        what = "Rectangle " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
               std::to_string(y2);
        stage.Rectangle(x1, y1, x2, y2);
        break;
      }
      default: {
        std::string text(random() % 12, ' ');
        // About one byte in seven is a tab and the rest run from 0x20 to 0xFF, so the text holds
        // no NUL and many bytes above 0x7F. The length is 0 to 11, which includes empty texts.
        for (char& c : text) c = static_cast<char>(random() % 7 == 0 ? '\t' : 0x20 + random() % 0xE0);
        const int32_t x = coordinate(), y = coordinate();
        what = "TextOut " + std::to_string(x) + " " + std::to_string(y) + " of " + std::to_string(text.size());
        stage.TextOut(x, y, text);
        break;
      }
    }
    const QRegion marked = stage.TakeMarkedRegion();
    ASSERT_TRUE(QRegion(kSurfaceRect).contains(marked.boundingRect()) || marked.isEmpty()) << what;
    const QImage& after = *stage.BackingImage();
    for (int y = 0; y < after.height(); ++y) {
      const auto* now = reinterpret_cast<const QRgb*>(after.constScanLine(y));
      const auto* was = reinterpret_cast<const QRgb*>(before.constScanLine(y));
      // Skips rows that didn't change, which keeps 1500 rounds over 465 rows each affordable.
      if (std::equal(now, now + after.width(), was)) continue;
      for (int x = 0; x < after.width(); ++x) {
        if (now[x] != was[x]) {
          // The marked region is in the window's coordinates and x, y are in the image's, so the
          // surface's corner has to be added.
          ASSERT_TRUE(marked.contains(kSurfaceRect.topLeft() + QPoint(x, y)))
              << what << ": (" << x << ", " << y << ") changed outside the marked part";
        }
      }
    }
    partial += marked != QRegion(kSurfaceRect) ? 1 : 0;
  }
  // Marking the whole surface each time would pass every check in the loop. This one demands that
  // more than 750 of the 1500 rounds mark less.
  EXPECT_GT(partial, kRounds / 2) << "most drawings mark less than the whole surface";
}

TEST(StageTest, DrawingStateCarriesOver) {
  Stage stage;
  stage.SetPenWidth(7);
  stage.SetPenWidth(-1);
  EXPECT_EQ(stage.PenWidth(), 7);
  stage.MoveTo(3, 4);
  stage.LineTo(30, 40);
  EXPECT_EQ(stage.PenPosition(), QPoint(30, 40));
  stage.Rectangle(0, 0, 5, 5);
  EXPECT_EQ(stage.PenPosition(), QPoint(30, 40)) << "Rectangle neither uses nor moves the position";
  // The position is kept exactly as given, without being cut to the surface, so a later line
  // starts from the true point.
  stage.LineTo(INT32_MIN, INT32_MAX);
  EXPECT_EQ(stage.PenPosition(), QPoint(INT32_MIN, INT32_MAX));
}

TEST(StageTest, ResolvesColours) {
  // Colour holds red in its low byte and blue in its third, the reverse of QRgb, so 0x0000FF must
  // resolve to red and 0xFF0000 to blue.
  const Stage stage(TestColours());
  EXPECT_EQ(stage.Resolve(0x0000FF), kRed);
  EXPECT_EQ(stage.Resolve(0x00FF00), kGreen);
  EXPECT_EQ(stage.Resolve(0xFF0000), kBlue);
  EXPECT_EQ(stage.Resolve(0x01FF0000), kBlue);
  EXPECT_EQ(stage.Resolve(clWindowText), kWindowText);
  EXPECT_EQ(stage.Resolve(clWindow), qRgb(250, 251, 252));
  // The top bit makes it a system colour and the low byte 0x08 picks entry 8, WindowText. The
  // 0xFFFF in the middle must not count.
  EXPECT_EQ(stage.Resolve(static_cast<Colour>(0xFFFFFF08u)), kWindowText) << "only the low byte counts";
  EXPECT_EQ(stage.Resolve(static_cast<Colour>(0x80000020u)), kBlack) << "no such system colour";
  // A stage made without a table uses the fixed one, in which clBtnFace is entry 15. Resolve gives
  // an opaque colour, so the alpha byte is set on the expected value as well.
  EXPECT_EQ(Stage().Resolve(clBtnFace), FixedSystemColours()[15] | 0xFF000000u);
}

TEST(StageTest, ResourceFailureRaisesAndKeepsTheState) {
  Stage stage;
  // Switched on before any surface operation, so it is the making of the backing image that fails.
  stage.SetResourceFailureForTesting(true);
  try {
    stage.SetPenColor(kScriptRed);
    FAIL() << "no error";
  } catch (const ResourceError& error) {
    EXPECT_STREQ(error.what(), "Out of system resources");
  }
  EXPECT_FALSE(stage.HasBackingImage());
  // The pen colour must not be stored before the surface exists; otherwise a failed call would
  // still have changed the state.
  EXPECT_EQ(stage.PenColor(), clBlack);
  // Expects the error as LessonError, while the call above caught it as ResourceError, so code
  // that handles LessonError also covers this failure.
  EXPECT_THROW(stage.MoveTo(5, 5), LessonError);
  EXPECT_EQ(stage.PenPosition(), QPoint(0, 0));
  EXPECT_TRUE(stage.TakeMarkedRegion().isEmpty());
  // A slot shown for the first time needs its mask.
  EXPECT_THROW(stage.SetSlotVisible(4, true), ResourceError);
  EXPECT_FALSE(stage.Slot(4).visible);
  EXPECT_TRUE(stage.TakeMarkedRegion().isEmpty());

  stage.SetResourceFailureForTesting(false);
  // The same calls succeed once the resource is back, so a failure must leave nothing half made
  // that would block another try.
  stage.SetPenColor(kScriptRed);
  EXPECT_TRUE(stage.HasBackingImage());
  EXPECT_EQ(stage.PenColor(), kScriptRed);
  stage.SetSlotVisible(4, true);
  EXPECT_TRUE(stage.Slot(4).visible);

  // Text needs a drawing context for the glyphs; when it cannot be had, nothing is drawn and nothing moves.
  const QImage before = stage.BackingImage()->copy();
  // The surface exists by now, so the error has to come from drawing the text itself. The position
  // is still (0, 0) because the MoveTo above failed.
  stage.SetResourceFailureForTesting(true);
  EXPECT_THROW(stage.TextOut(10, 10, "Hello"), ResourceError);
  EXPECT_EQ(*stage.BackingImage(), before);
  EXPECT_EQ(stage.PenPosition(), QPoint(0, 0));
}

TEST(SlotTest, SlotsStartHiddenAtTheTablePlaces) {
  const Stage stage;
  // The rank equals the slot number except for slots 1 and 2, which are exchanged. Slot 11 starts
  // at top 471, while the other slots at left 8 near it start at 472; the comparison is exact, so
  // evening this out would fail.
  const struct {
    int slot, width, height, left, top, rank;
  } expected[] = {
      {1, 129, 105, 8, 472, 2},     {2, 129, 105, 8, 472, 1},     {3, 153, 57, 8, 472, 3},
      {4, 169, 65, 184, 80, 4},     {5, 89, 57, 352, 488, 5},     {6, 353, 73, 8, 376, 6},
      {7, 337, 73, 8, 312, 7},      {8, 129, 105, 8, 472, 8},     {9, 257, 65, 24, 224, 9},
      {10, 145, 105, 8, 472, 10},   {11, 129, 105, 8, 471, 11},   {12, 129, 105, 8, 472, 12},
      {13, 273, 65, 8, 152, 13},    {14, 265, 73, 32, 280, 14},   {15, 121, 65, 216, 480, 15},
      {16, 129, 57, 392, 304, 16},  {17, 113, 113, 312, 216, 17}, {18, 129, 41, 456, 480, 18},
      {19, 161, 105, 136, 360, 19}, {20, 161, 65, 16, 80, 20},    {21, 297, 65, 8, 8, 21},
      {22, 129, 57, 288, 152, 22},
  };
  for (const auto& e : expected) {
    // Slots count from 1 and the table from 0, so slot 4 is entry 3.
    const SlotRecord& record = SlotTable()[static_cast<size_t>(e.slot - 1)];
    EXPECT_EQ(record.number, e.slot);
    EXPECT_EQ(record.component, e.slot + 1);
    EXPECT_EQ(record.size, QSize(e.width, e.height)) << e.slot;
    EXPECT_EQ(record.initial_place, QPoint(e.left, e.top)) << e.slot;
    EXPECT_EQ(record.stacking_rank, e.rank) << e.slot;
    const SlotState& state = stage.Slot(e.slot);
    EXPECT_FALSE(state.visible);
    EXPECT_EQ(state.place, QPoint(e.left, e.top));
    EXPECT_EQ(state.picture.size(), QSize(e.width, e.height)) << "the stand-in picture";
    EXPECT_EQ(state.picture.format(), QImage::Format_RGB32);
    EXPECT_EQ(state.see_through, kWhite);
    EXPECT_TRUE(stage.SlotLook(e.slot).isNull()) << "no look before the slot is first shown";
  }
}

// A slot number outside 1..22 is the program's own fault, answered the same way by every slot operation:
// std::out_of_range, and nothing changes.
TEST(SlotTest, EveryOperationRefusesASlotNumberOutside1To22) {
  Stage stage;
  const std::function<void(int)> operations[] = {
      [&](int slot) { stage.Slot(slot); },
      [&](int slot) { stage.SlotLook(slot); },
      [&](int slot) { stage.SetSlotLeft(slot, 5); },
      [&](int slot) { stage.SetSlotTop(slot, 5); },
      [&](int slot) { stage.SetSlotVisible(slot, true); },
      [&](int slot) { stage.SetSlotPicture(slot, QImage(4, 4, QImage::Format_RGB32)); },
  };
  // 0 and 23 lie just outside the range. INT32_MIN is there because subtracting 1 from it to get
  // an index overflows, so the range check has to come before the subtraction.
  for (int slot : {0, 23, -1, INT32_MIN}) {
    for (size_t i = 0; i < std::size(operations); ++i) {
      EXPECT_THROW(operations[i](slot), std::out_of_range) << "operation " << i << ", slot " << slot;
    }
  }
  EXPECT_TRUE(stage.TakeMarkedRegion().isEmpty());
}

TEST(SlotTest, MovingAndShowingMarkTheRightAreas) {
  Stage stage;
  // 8 and 472 are slot 1's starting place and it starts hidden, so these three calls change
  // nothing.
  stage.SetSlotLeft(1, 8);
  stage.SetSlotTop(1, 472);
  stage.SetSlotVisible(1, false);
  EXPECT_TRUE(stage.TakeMarkedRegion().isEmpty()) << "setting a property to its value changes nothing";

  stage.SetSlotLeft(1, 100);
  EXPECT_EQ(stage.Slot(1).place, QPoint(100, 472));
  EXPECT_TRUE(stage.TakeMarkedRegion().isEmpty()) << "a hidden slot's move shows nothing";

  stage.SetSlotVisible(1, true);
  EXPECT_EQ(stage.TakeMarkedRegion(), QRegion(QRect(100, 472, 129, 105)));
  stage.SetSlotVisible(1, true);
  EXPECT_TRUE(stage.TakeMarkedRegion().isEmpty());

  stage.SetSlotTop(1, 10);
  // Moving a visible slot marks the old rectangle and the new one: the first to uncover what was
  // behind it, the second to show the slot.
  EXPECT_EQ(stage.TakeMarkedRegion(), QRegion(QRect(100, 472, 129, 105)) + QRect(100, 10, 129, 105));
  stage.SetSlotLeft(1, 50);
  EXPECT_EQ(stage.TakeMarkedRegion(), QRegion(QRect(100, 10, 129, 105)) + QRect(50, 10, 129, 105));

  stage.SetSlotVisible(1, false);
  EXPECT_EQ(stage.TakeMarkedRegion(), QRegion(QRect(50, 10, 129, 105)));
  stage.SetSlotVisible(1, false);
  EXPECT_TRUE(stage.TakeMarkedRegion().isEmpty());
  EXPECT_FALSE(stage.HasBackingImage()) << "slots are no surface operation";
}

TEST(SlotTest, ExtremePlacesAreHarmless) {
  Stage stage;
  stage.SetSlotVisible(7, true);
  stage.TakeMarkedRegion();
  // Adding the slot's width of 337 to INT32_MAX, or to INT32_MAX - 100, overflows 32 bits, so the
  // marking must not work out an edge in plain int32_t. The closing 0 brings the slot back into
  // view.
  for (const int32_t v : {INT32_MAX, INT32_MIN, INT32_MAX - 100, 0}) {
    stage.SetSlotLeft(7, v);
    stage.SetSlotTop(7, v);
    EXPECT_EQ(stage.Slot(7).place, QPoint(v, v));
  }
  const QRegion marked = stage.TakeMarkedRegion();
  EXPECT_TRUE(marked.contains(QRect(0, 0, 337, 73)));
  // Of the places the slot passes through, just its start at (8, 312) and its end at (0, 0) lie
  // near the window. The others have at least one extreme coordinate, so an edge that wrapped
  // round would show up as an extra rectangle.
  EXPECT_TRUE(marked.intersected(QRect(-10000, -10000, 20000, 20000)).rectCount() <= 2);
}

TEST(SlotTest, PictureSeeThroughAndMask) {
  Stage stage;
  // A 150 x 150 picture in a 129 x 105 slot: only its top-left part shows; the see-through colour is the
  // bottom-left pixel of the whole picture, a row the slot does not show.
  QImage picture(150, 150, QImage::Format_RGB888);
  picture.fill(QColor(10, 20, 30));
  // Three pixels test the match: this one sets the see-through colour, (5, 5) has the same colour
  // and must vanish, and (6, 5) differs by 1 in red and must stay. The match is therefore exact,
  // with no tolerance.
  picture.setPixelColor(0, 149, QColor(200, 100, 50));
  picture.setPixelColor(5, 5, QColor(200, 100, 50));
  picture.setPixelColor(6, 5, QColor(201, 100, 50));
  stage.SetSlotPicture(12, picture);
  EXPECT_EQ(stage.Slot(12).see_through, qRgb(200, 100, 50));
  EXPECT_EQ(stage.Slot(12).picture.format(), QImage::Format_RGB32);
  EXPECT_TRUE(stage.SlotLook(12).isNull());

  stage.SetSlotVisible(12, true);
  const QImage& mask = stage.SlotLook(12);
  ASSERT_EQ(mask.size(), QSize(129, 105));
  EXPECT_EQ(mask.pixel(5, 5), 0u) << "see-through";
  EXPECT_EQ(mask.pixel(6, 5), qRgb(201, 100, 50));
  EXPECT_EQ(mask.pixel(0, 0), qRgb(10, 20, 30));
  // QImage gives changed or newly made contents another cache key, so an equal key after hiding
  // and showing proves that the mask was kept.
  const qint64 key = mask.cacheKey();
  stage.SetSlotVisible(12, false);
  stage.SetSlotVisible(12, true);
  EXPECT_EQ(stage.SlotLook(12).cacheKey(), key) << "worked out once";

  // The stand-in white picture is see-through everywhere.
  stage.SetSlotVisible(3, true);
  EXPECT_EQ(stage.SlotLook(3).size(), QSize(153, 57));
  EXPECT_EQ(stage.SlotLook(3).pixel(10, 10), 0u);
}

// The window's controls that are windows of their own cover the slots under them, as the window's face;
// nothing of them is painted outside the composed region.
TEST(SlotTest, CoveredAreasHideTheSlotsUnderThem) {
  Stage stage(TestColours());
  QImage picture(129, 105, QImage::Format_RGB32);
  picture.fill(QColor(10, 20, 30));
  picture.setPixelColor(0, 104, QColor(200, 100, 50));  // the see-through colour, at one pixel only
  stage.SetSlotPicture(12, picture);
  stage.SetSlotLeft(12, 8);
  stage.SetSlotTop(12, 472);
  stage.SetSlotVisible(12, true);
  // The slot takes up x 8 to 136 and y 472 to 576, so this area lies wholly inside it, and so does
  // the point beside it.
  const QRect covered(50, 500, 20, 10);
  const QPoint under(55, 505), beside(20, 480);
  const QRgb slot = qRgb(10, 20, 30), face = qRgb(15, 15, 15), untouched = qRgb(0, 0, 255);
  const auto composed = [&](const QRegion& region, const QRegion& cover) {
    QImage window(kPlayerClientSize, QImage::Format_RGB32);
    // Filled with a colour that is neither the slot's nor the face's, so a pixel that Compose left
    // alone can be told from one it painted.
    window.fill(untouched);
    QPainter painter(&window);
    stage.Compose(painter, region, cover);
    return window;
  };
  const QRegion all(QRect(QPoint(0, 0), kPlayerClientSize));
  const QImage plain = composed(all, {});
  EXPECT_EQ(plain.pixel(under), slot);
  const QImage with_cover = composed(all, covered);
  EXPECT_EQ(with_cover.pixel(under), face);
  EXPECT_EQ(with_cover.pixel(covered.topLeft()), face);
  // QRect::bottomRight() is the last pixel inside, here (69, 509). One further each way, (70,
  // 510), belongs to the slot again.
  EXPECT_EQ(with_cover.pixel(covered.bottomRight()), face);
  EXPECT_EQ(with_cover.pixel(covered.bottomRight() + QPoint(1, 1)), slot);
  EXPECT_EQ(with_cover.pixel(beside), slot);
  // Takes x 50 to 59 of the covered area out of the region. (50, 500) must then stay untouched,
  // while (65, 505) is covered and still in the region, so it shows the face.
  const QImage part = composed(all - QRect(covered.topLeft(), QSize(10, 10)), covered);
  EXPECT_EQ(part.pixel(covered.topLeft()), untouched) << "painted outside the region";
  EXPECT_EQ(part.pixel(under + QPoint(10, 0)), face);
}

TEST(PanelTest, TextAndSize) {
  Stage stage;
  stage.SetPanelText(WelcomeText());
  stage.SetPanelFontSize(8);
  EXPECT_FALSE(stage.TakePanelChanged()) << "equal text and size change nothing";

  // The length is given because building the string from the bare literal would stop at the NUL
  // and leave nothing to cut.
  stage.SetPanelText(std::string("abc\0def", 7));
  EXPECT_EQ(stage.PanelText(), "abc") << "cut at the first NUL";
  EXPECT_TRUE(stage.TakePanelChanged());
  stage.SetPanelText(std::string("abc\0xyz", 7));
  EXPECT_FALSE(stage.TakePanelChanged()) << "equal once cut";

  stage.SetPanelFontSize(12);
  EXPECT_EQ(stage.PanelFontSize(), 12);
  EXPECT_TRUE(stage.TakePanelChanged());
  // The size is stored as given, without a limit, so whatever lays out the text must cope with
  // values like this one.
  stage.SetPanelFontSize(INT32_MIN);
  EXPECT_EQ(stage.PanelFontSize(), INT32_MIN);
  EXPECT_TRUE(stage.TakePanelChanged());
  EXPECT_FALSE(stage.HasBackingImage());
  EXPECT_TRUE(stage.TakeMarkedRegion().isEmpty()) << "the panel only notes that it changed";
}

// A shown panel that gains paragraphs (MemoAdd) lays out only the new ones; its lines must be exactly those
// of the whole text laid out afresh, whatever the old text ended with and however full the box gets.
TEST(PanelTest, AddedParagraphsLayOutAsTheWholeText) {
  const std::vector<std::string> additions = {
      "Second paragraph, long enough to wrap over more than one line of the panel at this size of text",
      "",
      "ends with a lone CR\r",
      "\r\nstarts with an empty paragraph",
      "averyveryveryverylongwordwithoutanyblanksthatmustbebrokenbetweencharacters",
      "tail\n",
      "x"};
  for (const int32_t size : {8, 10, 30}) {
    Stage stage;
    stage.SetPanelFontSize(size);
    std::string text = "First";
    stage.SetPanelText(text);
    // Twelve rounds over seven additions use each one at least once and start again after "x", so
    // new text gets added after a lone CR, a lone LF and an empty paragraph.
    for (int round = 0; round < 12; ++round) {
      // Has to come before SetPanelText. Without lines already laid out there would be nothing to
      // add to, and the test would compare two full layouts.
      stage.PanelTextLayout();  // the panel is shown, so its lines are kept from now on
      text += "\r\n" + additions[static_cast<size_t>(round) % additions.size()];
      stage.SetPanelText(text);
      Stage fresh;
      fresh.SetPanelFontSize(size);
      fresh.SetPanelText(text);
      const auto& kept = stage.PanelTextLayout().Lines();
      const auto& whole = fresh.PanelTextLayout().Lines();
      // Stops here when the counts differ, because the loop below reads both lists with one index.
      ASSERT_EQ(kept.size(), whole.size()) << "size " << size << ", round " << round;
      for (size_t i = 0; i < kept.size(); ++i) {
        ASSERT_EQ(kept[i].text, whole[i].text) << "size " << size << ", round " << round << ", line " << i;
        ASSERT_EQ(kept[i].rect, whole[i].rect) << "size " << size << ", round " << round << ", line " << i;
      }
      EXPECT_EQ(stage.PanelShownText(), fresh.PanelShownText());
    }
  }
}

// The window repaints only the part of the panel the stage says changed: every pixel that changed must lie
// in it, whether the text grew by MemoAdd, ran past the panel's bottom, was replaced or changed its size.
TEST(PanelTest, ChangedAreaHoldsEveryPixelThatChanged) {
  const auto panel_pixels = [](const Stage& stage) {
    // Compose paints in window coordinates, so the image must reach from the window's corner to
    // the panel's far corner. The + 1 turns the last pixel's index into a size. The panel is cut
    // out afterwards.
    QImage image(kPanelRect.bottomRight().x() + 1, kPanelRect.bottomRight().y() + 1, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    stage.Compose(painter, QRegion(kPanelRect));
    painter.end();
    return image.copy(kPanelRect);
  };
  Stage stage;
  stage.SetPanelFontSize(12);
  std::string text = "First";
  stage.SetPanelText(text);
  QImage before = panel_pixels(stage);
  // Clears the change noted by the setup calls, so that the first round's area covers that round
  // alone.
  stage.TakePanelChanged();
  bool some_area_was_partial = false;
  for (int round = 0; round < 40; ++round) {
    // Rounds 0 to 19 add text until it runs past the panel's bottom, round 20 changes the size,
    // round 30 replaces everything, and the rounds after each of these add text again.
    if (round == 20) {
      stage.SetPanelFontSize(10);
    } else if (round == 30) {
      text = "Memo's new text";
      stage.SetPanelText(text);
    } else {
      text += round % 3 == 0 ? std::string("\r\n")
                             : "\r\nA paragraph long enough to wrap onto a second line of the panel";
      stage.SetPanelText(text);
    }
    QRect area;
    ASSERT_TRUE(stage.TakePanelChanged(&area)) << round;
    const QImage after = panel_pixels(stage);
    for (int y = 0; y < after.height(); ++y) {
      for (int x = 0; x < after.width(); ++x) {
        if (after.pixel(x, y) == before.pixel(x, y)) continue;
        ASSERT_TRUE(area.contains(kPanelRect.topLeft() + QPoint(x, y)))
            << "round " << round << ": (" << x << ", " << y << ") changed outside the area";
      }
    }
    // An empty area is accepted, since a round's new text may lie wholly below the panel's bottom
    // and change no pixel.
    EXPECT_TRUE(kPanelRect.contains(area) || area.isEmpty()) << round;
    // Reporting the whole panel each time would satisfy the pixel check, so at least one round
    // must give a smaller area.
    some_area_was_partial |= area != kPanelRect;
    before = after;
  }
  EXPECT_TRUE(some_area_was_partial) << "MemoAdd repaints only its new rows";
}

}  // namespace
}  // namespace quelvo
