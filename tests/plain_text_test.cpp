// SPDX-License-Identifier: GPL-3.0-or-later
// The text the stage sets without the shaper against QTextLayout itself: random texts of the characters
// lessons use, at many widths and in every face, must give the same lines, widths, glyphs and pixels.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTextLayout>
#include <random>
#include <string>
#include <vector>

#include "stage/Conversions.h"
#include "stage/Fonts.h"
#include "stage/PanelLayout.h"
#include "stage/PlainText.h"
#include "stage/Stage.h"
#include "tests/stage_test_support.h"

namespace quelvo {
namespace {

using testing::SameImages;

struct Glyph {
  quint32 index;
  QPointF position;
  bool operator==(const Glyph&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Glyph& glyph) {
  return out << glyph.index << "@(" << glyph.position.x() << "," << glyph.position.y() << ")";
}

std::vector<Glyph> Flat(const QList<QGlyphRun>& runs) {
  std::vector<Glyph> glyphs;
  for (const QGlyphRun& run : runs) {
    for (qsizetype i = 0; i < run.glyphIndexes().size(); ++i)
      glyphs.push_back({run.glyphIndexes()[i], run.positions()[i]});
  }
  return glyphs;
}

// What a panel line is, as QTextLayout sets it.
struct Expected {
  PlainText::Line line;
  std::vector<Glyph> glyphs;
};

std::vector<Expected> Wrapped(const QString& text, const QFont& font, int width, QTextLayout& layout) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setUseDesignMetrics(false);
  layout.setText(text);
  layout.setFont(font);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  std::vector<Expected> lines;
  layout.beginLayout();
  for (qreal y = 0;; y += 20) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
  }
  layout.endLayout();
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    // The layout does not tell its trailing spaces; the glyphs, which leave them out, show them.
    lines.push_back(
        {{line.textStart(), line.textLength(), 0, line.naturalTextWidth()}, Flat(line.glyphRuns())});
  }
  return lines;
}

