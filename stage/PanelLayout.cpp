// SPDX-License-Identifier: GPL-3.0-or-later
#include "stage/PanelLayout.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace quelvo {
namespace {

// A paragraph is laid out from a prefix that grows until the box is full, so a huge text costs no more
// than what shows. A paragraph whose first this many characters still leave room (zero-width characters)
// shows only those.
constexpr qsizetype kFirstPrefix = 4096;
constexpr qsizetype kLongestPrefix = qsizetype{1} << 18;

}  // namespace

PanelLayout::PanelLayout(const QString& text, const QFont& font, QSize box)
    : font_(font), box_(box), plain_(PlainText::Of(font)) {
  AddParagraphs(text);
}

QRectF PanelLayout::Append(QStringView more) {
  const qreal from = top_;
  AddParagraphs(more);
  const qreal to = std::min(top_, static_cast<qreal>(box_.height()));
  return to > from ? QRectF(0, from, box_.width(), to - from) : QRectF();
}

void PanelLayout::AddParagraphs(QStringView text) {
  qsizetype from = 0;
  while (!full_ && from <= text.size()) {
    const qsizetype crlf = text.indexOf(u"\r\n", from);
    const qsizetype end = crlf < 0 ? text.size() : crlf;
    full_ = !AddParagraph(text.sliced(from, end - from), top_);
    if (crlf < 0) break;
    from = crlf + 2;
  }
}

PanelLayout::~PanelLayout() = default;
PanelLayout::PanelLayout(PanelLayout&&) noexcept = default;
PanelLayout& PanelLayout::operator=(PanelLayout&&) noexcept = default;

bool PanelLayout::AddParagraph(QStringView paragraph, qreal& top) {
  if (top >= box_.height()) return false;
  // Whole pixels from line to line.
  const int line_height = std::max(1, QFontMetrics(font_).height());
  const int width = std::max(1, box_.width() - 2 * kSideMargin);

  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setUseDesignMetrics(false);

  qsizetype prefix = std::min(paragraph.size(), kFirstPrefix);
  for (;;) {
    // A lone CR or LF is no line break here; it shows as a blank so words stay apart.
    QString shown = paragraph.first(prefix).toString();
    shown.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));

    Paragraph laid;
    std::vector<Line> lines;
    qreal y = top;
    qsizetype laid_end = 0;  // where the last line ends
    if (plain_->Takes(shown)) {
      // Tops are whole pixels, so the lines that start inside the box can be counted.
      const qsizetype room = (box_.height() - static_cast<qsizetype>(top) + line_height - 1) / line_height;
      for (const PlainText::Line& line : plain_->Lines(shown, width, room)) {
        laid.lines.push_back({line.start, line.length - line.trailing, y, std::nullopt});
        lines.push_back(
            {shown.sliced(line.start, line.length), QRectF(kSideMargin, y, line.width, line_height)});
        laid_end = line.start + line.length;
        y += line_height;
      }
      laid.text = shown;
    } else {
      auto layout = std::make_unique<QTextLayout>(shown, font_);
      layout->setTextOption(option);
      layout->setCacheEnabled(true);
      layout->beginLayout();
      for (;;) {
        if (y >= box_.height()) break;
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition(QPointF(kSideMargin, y));
        lines.push_back({shown.sliced(line.textStart(), line.textLength()),
                         QRectF(kSideMargin, y, line.naturalTextWidth(), line_height)});
        laid_end = line.textStart() + line.textLength();
        y += line_height;
      }
      layout->endLayout();
      laid.layout = std::move(layout);
    }

    // The last line may have been cut by the prefix rather than by the box: lay out more text.
    const bool cut_by_prefix = !lines.empty() && laid_end >= prefix;
    if (cut_by_prefix && prefix < paragraph.size() && prefix < kLongestPrefix) {
      prefix = std::min({paragraph.size(), prefix * 2, kLongestPrefix});
      continue;
    }
    // An empty paragraph still takes a line.
    if (lines.empty()) y += line_height;
    for (Line& line : lines) {
      if (line.rect.top() < box_.height()) lines_.push_back(std::move(line));
    }
    paragraphs_.push_back(std::move(laid));
    top = y;
    return top < box_.height();
  }
}

void PanelLayout::Draw(QPainter& painter, const QRectF& clip) const {
  for (const Paragraph& paragraph : paragraphs_) {
    if (paragraph.layout) {
      paragraph.layout->draw(&painter, QPointF(0, 0), {}, clip);
      continue;
    }
    for (const PlainLine& line : paragraph.lines) {
      // Lines wholly outside the clip are passed over, as QTextLayout::draw does.
      if (clip.isValid() && (line.top > clip.bottom() || line.top + plain_->Height() < clip.top())) continue;
      if (!line.glyphs) {
        line.glyphs = plain_->Glyphs(QStringView(paragraph.text).sliced(line.start, line.length),
                                     QPointF(kSideMargin, line.top + plain_->Ascent()));
      }
      painter.drawGlyphRun(QPointF(0, 0), *line.glyphs);
    }
  }
}

}  // namespace quelvo
