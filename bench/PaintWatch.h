// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one window and its children repaint, seen by an event filter on the application: how many paint
// events came, and their areas in the window's coordinates since last taken. The showing benchmarks take a
// playing's areas with it, and tell the bare widget to repaint the very same ones.

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>
#include <utility>

namespace quelvo::bench {

class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* window) : window_(window) { QCoreApplication::instance()->installEventFilter(this); }
  ~PaintWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

  int paints = 0;
  QRegion TakeArea() { return std::exchange(area_, QRegion()); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->window() == window_) {
        ++paints;
        area_ += static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(window_, QPoint(0, 0)));
      }
    }
    return false;
  }

 private:
  QWidget* window_;
  QRegion area_;
};

}  // namespace quelvo::bench
