// SPDX-License-Identifier: GPL-3.0-or-later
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

  // Measured the first time it is asked for: no font is loaded before the label is needed.
  const QRect& Rect() const;
  const QString& Caption() const { return caption_; }
  void Paint(QPainter& painter, QColor background, QColor text) const;

 private:
  QPoint place_;
  mutable QRect rect_;  // null until measured
  QString caption_;
  QFont font_;
};

}  // namespace quelvo
