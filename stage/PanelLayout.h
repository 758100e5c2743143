// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QRectF>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "stage/PlainText.h"

class QTextLayout;
class QPainter;

namespace quelvo {

// Plain text set into a box: CR LF starts a new line, other text wraps at word boundaries and a word wider
// than the box is broken between characters. Only the lines that start inside the box are laid out, so
// the work is bounded by the box, not by the text.
class PanelLayout {
 public:
  struct Line {
    QString text;
    QRectF rect;  // in box coordinates
  };

  PanelLayout(const QString& text, const QFont& font, QSize box);
  ~PanelLayout();
  PanelLayout(PanelLayout&&) noexcept;
  PanelLayout& operator=(PanelLayout&&) noexcept;

  const std::vector<Line>& Lines() const { return lines_; }
  // Lays out `more` as if the text had been `text` + CR LF + `more` from the start: what MemoAdd makes.
  // Returns the part of the box whose look that changes: the rows of the new lines (empty when none shows).
  QRectF Append(QStringView more);
  // Draws the lines that meet `clip` (box coordinates; every line when it is null).
  void Draw(QPainter& painter, const QRectF& clip = QRectF()) const;

  // Inner margins between the box and its text.
  static constexpr int kSideMargin = 2;

 private:
  // Lays out the paragraphs of `text` below those laid out so far.
  void AddParagraphs(QStringView text);
  // Lays out one paragraph from `top`; false once the box is full.
  bool AddParagraph(QStringView paragraph, qreal& top);

  // A paragraph as it is drawn: through its QTextLayout, or (plain text) from its lines' glyphs, each
  // worked out when the line is first drawn.
  struct PlainLine {
    qsizetype start, length;  // without trailing spaces, which have no glyphs
    qreal top;
    mutable std::optional<QGlyphRun> glyphs;
  };
  struct Paragraph {
    std::unique_ptr<QTextLayout> layout;
    QString text;
    std::vector<PlainLine> lines;
  };

  QFont font_;
  QSize box_;
  std::shared_ptr<PlainText> plain_;
  qreal top_ = 0;
  bool full_ = false;  // nothing more can show

  std::vector<Paragraph> paragraphs_;
  std::vector<Line> lines_;
};

}  // namespace quelvo
