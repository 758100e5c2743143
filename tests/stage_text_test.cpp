// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <climits>
#include <iostream>
#include <string>

#include "lesson/Cp1251.h"
#include "stage/Conversions.h"
#include "stage/Fonts.h"
#include "stage/Stage.h"
#include "tests/stage_test_support.h"

namespace quelvo {
namespace {

using testing::CountOf;
using testing::HasAreas;
using testing::Hex;
using testing::kBlack;
using testing::kGreen;
using testing::kRed;
using testing::kScriptGreen;
using testing::kScriptRed;
using testing::kWhite;
using testing::MillisecondsOf;
using testing::SameImages;

// Checks the fonts and the text output of a stage, down to single pixels. Most drawing tests start
// from BlackStage and tell three things apart by exact colour: untouched surface is black, the
// text's box has the brush's colour, and glyphs have this blue, which the tests use for nothing
// else. Expected widths and heights are measured with QFontMetrics on SurfaceFont instead of being
// written down, so they hold for whichever face the font resolves to. Expected pictures come from
// a direct QPainter drawing or from a second stage.
const QRgb kWindowText = qRgb(0, 0, 200);

// Only the WindowText entry differs from the fixed table, so glyphs that took their colour from
// anywhere else would be missing from the counts of kWindowText.
SystemColourTable TestColours() {
  SystemColourTable colours = FixedSystemColours();
  colours[static_cast<size_t>(SystemColour::WindowText)] = kWindowText;
  return colours;
}

// The bytes are decoded first, so each is measured as its Windows-1251 character. This is also how
// far TextOut is expected to move the pen.
int TextWidth(const std::string& cp1251) {
  return QFontMetrics(SurfaceFont()).horizontalAdvance(Cp1251ToQString(cp1251));
}

// Ascent plus descent, without the leading between lines.
int CellHeight() { return QFontMetrics(SurfaceFont()).height(); }

// A stage whose surface is black, so that both the text's box and its glyphs show.
Stage BlackStage() {
  Stage stage(TestColours());
  stage.SetBrushColor(clBlack);
  // The corners lie beyond the surface, so that an outline in the pen's colour falls outside it
  // and only the black fill shows.
  stage.Rectangle(-1, -1, 400, 500);
  // The brush is left white and solid: a test that sets nothing else gets a white box behind its
  // text.
  stage.SetBrushColor(clWhite);
  return stage;
}

TEST(FontTest, SurfaceFontIsMsSansSerifAtElevenPixelsOrItsSubstitute) {
  const QFont font = SurfaceFont();
  // family() gives back the name that was asked for, even where that face isn't installed;
  // QFontInfo below tells what it resolved to.
  EXPECT_EQ(font.family(), QString("MS Sans Serif"));
  EXPECT_EQ(font.pixelSize(), 11);
  EXPECT_FALSE(font.bold());
  EXPECT_FALSE(font.italic());
  EXPECT_TRUE(font.styleStrategy() & QFont::NoAntialias);
  EXPECT_TRUE(QFont::substitutes("MS Sans Serif").contains("Liberation Sans", Qt::CaseInsensitive));
  const QString resolved = QFontInfo(font).family();
  EXPECT_TRUE(resolved == "MS Sans Serif" || resolved == "Liberation Sans") << resolved.toStdString();
}

TEST(FontTest, PanelFontSizes) {
  const struct {
    int32_t points;
    int pixels;
  } rows[] = {{8, 11}, {10, 13}, {12, 16},     {14, 19},         {1, 1},
              {2, 3},  {0, 11},  {1500, 2000}, {INT32_MAX, 2000}};
  for (const auto& row : rows) {
    const QFont font = PanelFont(row.points);
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(font.pixelSize(), row.pixels) << row.points << " points";
  }
}

TEST(FontTest, NegativePanelSizesSetTheCellHeight) {
  for (const int32_t points : {-8, -10, -12, -14, -30, -1}) {
    // The 36 is half the divisor and rounds to the nearest: -8 gives (768 + 36) / 72 = 11, and -1
    // gives 132 / 72 = 1.
    const int cell = static_cast<int>((int64_t{-points} * 96 + 36) / 72);
    const QFont font = PanelFont(points);
    EXPECT_LE(QFontMetrics(font).height(), std::max(cell, 1)) << points;
    // The font must fit the cell, and one pixel more must not, which pins it to the largest size
    // that fits. At 1 pixel this second half is not checked.
    if (font.pixelSize() > 1) {
      QFont larger = font;
      larger.setPixelSize(font.pixelSize() + 1);
      EXPECT_GT(QFontMetrics(larger).height(), cell) << points << ": the largest such size";
    }
  }
}

TEST(FontTest, AbsurdPanelSizesAreHeldAndQuick) {
  // INT32_MIN has no positive counterpart in 32 bits, while INT32_MIN + 1 is the lowest value that
  // can be negated there.
  for (const int32_t points : {INT32_MIN, INT32_MIN + 1, -2000000, 2000000, INT32_MAX}) {
    QFont font;
    const double ms = MillisecondsOf([&] { font = PanelFont(points); });
    std::cout << "[ timing   ] PanelFont(" << points << "): " << ms << " ms\n";
    EXPECT_LT(ms, 1000.0);
    EXPECT_GE(font.pixelSize(), 1);
    EXPECT_LE(font.pixelSize(), kMaxFontPixels);
  }
}

// The box is the brush's colour: white as the lesson's "Text" sets it, or any other a stage is given.
TEST(TextTest, SolidBrushPaintsTheCellBoxThenTheGlyphsInTheWindowTextColour) {
  for (const auto& [brush, shown] : {std::pair{clWhite, kWhite}, std::pair{kScriptGreen, kGreen}}) {
    SCOPED_TRACE(Hex(shown));
    Stage stage = BlackStage();
    stage.SetBrushColor(brush);
    // A red pen is set so that any use of it by TextOut would show as red pixels.
    stage.SetPenColor(kScriptRed);
    stage.TextOut(20, 30, "Hello, world");
    const QImage& image = *stage.BackingImage();
    const QRect box(20, 30, TextWidth("Hello, world"), CellHeight());
    // Guards the checks below, which would say little about a box that was measured as empty or
    // tiny.
    ASSERT_GT(box.width(), 40);
    // The two counts fill the whole box only if no pixel has a blended colour, so this also proves
    // that the glyphs are not antialiased.
    EXPECT_EQ(CountOf(image, box, shown) + CountOf(image, box, kWindowText), box.width() * box.height());
    EXPECT_GT(CountOf(image, box, kWindowText), 50);
    EXPECT_EQ(CountOf(image, image.rect(), kRed), 0) << "the pen colour has no effect on text";
    EXPECT_EQ(CountOf(image, image.rect(), kWindowText), CountOf(image, box, kWindowText));
    // Taking the box out of the surface leaves a region made of several rectangles, and each must
    // still be black.
    const QRegion outside = QRegion(image.rect()) - box;
    for (const QRect& rect : outside) EXPECT_TRUE(HasAreas(image, {{rect, kBlack}}, "outside the text box"));
    EXPECT_EQ(stage.PenPosition(), QPoint(20 + box.width(), 30));
    EXPECT_EQ(stage.PenColor(), kScriptRed);
  }
}

// The glyphs of a text are those that QPainter draws one-bit for the decoded text (a tab as the control
// character 0x01), with the baseline one ascent below the text's top: every byte value, at several places.
TEST(TextTest, GlyphsAreThoseOfTheOneBitFace) {
  const QFont font = SurfaceFont();
  const QFontMetrics metrics(font);
  std::string all_bytes;
  // Starts at 1; the zero byte gets its turn inside the last text, whose length is given so that
  // the string doesn't end there.
  for (int byte = 1; byte < 256; ++byte) all_bytes += static_cast<char>(byte);
  const std::string texts[] = {
      all_bytes.substr(0, 40),  all_bytes.substr(40, 50),
      all_bytes.substr(90, 60), all_bytes.substr(150, 60),
      all_bytes.substr(210),    EncodeCp1251("Двойной интеграл fi fl ffi AVA To. Wg"),
      std::string("a\tb\0c", 5)};
  int row = 0;
  for (const std::string& text : texts) {
    for (const int x : {0, 3, -17}) {
      // Spreads the drawings over 14 heights, 30 pixels apart, from 12 to 402, and then starts
      // again at 12. Each has a stage of its own, so they can't overlap. As row is already
      // incremented here, the failure messages number the drawings from 1.
      const int y = 12 + 30 * (row++ % 14);
      Stage stage = BlackStage();
      stage.SetBrushStyle(BrushStyle::bsCross);  // no box: only the glyphs change the black surface
      stage.TextOut(x, y, text);
      QString unicode = QString::fromStdString(Cp1251ToUtf8(text));
      unicode.replace(QChar(u'\t'), QChar(u'\x01'));
      // Starts fully transparent, so that alpha alone tells where the painter put ink; the black
      // of its pen doesn't matter.
      QImage expected(kSurfaceRect.size(), QImage::Format_ARGB32_Premultiplied);
      expected.fill(0);
      QPainter painter(&expected);
      painter.setRenderHint(QPainter::TextAntialiasing, false);
      painter.setFont(font);
      painter.setPen(QColor(0, 0, 0));
      // drawText takes the baseline and TextOut the top of the cell, hence the added ascent.
      painter.drawText(QPointF(x, y + metrics.ascent()), unicode);
      painter.end();
      const QImage& image = *stage.BackingImage();
      for (int py = 0; py < image.height(); ++py) {
        for (int px = 0; px < image.width(); ++px) {
          const bool ink = qAlpha(expected.pixel(px, py)) >= 128;
          ASSERT_EQ(image.pixel(px, py), ink ? kWindowText : kBlack)
              << "text " << row << " at x " << x << ": pixel " << px << ", " << py;
        }
      }
      // The advance is measured on the text with its tabs already replaced, as that is what the
      // pen must follow.
      EXPECT_EQ(stage.PenPosition().x(), x + metrics.horizontalAdvance(unicode)) << "text " << row;
    }
  }
}

TEST(TextTest, HatchedBrushDrawsOnlyTheGlyphs) {
  Stage solid = BlackStage();
  solid.TextOut(20, 30, "Hello, world");
  Stage hatched = BlackStage();
  hatched.SetBrushStyle(BrushStyle::bsCross);
  hatched.TextOut(20, 30, "Hello, world");
  const QImage& a = *solid.BackingImage();
  const QImage& b = *hatched.BackingImage();
  const int64_t glyphs = CountOf(a, a.rect(), kWindowText);
  EXPECT_EQ(CountOf(b, b.rect(), kWindowText), glyphs);
  // What isn't glyph must still be black: a box, or lines of the hatch, would make the sum fall
  // short.
  EXPECT_EQ(CountOf(b, b.rect(), kBlack) + glyphs, int64_t{b.width()} * b.height()) << "no background";
  // Equal counts could hide glyphs that moved, so the places are compared too.
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      ASSERT_EQ(a.pixel(x, y) == kWindowText, b.pixel(x, y) == kWindowText) << x << ", " << y;
    }
  }
  EXPECT_EQ(hatched.PenPosition(), solid.PenPosition());
}

