// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bare floor the showing benchmarks set the player window against: a top-level widget of the player's
// kind (frameless, opaque) whose repaint of an area is one copy from a ready image in the window buffer's own
// format (RGB32 on a 24-bit screen, so the copy converts nothing). Nothing simpler puts those pixels on the
// screen through the toolkit.

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <utility>

namespace quelvo::bench {

class BareSurface : public QWidget {
 public:
  explicit BareSurface(QImage image)
      : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), image_(std::move(image)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  // The picture it repaints from, to change as a step changes the surface.
  QImage& Image() { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    for (const QRect& rect : event->region()) painter.drawImage(rect, image_, rect);
  }

 private:
  QImage image_;
};

}  // namespace quelvo::bench
