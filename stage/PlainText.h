// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QPointF>
#include <QRawFont>
#include <QStringView>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace quelvo {

// Plain text in one of the stage's faces, set and drawn without the shaper. The faces neither kern nor join
// characters, so for a text made only of characters that each show as one glyph of the face itself (letters,
// digits and the punctuation lessons use; no controls, marks, right-to-left letters, tabs or soft hyphens)
// the shaper gives each character the glyph and advance it has alone. Those are measured once per font from
// QTextLayout itself; lines are broken by the rules QTextLayout follows, in the same 64ths of a pixel. Every
// result is QTextLayout's for the same text; a text with any other character goes through QTextLayout.
class PlainText {
 public:
  // The face's table, kept per thread as the toolkit's font cache is. A character is measured (from
  // QTextLayout itself) the first time a text has it.
  static std::shared_ptr<PlainText> Of(const QFont& font);

  // Whether every character of `text` is one this face sets, and the text is short enough for its widths
  // to stay within the toolkit's fixed-point range.
  bool Takes(QStringView text);

  // One line of a text wrapped as QTextLayout does with WrapAtWordBoundaryOrAnywhere.
  struct Line {
    qsizetype start;
    qsizetype length;    // with its trailing spaces, as QTextLine::textLength
    qsizetype trailing;  // those spaces, which have no glyphs in the line
    qreal width;         // QTextLine::naturalTextWidth
  };
  // The first `most` lines of `text` (which Takes) in lines `width` pixels wide.
  std::vector<Line> Lines(QStringView text, int width, qsizetype most) const;

  // QTextLine::horizontalAdvance of `text` (which Takes) on one unwrapped line.
  qreal Advance(QStringView text) const;
  // The line's ascent, and its height as QTextLine gives them.
  qreal Ascent() const { return ascent_; }
  qreal Height() const { return height_; }
  // The glyphs of `text` (which Takes) on one line starting at `origin`, on its baseline: what
  // QTextLayout::glyphRuns gives for that line, in one run.
  QGlyphRun Glyphs(QStringView text, QPointF origin) const;

  explicit PlainText(const QFont& font);

 private:
  struct Glyph {
    bool known = false;  // measured, or never to be
    quint32 index = 0;   // 0: the character is not taken
    int32_t advance = 0;
    int32_t overhang = 0;  // how far the ink reaches past the advance, as the layout counts it
    uint8_t script = 0;    // 0 common, else a script of its own: text is split into items where it changes
  };
  const Glyph* Find(char16_t c) const;
  Glyph* Slot(char16_t c);
  // Measures the characters of `text` not measured yet.
  void Measure(QStringView text);
  // One line from `from`, as QTextLine::setLineWidth lays it out.
  Line LayOutLine(QStringView text, const std::vector<bool>& breaks, const std::vector<qsizetype>& item_ends,
                  qsizetype from, int64_t width, bool anywhere) const;

  // The characters taken: U+0000..U+049F and U+2000..U+217F, by code.
  static constexpr char16_t kSecondBlock = 0x2000;
  std::array<Glyph, 0x4A0> first_{};
  std::array<Glyph, 0x180> second_{};
  QFont font_;
  int32_t widest_ = 1;
  int32_t least_right_bearing_ = 0;  // the face's, as a positive overhang
  qreal ascent_ = 0;
  qreal height_ = 0;
  QRawFont raw_font_;
};

}  // namespace quelvo
