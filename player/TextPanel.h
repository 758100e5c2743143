#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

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
  void Draw(QPainter& painter) const;

  // Inner margins between the box and its text.
  static constexpr int kSideMargin = 2;

 private:
  // Lays out one paragraph from `top`; false once the box is full.
  bool AddParagraph(QStringView paragraph, const QFont& font, QSize box, qreal& top);

  std::vector<std::unique_ptr<QTextLayout>> paragraphs_;
  std::vector<Line> lines_;
};

// The lesson's text panel: plain text (never markup), bold, disabled and greyed, no border, no scroll
// bars, never focused and deaf to the mouse; always shows its text from the first line.
class TextPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TextPanel(QWidget* parent = nullptr);
  ~TextPanel() override;

  void SetContent(const QString& text, const QFont& font);
  void SetColours(QColor background, QColor text);
  const QString& Text() const { return text_; }
  const PanelLayout& Layout() const { return *layout_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Relayout();

  QString text_;
  QFont panel_font_;
  QColor background_ = Qt::white;
  QColor text_colour_ = Qt::gray;
  std::unique_ptr<PanelLayout> layout_;
  QImage frame_;  // the panel as shown, in 32 bits whatever the screen's depth
};

}  // namespace quelvo
