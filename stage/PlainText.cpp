// SPDX-License-Identifier: GPL-3.0-or-later
#include "stage/PlainText.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace quelvo {
namespace {

// QTextLayout measures in 64ths of a pixel and turns a real into them by truncation.
int32_t Fixed(qreal value) { return static_cast<int32_t>(value * 64); }

// Characters a lesson's Windows-1251 text shows, beyond printable ASCII and Cyrillic: the no-break space and
// the Latin-1 signs, and the upper half's other letters (Ґ, ґ), dashes, quotes and signs. The soft hyphen is
// left out: the layout gives it a width only where a line breaks after it.
bool Candidate(char16_t c) {
  if (c >= 0x20 && c <= 0x7E) return true;
  if (c >= 0xA0 && c <= 0xBF) return c != 0xAD;
  if (c >= 0x400 && c <= 0x45F) return true;
  constexpr char16_t kSigns[] = {0x490,  0x491,  0x2013, 0x2014, 0x2018, 0x2019, 0x201A,
                                 0x201C, 0x201D, 0x201E, 0x2020, 0x2021, 0x2022, 0x2026,
                                 0x2030, 0x2039, 0x203A, 0x20AC, 0x2116, 0x2122};
  return std::find(std::begin(kSigns), std::end(kSigns), c) != std::end(kSigns);
}

// Unwrapped, left to right: how ShapedText sets a label, and how a character is measured here.
QTextOption OneLine() {
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  option.setWrapMode(QTextOption::NoWrap);
  return option;
}

// QTextLayout splits a text into items where the script changes, a character of the common script going
// with the one before it (and at the start with the first script), and an item every 4096 characters.
// Where an item ends decides which glyph's bearing counts when a word does not fit.
constexpr qsizetype kLongestItem = 4096;

// Only the space is a breaking blank; a no-break space is set as a letter.
constexpr char16_t kSpace = u' ';

}  // namespace

PlainText::PlainText(const QFont& font) : font_(font) {
  least_right_bearing_ = -std::min(Fixed(QFontMetricsF(font).minRightBearing()), 0);
}

// Characters are measured when a text first has them, several in one layout: each followed by a space, so
// that none can touch another. Its advance is where the space after it starts.
void PlainText::Measure(QStringView text) {
  QString sample;
  std::vector<Glyph*> measured;
  for (QChar c : text) {
    Glyph* glyph = Slot(c.unicode());
    if (glyph == nullptr || glyph->known) continue;
    glyph->known = true;
    if (!Candidate(c.unicode())) continue;
    measured.push_back(glyph);
    sample += c;
    sample += QChar(kSpace);
  }
  if (measured.empty()) return;

  QTextLayout layout(sample, font_);
  layout.setTextOption(OneLine());
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setNumColumns(static_cast<int>(sample.size()));
  layout.endLayout();
  struct Shaped {
    quint32 index;
    qreal x;
    QRawFont font;
  };
  std::vector<Shaped> shaped;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    for (qsizetype i = 0; i < run.glyphIndexes().size(); ++i) {
      shaped.push_back({run.glyphIndexes()[i], run.positions()[i].x(), run.rawFont()});
    }
  }
  if (!raw_font_.isValid() && !shaped.empty()) {
    raw_font_ = shaped.front().font;
    ascent_ = line.ascent();
    height_ = line.height();
  }
  // Each character must have come out as the one glyph the face maps it to, in the face itself (not a
  // fallback); else the sample says nothing of any of them, and each is measured alone.
  const QList<quint32> mapped = raw_font_.glyphIndexesForString(sample);
  bool one_to_one = shaped.size() == static_cast<size_t>(sample.size()) && line.ascent() == ascent_;
  for (size_t i = 0; one_to_one && i < shaped.size(); ++i) {
    one_to_one = shaped[i].index != 0 && shaped[i].index == mapped[static_cast<qsizetype>(i)] &&
                 shaped[i].font == raw_font_;
  }
  if (!one_to_one) {
    if (measured.size() > 1) {
      for (qsizetype i = 0; i < static_cast<qsizetype>(measured.size()); ++i) {
        measured[static_cast<size_t>(i)]->known = false;
        Measure(QStringView(sample).sliced(2 * i, 1));
      }
    }
    return;
  }
  const QFontMetricsF metrics(font_);
  for (size_t i = 0; i < measured.size(); ++i) {
    const qreal advance = (shaped[2 * i + 1].x - shaped[2 * i].x) * 64;
    if (advance != std::round(advance) || advance < 0) continue;
    const QChar c = sample[static_cast<qsizetype>(2 * i)];
    if (c.script() < QChar::Script_Common) continue;
    Glyph& glyph = *measured[i];
    glyph.index = shaped[2 * i].index;
    glyph.advance = static_cast<int32_t>(advance);
    // How far the ink reaches past the advance, as the layout takes it from the metrics.
    glyph.overhang = -std::min(Fixed(metrics.rightBearing(c)), 0);
    glyph.script = c.script() == QChar::Script_Common ? 0 : static_cast<uint8_t>(c.script());
    widest_ = std::max(widest_, glyph.advance);
  }
}