TEST(TextTest, TextIsWindows1251) {
  const std::string russian = EncodeCp1251("Привет, мир");
  // One byte for each character; in UTF-8 the same text would take 20.
  ASSERT_EQ(russian.size(), 11u);
  Stage stage = BlackStage();
  stage.TextOut(0, 0, russian);
  EXPECT_EQ(stage.PenPosition(), QPoint(TextWidth(russian), 0));
  // The Latin spelling also has 11 characters, so a different width shows that the Cyrillic
  // letters are measured as themselves.
  EXPECT_NE(TextWidth(russian), TextWidth("Privet, mir"));
  EXPECT_GT(CountOf(*stage.BackingImage(), kSurfaceRect, kWindowText), 40);
}

TEST(TextTest, RenderingIsDeterministic) {
  Stage first = BlackStage(), second = BlackStage();
  for (Stage* stage : {&first, &second}) {
    stage->TextOut(3, 4, "The quick brown fox");
    stage->TextOut(3, 20, EncodeCp1251("Съешь же ещё этих мягких французских булок"));
  }
  EXPECT_TRUE(SameImages(*first.BackingImage(), *second.BackingImage(), "deterministic text"));
}

// Text cut off by the surface's edges shows exactly the part of the uncut text that lies on the surface.
TEST(TextTest, ClippedEqualsUnclipped) {
  const std::string text = "Wg|Qj_ ABCDEFGH xyz";
  Stage reference = BlackStage();
  // The reference must show the whole text, since the comparison below takes everything beyond the
  // reference surface to be black.
  reference.TextOut(150, 200, text);
  const QImage& whole = *reference.BackingImage();
  const int width = TextWidth(text);
  // The second place leaves only the last three columns of the text on the surface.
  for (const QPoint at :
       {QPoint(-7, -5), QPoint(-width + 3, 100), QPoint(392 - 20, 460), QPoint(300, -10), QPoint(10, 464)}) {
    Stage stage = BlackStage();
    stage.TextOut(at.x(), at.y(), text);
    const QImage& cut = *stage.BackingImage();
    for (int y = 0; y < cut.height(); ++y) {
      for (int x = 0; x < cut.width(); ++x) {
        // Finds the same spot of the text in the reference: with the text at x -7, surface column
        // 0 is column 7 of the text, which the reference shows at 157.
        const int wx = x - at.x() + 150, wy = y - at.y() + 200;
        const QRgb expected = whole.rect().contains(wx, wy) ? whole.pixel(wx, wy) : kBlack;
        ASSERT_EQ(cut.pixel(x, y), expected)
            << "at (" << at.x() << ", " << at.y() << ") pixel " << x << ", " << y;
      }
    }
  }
}