// Texts as lessons write them, and worse: words of letters of both scripts, digits and signs, runs of
// spaces, no-break spaces, words far wider than a line.
class Texts {
 public:
  explicit Texts(unsigned seed) : random_(seed) {
    const auto add = [this](std::string_view cp1251) { pools_.push_back(Cp1251ToQString(cp1251)); };
    add("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    add("\xE0\xE1\xE2\xE3\xE4\xE5\xB8\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7"
        "\xF8"
        "\xF9\xFA\xFB\xFC\xFD\xFE\xFF\xC0\xC1\xC2\xC3\xC4\xC5\xA8\xC6\xC7\xD0\xD4\xD9\xDB\xDF");
    add("0123456789");
    add("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
    std::string upper;
    // All but the byte Windows-1251 leaves undefined and the soft hyphen.
    for (int byte = 0x80; byte < 0xC0; ++byte) {
      if (byte != 0x98 && byte != 0xAD) upper += static_cast<char>(byte);
    }
    add(upper);
  }

  QString Next(qsizetype length) {
    QString text;
    while (text.size() < length) {
      const auto pick = Below(100);
      if (pick < 18) {
        text += QString(static_cast<qsizetype>(1 + Below(pick < 3 ? 40 : 3)), QChar(u' '));
      } else if (pick < 20) {
        text += QChar(0xA0);
      } else {
        // A word: mostly of one kind, sometimes of several, now and then very long.
        const auto word = static_cast<qsizetype>(pick < 23 ? 20 + Below(120) : 1 + Below(10));
        size_t pool = pick < 60 ? 0 : pick < 85 ? 1 : Below(pools_.size());
        for (qsizetype i = 0; i < word; ++i) {
          if (Below(10) == 0) pool = Below(pools_.size());
          const QString& from = pools_[pool];
          text += from[static_cast<qsizetype>(Below(static_cast<size_t>(from.size())))];
        }
      }
    }
    return text;
  }
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

 private:
  std::mt19937 random_;
  std::vector<QString> pools_;
};

std::vector<std::pair<std::string, QFont>> Faces() {
  return {{"surface", SurfaceFont()},  {"panel 8", PanelFont(8)},   {"panel 10", PanelFont(10)},
          {"panel 12", PanelFont(12)}, {"panel 14", PanelFont(14)}, {"panel 5", PanelFont(5)},
          {"panel 20", PanelFont(20)}, {"panel 36", PanelFont(36)}, {"panel cell -9", PanelFont(-9)}};
}

TEST(PlainTextTest, TakesWhatLessonsWriteAndLeavesWhatNeedsTheShaper) {
  const auto plain = PlainText::Of(PanelFont(8));
  // Every character of the shipped lesson's panel text but the line ends.
  EXPECT_TRUE(
      plain->Takes(Cp1251ToQString("\xC0\xE1\xE2 abc 123 \xA8\xB8 \xAB\x96\xBB \x85 \xB7 x\xA0y (1+2)=3.")));
  EXPECT_TRUE(plain->Takes(u""));
  const struct {
    const char16_t* text;
    const char* why;
  } left[] = {{u"a\tb", "a tab"},
              {u"a\rb", "a line end"},
              {u"a\u00ADb", "a soft hyphen"},
              {u"e\u0301", "a combining mark"},
              {u"\u05D0\u05D1", "right-to-left letters"},
              {u"a\u200Bb", "a zero-width space"},
              {u"\u4E2D", "a character the face has no glyph for"},
              {u"a\u2028b", "a line separator"}};
  for (const auto& row : left) EXPECT_FALSE(plain->Takes(QStringView(row.text))) << row.why;
}

// Lines, their text, their widths and their glyphs as QTextLayout gives them; how many lines were compared.
int CompareLines(PlainText& plain, const QFont& font, const QString& text, int width, QTextLayout& layout,
                 const std::string& name) {
  const std::vector<Expected> expected = Wrapped(text, font, width, layout);
  const std::vector<PlainText::Line> lines = plain.Lines(text, width, 1 << 20);
  EXPECT_EQ(lines.size(), expected.size()) << name << " width " << width << ": " << text.toStdString();
  if (lines.size() != expected.size()) return 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto where = [&] {
      return name + " width " + std::to_string(width) + " line " + std::to_string(i) + ": \"" +
             text.sliced(lines[i].start, lines[i].length).toStdString() + "\" of " + text.toStdString();
    };
    const QPointF origin(0, static_cast<qreal>(i) * 20 + plain.Ascent());
    const QString shown = text.sliced(lines[i].start, lines[i].length - lines[i].trailing);
    const std::vector<Glyph> glyphs = Flat({plain.Glyphs(shown, origin)});
    const bool same = lines[i].start == expected[i].line.start &&
                      lines[i].length == expected[i].line.length &&
                      lines[i].width == expected[i].line.width && glyphs == expected[i].glyphs;
    EXPECT_TRUE(same) << where() << "\n  starts " << lines[i].start << " / " << expected[i].line.start
                      << ", lengths " << lines[i].length << " / " << expected[i].line.length << ", widths "
                      << lines[i].width << " / " << expected[i].line.width << "\n  glyphs "
                      << ::testing::PrintToString(glyphs) << "\n  / "
                      << ::testing::PrintToString(expected[i].glyphs);
    if (!same) return 0;
  }
  return static_cast<int>(lines.size());
}

TEST(PlainTextTest, WrapsAsTheLayoutDoes) {
  Texts texts(20270105);
  QTextLayout layout;
  int compared = 0;
  for (const auto& [name, font] : Faces()) {
    const auto plain = PlainText::Of(font);
    for (int round = 0; round < 40; ++round) {
      const QString text = texts.Next(static_cast<qsizetype>(1 + texts.Below(round < 4 ? 3000 : 300)));
      ASSERT_TRUE(plain->Takes(text)) << name << ": " << text.toStdString();
      for (const int width : {1, 3, 7, 12, 25, 40, 61, 100, 157, 250, 397, 581, 2000}) {
        const int lines = CompareLines(*plain, font, text, width, layout, name);
        ASSERT_GT(lines, 0);
        compared += lines;
      }
    }
  }
  EXPECT_GT(compared, 100000);
}