std::shared_ptr<PlainText> PlainText::Of(const QFont& font) {
  // A lesson uses the surface font and a few panel sizes; the oldest goes when more come.
  constexpr size_t kFonts = 8;
  thread_local std::vector<std::shared_ptr<PlainText>> fonts;
  for (const auto& table : fonts) {
    if (table->font_ == font) return table;
  }
  if (fonts.size() >= kFonts) fonts.erase(fonts.begin());
  return fonts.emplace_back(std::make_shared<PlainText>(font));
}

PlainText::Glyph* PlainText::Slot(char16_t c) {
  if (c < first_.size()) return &first_[c];
  if (c >= kSecondBlock && static_cast<size_t>(c - kSecondBlock) < second_.size()) {
    return &second_[static_cast<size_t>(c - kSecondBlock)];
  }
  return nullptr;
}

const PlainText::Glyph* PlainText::Find(char16_t c) const {
  if (c < first_.size()) return first_[c].index != 0 ? &first_[c] : nullptr;
  if (c >= kSecondBlock && static_cast<size_t>(c - kSecondBlock) < second_.size()) {
    const Glyph& glyph = second_[static_cast<size_t>(c - kSecondBlock)];
    return glyph.index != 0 ? &glyph : nullptr;
  }
  return nullptr;
}

bool PlainText::Takes(QStringView text) {
  Measure(text);
  // Widths are summed as the layout does, in 32-bit 64ths of a pixel: a text whose sum could pass 2^30
  // goes through the layout.
  if (text.size() > (qsizetype{1} << 30) / widest_) return false;
  return std::all_of(text.begin(), text.end(), [this](QChar c) { return Find(c.unicode()) != nullptr; });
}

qreal PlainText::Advance(QStringView text) const {
  int64_t sum = 0;
  for (QChar c : text) sum += Find(c.unicode())->advance;
  return static_cast<qreal>(sum) / 64;
}

QGlyphRun PlainText::Glyphs(QStringView text, QPointF origin) const {
  QList<quint32> indexes;
  QList<QPointF> positions;
  indexes.reserve(text.size());
  positions.reserve(text.size());
  int64_t x = 0;
  for (QChar c : text) {
    const Glyph* glyph = Find(c.unicode());
    indexes.append(glyph->index);
    positions.append(QPointF(origin.x() + static_cast<qreal>(x) / 64, origin.y()));
    x += glyph->advance;
  }
  QGlyphRun run;
  run.setRawFont(raw_font_);
  run.setGlyphIndexes(indexes);
  run.setPositions(positions);
  return run;
}

std::vector<PlainText::Line> PlainText::Lines(QStringView text, int width, qsizetype most) const {
  std::vector<Line> lines;
  if (most <= 0) return lines;
  const qsizetype size = text.size();
  // Where a line may break: before the character at each position.
  std::vector<bool> breaks(static_cast<size_t>(size) + 1, false);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
  for (qsizetype at = finder.toNextBoundary(); at >= 0 && at <= size; at = finder.toNextBoundary()) {
    breaks[static_cast<size_t>(at)] = true;
  }
  std::vector<qsizetype> item_ends;
  {
    uint8_t script = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
      const uint8_t next = Find(text[i].unicode())->script;
      const bool new_script = next != 0 && next != script && script != 0;
      if (next != 0 && script == 0) script = next;
      if (new_script || i - start == kLongestItem) {
        item_ends.push_back(i);
        start = i;
        if (new_script) script = next;
      }
    }
    item_ends.push_back(size);
  }
  // The layout holds a line's width to what its fixed point can take.
  constexpr int kWidest = INT_MAX / 256;
  const int64_t line_width = int64_t{std::min(width, kWidest)} * 64;
  qsizetype from = 0;
  do {
    lines.push_back(LayOutLine(text, breaks, item_ends, from, line_width, false));
    from = lines.back().start + lines.back().length;
  } while (from < size && static_cast<qsizetype>(lines.size()) < most);
  return lines;
}

