// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up baseline: a Qt Widgets program that shows the splash's picture as the splash does, in a
// window of the splash's size and place: the picture file decoded by Qt's own reader, scaled smoothly to the
// same 384 x 258 and painted at the same place. What the splash adds beyond that (its frame, the player
// built behind it) is what the row measures.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace {

class PictureWindow : public QWidget {
 public:
  PictureWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    picture_ = QImage(QStringLiteral(SPLASH_PICTURE))
                   .scaled(384, 258, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    setFixedSize(392, 266);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(4, 4, picture_);
  }

 private:
  QImage picture_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  PictureWindow window;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    window.move(area.x() + (area.width() - window.width()) / 2,
                area.y() + (area.height() - window.height()) / 2);
  }
  window.show();
  return QApplication::exec();
}
