// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <string>
#include <vector>

#include "lesson/Errors.h"
#include "lesson/Interpreter.h"
#include "lesson/ScriptReader.h"
#include "stage/Stage.h"
#include "tests/ScriptRun.h"
#include "tests/stage_test_support.h"

namespace quelvo {
namespace {

using testing::Area;
using testing::CountOf;
using testing::HasAreas;
using testing::kBlack;
using testing::kGreen;
using testing::kRed;
using testing::kWhite;
using testing::ScriptOf;
using testing::ScriptRun;

// Runs short lessons, written as script words, through ScriptRun and checks what they leave on a
// real Stage. A test lists commands and their arguments as text in one flat list, advances with
// Steps, which counts commands and not words, and then reads the stage's pixels, pen, brush, slots
// or panel. Steps can be called again on the same lesson, so a test can look at the stage between
// two commands.
TEST(ScriptTest, ClearWhitensTheWholeSurface) {
  ScriptRun<Stage> lesson(ScriptOf({"Clear"}));
  EXPECT_FALSE(lesson.stage().HasBackingImage());
  lesson.Steps(1);
  ASSERT_TRUE(lesson.stage().HasBackingImage());
  EXPECT_TRUE(HasAreas(*lesson.stage().BackingImage(), {{kSurfaceRect, kWhite}}, "script clear"));
  EXPECT_EQ(lesson.stage().TakeMarkedRegion(), QRegion(kSurfaceRect));
}

TEST(ScriptTest, RedLineThenGreenCrossHatchedRectangle) {
  // Line takes two points, a pen width and a colour; Rectangle takes two corners, a brush style, a
  // brush colour and a pen width. Colours hold red in the low byte, so 255 is red and 65280, which
  // is 255 * 256, is green.
  ScriptRun<Stage> lesson(ScriptOf({"Clear",                                      //
                                    "Line", "10", "20", "110", "20", "3", "255",  //
                                    "Rectangle", "10", "40", "51", "81", "2", "65280", "1"}));
  lesson.Steps(2);
  // The reference stays good across the next Steps call, because the stage goes on drawing into
  // the same backing image.
  const QImage& image = *lesson.stage().BackingImage();
  // Three rows, and a round end of radius 1.5 reaching one pixel beyond each end on the middle row.
  EXPECT_TRUE(HasAreas(image,
                       {{QRect(10, 19, 101, 3), kRed},
                        {QRect(9, 20, 1, 1), kRed},
                        {QRect(111, 20, 1, 1), kRed},
                        {QRect(10, 18, 101, 1), kWhite},
                        {QRect(10, 22, 101, 1), kWhite},
                        {QRect(8, 20, 1, 1), kWhite}},
                       "script line"));
  // The corner 51, 81 is itself left out, so the border's last column is 50 and its last row is
  // 80.
  lesson.Steps(1);
  // The border takes the pen colour the line left; the hatch lies on the surface's grid (column 4, row 3
  // of each 8) and the white between its lines stays.
  EXPECT_TRUE(HasAreas(image,
                       {{QRect(10, 40, 41, 1), kRed},
                        {QRect(10, 80, 41, 1), kRed},
                        {QRect(10, 40, 1, 41), kRed},
                        {QRect(50, 40, 1, 41), kRed},
                        {QRect(12, 41, 1, 39), kGreen},
                        {QRect(44, 41, 1, 39), kGreen},
                        {QRect(11, 43, 39, 1), kGreen},
                        {QRect(11, 75, 39, 1), kGreen},
                        {QRect(13, 44, 7, 7), kWhite}},
                       "script rectangle"));
  EXPECT_EQ(lesson.stage().PenWidth(), 1);
  EXPECT_EQ(lesson.stage().CurrentBrushStyle(), BrushStyle::bsCross);
}

TEST(ScriptTest, TextInItsWhiteBox) {
  ScriptRun<Stage> lesson(ScriptOf({"Rectangle", "0", "0", "200", "100", "1", "0", "1",  // black, solid
                                    "Text", "30", "40", "255", "Quelvo"}));
  lesson.Steps(2);
  const QImage& image = *lesson.stage().BackingImage();
  const QFontMetrics metrics(SurfaceFont());
  const QRect box(30, 40, metrics.horizontalAdvance("Quelvo"), metrics.height());
  const int64_t ink = CountOf(image, box, kBlack);
  EXPECT_GT(ink, 30) << "glyphs in the window-text colour";
  // Black and white together must fill the box exactly, which rules out blended pixels at the
  // glyph edges.
  EXPECT_EQ(ink + CountOf(image, box, kWhite), int64_t{box.width()} * box.height()) << "the white box";
  EXPECT_EQ(CountOf(image, image.rect(), kRed), 0) << "the text's colour becomes only the pen colour";
  EXPECT_EQ(lesson.stage().PenColor(), 255);
  // Drawing text moves the pen right by the text's advance and leaves its y as it was.
  EXPECT_EQ(lesson.stage().PenPosition(), QPoint(30 + box.width(), 40));
  // Around the box the black fill stays.
  EXPECT_TRUE(HasAreas(image, {{QRect(1, 1, 28, 98), kBlack}, {QRect(box.right() + 1, 1, 20, 98), kBlack}},
                       "around the text"));
}

TEST(ScriptTest, ALessonWithPicturesPanelAndPause) {
  ScriptRun<Stage> lesson(ScriptOf(
      {"Clear", "Im3V", "100", "200", "Memo", "12", "First", "MemoAdd", "10", "Second", "Pause", "Im3N"}));
  // Runs up to and including Pause; Im3N is still to come, so the picture must be showing here.
  lesson.Steps(5);
  Stage& stage = lesson.stage();
  EXPECT_TRUE(stage.Slot(3).visible);
  EXPECT_EQ(stage.Slot(3).place, QPoint(100, 200));
  EXPECT_EQ(stage.PanelText(), "First\r\nSecond");
  EXPECT_EQ(stage.PanelFontSize(), 10);
  // The whole list is compared, so the five commands together must make exactly this one player
  // call.
  EXPECT_EQ(lesson.player().calls, std::vector<std::string>{"timer off"});
  lesson.Steps(1);
  EXPECT_FALSE(stage.Slot(3).visible);
}

}  // namespace
}  // namespace quelvo