// The rules of QTextLine::setLineWidth for text whose every character is one glyph and one cluster, no
// character but the space a blank and none a tab, object, separator or soft hyphen. A line gathers a word
// (up to where a line may break) and the spaces after it, and takes them while they fit; the ink of the
// line's last glyph past its advance counts in its width. A line without a word that fits whole is laid
// out again breaking anywhere.
PlainText::Line PlainText::LayOutLine(QStringView text, const std::vector<bool>& breaks,
                                      const std::vector<qsizetype>& item_ends, qsizetype from, int64_t width,
                                      bool anywhere) const {
  const qsizetype size = text.size();
  if (from >= size) return {from, 0, 0, 0};
  const auto advance = [&](qsizetype at) { return int64_t{Find(text[at].unicode())->advance}; };
  const auto overhang = [&](qsizetype at) { return int64_t{Find(text[at].unicode())->overhang}; };
  constexpr int64_t kNotYet = -1;

  int64_t line = 0, word = 0, spaces = 0;  // widths
  qsizetype line_length = 0, word_length = 0, spaces_length = 0;
  int64_t bearing = kNotYet;
  qsizetype previous = -1;  // the character whose bearing counts should the word not fit; -1 none
  bool blank = true;        // the line's last piece was spaces
  const auto bearing_width = [&] { return bearing == kNotYet ? 0 : bearing; };
  // Takes the pending word and spaces unless they overflow a line that has something already.
  const auto full_otherwise_take = [&] {
    if (line_length != 0 && line + word + spaces + bearing_width() > width) return true;
    line += word + spaces;
    line_length += word_length + spaces_length;
    word = spaces = 0;
    word_length = spaces_length = 0;
    return false;
  };

  qsizetype at = from;
  auto item_end = std::upper_bound(item_ends.begin(), item_ends.end(), at);
  bool done = false;
  while (!done && at < size) {
    bearing = kNotYet;
    if (at == *item_end) ++item_end;
    const qsizetype end = *item_end;
    if (text[at] == kSpace) {
      blank = true;
      while (at < end && text[at] == kSpace) {
        spaces += advance(at);
        ++spaces_length;
        ++at;
      }
      // Spaces that fall out of the line end it, as its trailing spaces.
      done = spaces > width;
      continue;
    }
    blank = false;
    // The glyph before the word, found as the layout finds it: by its place in its own item, but among the
    // glyphs of the item the word starts, so at the start of an item it is another (or none).
    const qsizetype item_start = item_end == item_ends.begin() ? 0 : *(item_end - 1);
    if (at == item_start && at > 0) {
      const qsizetype previous_start = item_end - item_ends.begin() >= 2 ? *(item_end - 2) : 0;
      const qsizetype place = at - 1 - previous_start;
      previous = place < end - item_start ? item_start + place : -1;
    } else {
      previous = at - 1;
    }
    bool at_break = false;
    do {
      word += advance(at);
      ++word_length;
      ++at;
      if (at >= size || text[at] == kSpace || breaks[static_cast<size_t>(at)]) {
        at_break = true;
        break;
      }
    } while (!anywhere && at < end);
    if (at_break || anywhere) {
      if (line + word + spaces + least_right_bearing_ > width) bearing = overhang(at - 1);
      if (full_otherwise_take()) {
        // The bearing that counts is the glyph's before the word that did not fit.
        bearing = previous >= 0 ? overhang(previous) : kNotYet;
        done = true;
        continue;
      }
    }
    previous = at - 1;
  }
  if (!done) full_otherwise_take();

  if (bearing == kNotYet && !blank && at > 0) bearing = overhang(at - 1);
  line += bearing_width();
  if (line_length == 0) {
    line += word;
    line_length += word_length;
  }
  if (!anywhere && line > width) return LayOutLine(text, breaks, item_ends, from, width, true);
  return {from, line_length + spaces_length, spaces_length, static_cast<qreal>(line) / 64};
}

}  // namespace quelvo
