#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;

namespace quelvo {

// Static text painted by its window, sized to its caption.
class PaintedLabel {
 public:
  PaintedLabel(QPoint place, QString caption, QFont font);

  const QRect& Rect() const { return rect_; }
  const QString& Caption() const { return caption_; }
  void Paint(QPainter& painter, QColor background, QColor text) const;

 private:
  QRect rect_;
  QString caption_;
  QFont font_;
};

}  // namespace quelvo