// The layout splits text into items of at most 4096 characters, and a word that starts an item and does not
// fit finds no glyph before it: its own last glyph's ink counts in the line's width.
TEST(PlainTextTest, WrapsAsTheLayoutDoesWhereAnItemEnds) {
  const QFont font = PanelFont(8);
  const auto plain = PlainText::Of(font);
  QTextLayout layout;
  for (const QString& tail : {QString("aa"), QString("  aa"), QString("wa kk")}) {
    const QString text = "c" + QString("ab ").repeated(1365) + tail;
    ASSERT_TRUE(plain->Takes(text));
    for (int width = 1; width < 60; ++width)
      ASSERT_GT(CompareLines(*plain, font, text, width, layout, "item end"), 0);
  }
}

TEST(PlainTextTest, StopsAtTheLinesAsked) {
  const auto plain = PlainText::Of(PanelFont(8));
  const QString text = QString("word ").repeated(100);
  ASSERT_TRUE(plain->Takes(text));
  const std::vector<PlainText::Line> all = plain->Lines(text, 50, 1000);
  ASSERT_GT(all.size(), 10u);
  const std::vector<PlainText::Line> three = plain->Lines(text, 50, 3);
  ASSERT_EQ(three.size(), 3u);
  for (size_t i = 0; i < three.size(); ++i) EXPECT_EQ(three[i].length, all[i].length);
  EXPECT_TRUE(plain->Lines(text, 50, 0).empty());
  // An empty text still has its one empty line.
  ASSERT_EQ(plain->Lines(u"", 50, 5).size(), 1u);
  EXPECT_EQ(plain->Lines(u"", 50, 5)[0].length, 0);
}

// The panel over paragraphs and what MemoAdd appends, against the panel as QTextLayout alone set it.
struct PanelLine {
  QString text;
  QRectF rect;
  bool operator==(const PanelLine&) const = default;
};
std::ostream& operator<<(std::ostream& out, const PanelLine& line) {
  return out << '"' << line.text.toStdString() << "\" " << line.rect.x() << "," << line.rect.y() << " "
             << line.rect.width() << "x" << line.rect.height();
}

std::vector<PanelLine> ShapedPanel(const QString& text, const QFont& font, QSize box,
                                   std::vector<std::unique_ptr<QTextLayout>>& layouts) {
  std::vector<PanelLine> lines;
  const qreal height = QFontMetrics(font).height();
  qreal top = 0;
  for (QString paragraph : text.split(QStringLiteral("\r\n"))) {
    if (top >= box.height()) break;
    paragraph.replace(QChar(u'\r'), QChar(u' ')).replace(QChar(u'\n'), QChar(u' '));
    auto& layout = layouts.emplace_back(std::make_unique<QTextLayout>());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(false);
    layout->setText(paragraph);
    layout->setFont(font);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    bool any = false;
    for (; top < box.height(); top += height) {
      QTextLine line = layout->createLine();
      if (!line.isValid()) break;
      any = true;
      line.setLineWidth(box.width() - 2 * PanelLayout::kSideMargin);
      line.setPosition(QPointF(PanelLayout::kSideMargin, top));
      lines.push_back({paragraph.sliced(line.textStart(), line.textLength()),
                       QRectF(PanelLayout::kSideMargin, top, line.naturalTextWidth(), height)});
    }
    layout->endLayout();
    if (!any) top += height;
  }
  return lines;
}

std::vector<PanelLine> LinesOf(const PanelLayout& layout) {
  std::vector<PanelLine> lines;
  for (const PanelLayout::Line& line : layout.Lines()) lines.push_back({line.text, line.rect});
  return lines;
}