// A text drawn again (from its kept pixels, without a painter) paints exactly what its first drawing did,
// wherever it lies, cut by any edge, over a solid or a hatched brush.
TEST(TextTest, ATextDrawnAgainPaintsThePixelsOfItsFirstDrawing) {
  // The third text has a tab, a control character and a closing zero byte, so its length of 6 is
  // given. Its literal is split because "c" is a hex digit and would otherwise be read as part of
  // the \x01 escape.
  const std::vector<std::string> texts = {"Wg|Qj_ ABCDEFGH xyz", EncodeCp1251("Двойной интеграл по D"),
                                          std::string("a\tb\x01" "c\0", 6), "."};
  const std::vector<QPoint> places = {QPoint(150, 200), QPoint(-7, -5),   QPoint(-60, 100),
                                      QPoint(372, 460), QPoint(300, -10), QPoint(10, 464)};
  for (const BrushStyle brush : {BrushStyle::bsSolid, BrushStyle::bsCross}) {
    for (const std::string& text : texts) {
      for (const QPoint at : places) {
        SCOPED_TRACE(text + " at " + std::to_string(at.x()) + ", " + std::to_string(at.y()) +
                     (brush == BrushStyle::bsSolid ? ", solid" : ", hatched"));
        const auto draw = [&](Stage& stage) {
          stage.SetBrushStyle(brush);
          stage.TextOut(at.x(), at.y(), text);
        };
        Stage once = BlackStage();
        draw(once);
        Stage again = BlackStage();
        // The first round compares two first drawings; the later ones compare a repeated drawing
        // with a first one.
        for (int time = 0; time < 3; ++time) {
          // The surface black again between the drawings, so that only the last one shows.
          again.SetBrushStyle(BrushStyle::bsSolid);
          again.SetBrushColor(clBlack);
          again.Rectangle(-1, -1, 400, 500);
          // White again, as BlackStage leaves it, so that the box of a solid drawing matches the
          // one on the other stage.
          again.SetBrushColor(clWhite);
          draw(again);
          ASSERT_TRUE(SameImages(*again.BackingImage(), *once.BackingImage(), "drawn again"))
              << "drawing " << time + 1;
        }
      }
    }
  }
}