QImage Blank(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

TEST(PlainTextTest, PanelSetsAndDrawsAsTheLayoutDid) {
  Texts texts(7);
  const QSize box = kPanelRect.size();
  for (const auto& [name, font] : Faces()) {
    for (int round = 0; round < 12; ++round) {
      QStringList paragraphs;
      const auto count = 1 + texts.Below(6);
      for (size_t i = 0; i < count; ++i) {
        QString paragraph =
            texts.Below(5) == 0 ? QString() : texts.Next(static_cast<qsizetype>(1 + texts.Below(200)));
        // A lone line end shows as a blank.
        if (texts.Below(4) == 0)
          paragraph.insert(static_cast<qsizetype>(texts.Below(static_cast<size_t>(paragraph.size()) + 1)),
                           texts.Below(2) ? u'\n' : u'\r');
        paragraphs << paragraph;
      }
      const qsizetype kept = 1 + static_cast<qsizetype>(texts.Below(static_cast<size_t>(paragraphs.size())));
      const QString first = paragraphs.first(kept).join(QStringLiteral("\r\n"));
      const QString text = paragraphs.join(QStringLiteral("\r\n"));
      std::vector<std::unique_ptr<QTextLayout>> layouts;
      const std::vector<PanelLine> expected = ShapedPanel(text, font, box, layouts);

      PanelLayout panel(first, font, box);
      if (kept < paragraphs.size()) panel.Append(paragraphs.sliced(kept).join(QStringLiteral("\r\n")));
      ASSERT_EQ(LinesOf(panel), expected) << name << ": " << text.toStdString();

      // The same pixels, the whole panel and parts of it: a band, its first and last columns (the panel's
      // edges repainted with the surface beside it), a column and a box within.
      const int right = box.width() - 1;
      for (const QRectF clip :
           {QRectF(), QRectF(0, 30, box.width(), 25), QRectF(0, 0, 1, box.height()),
            QRectF(right, 0, 1, box.height()), QRectF(57, 0, 3, box.height()), QRectF(101.5, 17, 40, 90)}) {
        QImage drawn = Blank(box), shaped = Blank(box);
        for (auto [image, shaper] : {std::pair{&drawn, false}, std::pair{&shaped, true}}) {
          QPainter painter(image);
          if (!clip.isNull()) painter.setClipRect(clip);
          painter.setPen(QColor(109, 109, 109));
          painter.setFont(font);
          if (shaper) {
            for (const auto& layout : layouts) layout->draw(&painter, QPointF(0, 0), {}, clip);
          } else {
            panel.Draw(painter, clip);
          }
        }
        ASSERT_TRUE(SameImages(drawn, shaped, "plain-panel-" + name)) << text.toStdString();
      }
    }
  }
}

// A label the surface writes: its width, ascent, glyphs, ink and pixels as its own QTextLayout gives them.
TEST(PlainTextTest, LabelsMeasureAndDrawAsTheLayoutDid) {
  Texts texts(11);
  const QFont font = SurfaceFont();
  for (int round = 0; round < 300; ++round) {
    const QString text = texts.Next(static_cast<qsizetype>(1 + texts.Below(round < 10 ? 4000 : 40)));
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setNumColumns(static_cast<int>(text.size()));
    layout.endLayout();

    ShapedText shaped(text, font);
    ASSERT_EQ(shaped.Width(), qRound(line.horizontalAdvance())) << text.toStdString();
    ASSERT_EQ(shaped.LineAscent(), line.ascent()) << text.toStdString();
    if (text.size() > 200) continue;
    // Drawn the first time and again (when its ink is worked out from the glyphs), at a fractional place.
    const QPointF origin(3, 5.5);
    QImage expected = Blank(QSize(static_cast<int>(shaped.Width()) + 30, 40));
    {
      QPainter painter(&expected);
      painter.setPen(Qt::black);
      layout.draw(&painter, origin);
    }
    for (int time = 0; time < 2; ++time) {
      QImage drawn = Blank(expected.size());
      QPainter painter(&drawn);
      painter.setPen(Qt::black);
      shaped.Draw(painter, origin);
      painter.end();
      ASSERT_TRUE(SameImages(drawn, expected, "plain-label")) << time << ": " << text.toStdString();
    }
    if (shaped.Width() > 2048) continue;  // too wide to keep its ink
    const std::vector<ShapedText::InkRun>* ink = shaped.Ink(13, 10);
    ASSERT_NE(ink, nullptr);
    const QSize room(static_cast<int>(shaped.Width()) + 60, 60);
    QImage inked = Blank(room), drawn = Blank(room);
    for (const ShapedText::InkRun& run : *ink) {
      for (int x = 0; x < run.length; ++x) inked.setPixel(20 + run.dx + x, 20 + run.dy, qRgb(0, 0, 0));
    }
    QPainter painter(&drawn);
    painter.setPen(Qt::black);
    layout.draw(&painter, QPointF(20, 20 + 10 - line.ascent()));
    painter.end();
    ASSERT_TRUE(SameImages(inked, drawn, "plain-ink")) << text.toStdString();
  }
}

}  // namespace
}  // namespace quelvo