TEST(TextTest, ControlCharactersAreDrawnAsBoxesAndTabsExpandNothing) {
  Stage with_tab = BlackStage(), with_control = BlackStage();
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  with_tab.TextOut(10, 10, std::string("a\tb\0c", 5));
  with_control.TextOut(10, 10,
                       std::string("a\x01"
                                   "b\x01"
                                   "c",
                                   5));
  EXPECT_EQ(with_tab.PenPosition(), with_control.PenPosition());
  // Five characters at less than 12 pixels each; a tab that jumped to a tab stop could push the
  // pen further.
  EXPECT_LT(with_tab.PenPosition().x(), 10 + 5 * 12);
  EXPECT_TRUE(SameImages(*with_tab.BackingImage(), *with_control.BackingImage(), "control characters"));
}

TEST(TextTest, EmptyTextDrawsNothingAndStays) {
  Stage stage = BlackStage();
  // A deep copy, which later drawing on the stage can't change.
  const QImage before = stage.BackingImage()->copy();
  stage.TextOut(50, 60, "");
  EXPECT_EQ(*stage.BackingImage(), before);
  // Empty text still sets the pen to the given place, moved on by a width of zero.
  EXPECT_EQ(stage.PenPosition(), QPoint(50, 60));
}

TEST(TextTest, HugeTextAndPlacesFinishQuickly) {
  const std::string long_text(1000000, 'W');
  Stage stage = BlackStage();
  // Starts far left of the surface, so the visible part comes from the middle of the text and its
  // beginning is cut off.
  const double ms_long = MillisecondsOf([&] { stage.TextOut(-100000, 10, long_text); });
  std::cout << "[ timing   ] TextOut of 1000000 characters: " << ms_long << " ms\n";
  EXPECT_LT(ms_long, 5000.0);
  // 64 bits keep the product below exact: with a W 10 pixels wide the pen ends at -100000 +
  // 10000000 = 9900000.
  const int64_t width_of_w = TextWidth("W");
  EXPECT_EQ(stage.PenPosition(), QPoint(static_cast<int32_t>(-100000 + 1000000 * width_of_w), 10));
  const QImage& image = *stage.BackingImage();
  EXPECT_GT(CountOf(image, QRect(0, 10, 393, CellHeight()), kWindowText), 200);

  // The extremes of the coordinates, where adding the text's size can leave the 32-bit range. With
  // a width of 20, a start at INT32_MAX - 3 ends at INT32_MIN + 16. The expected value is added up
  // unsigned, since signed overflow is undefined in C++.
  for (const QPoint at :
       {QPoint(INT32_MAX, INT32_MAX), QPoint(INT32_MIN, INT32_MIN), QPoint(INT32_MAX - 3, 5)}) {
    Stage s = BlackStage();
    const double ms = MillisecondsOf([&] { s.TextOut(at.x(), at.y(), "Hello"); });
    EXPECT_LT(ms, 1000.0);
    // The position is a 32-bit integer and wraps around.
    EXPECT_EQ(s.PenPosition().x(),
              static_cast<int32_t>(static_cast<uint32_t>(at.x()) + uint32_t(TextWidth("Hello"))));
  }
}

}  // namespace
}  // namespace quelvo
