// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "shell/PaletteScreen.h"
#include "shell/QtDisplay.h"

// After Qt's headers: Xlib's macros clash with them.
#include <X11/Xlib.h>

namespace quelvo {
namespace {

constexpr QSize kSplashSize{392, 266};
constexpr QRect kImage1Rect{QPoint(4, 4), TForm1::kPictureSize};  // 2, 2 inside the panel's 2-pixel sunken edge

// Draws a 1-pixel frame: `top_left` on the top and left lines, `bottom_right` on the others (and so on the
// corners they share with those). Filled as rectangles, the pixels a pen's lines would cover, without setting
// up the pen's stroking on the way to the splash's first paint.
void DrawFrame(QPainter& painter, QRect rect, const QColor& top_left, const QColor& bottom_right) {
  painter.fillRect(rect.left(), rect.top(), rect.width(), 1, top_left);
  painter.fillRect(rect.left(), rect.top(), 1, rect.height(), top_left);
  painter.fillRect(rect.left(), rect.bottom(), rect.width(), 1, bottom_right);
  painter.fillRect(rect.right(), rect.top(), 1, rect.height(), bottom_right);
}

// `Panel1`: a sunken client edge, then a lowered outer and a lowered inner bevel, around `Image1`, which
// shows the splash picture stretched to its whole area.
class SplashPanel : public QWidget {
 public:
  SplashPanel(const QImage& splash, QWidget* parent)
      : QWidget(parent),
        image1_(splash.scaled(kImage1Rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)) {
    setObjectName("Panel1");
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QPalette& colours = palette();
    const QRect all = rect();
    painter.fillRect(all, colours.color(QPalette::Button));
    DrawFrame(painter, all, colours.color(QPalette::Dark), colours.color(QPalette::Light));
    DrawFrame(painter, all.adjusted(1, 1, -1, -1), colours.color(QPalette::Shadow),
              colours.color(QPalette::Midlight));
    DrawFrame(painter, all.adjusted(2, 2, -2, -2), colours.color(QPalette::Dark),
              colours.color(QPalette::Light));
    DrawFrame(painter, all.adjusted(3, 3, -3, -3), colours.color(QPalette::Dark),
              colours.color(QPalette::Light));
    painter.drawImage(kImage1Rect.topLeft(), image1_);
  }

 private:
  QImage image1_;
};

}  // namespace

TForm1::TForm1(const QImage& splash, DisplayMode& display_mode,
               std::function<void(bool switched)> show_player)
    : display_mode_(display_mode), show_player_(std::move(show_player)) {
  setObjectName("Form1");
  setWindowTitle(QGuiApplication::applicationDisplayName());
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setFixedSize(kSplashSize);
  auto* panel = new SplashPanel(splash, this);
  panel->setGeometry(rect());

  timer1_.setObjectName("Timer1");
  // Precise: a coarse timer may fire up to 5% early, and the splash is promised five full seconds.
  timer1_.setTimerType(Qt::PreciseTimer);
  timer1_.setInterval(kSplashMilliseconds);
  connect(&timer1_, &QTimer::timeout, this, &TForm1::Timer1Timer);
  timer1_.start();
}

void TForm1::showEvent(QShowEvent* event) {
  if (!centred_) {
    centred_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->geometry();
      move(area.x() + std::max(0, (area.width() - width()) / 2),
           area.y() + std::max(0, (area.height() - height()) / 2));
    }
  }
  // On a screen Qt cannot paint (8-bit colour), the X server shows the splash, as the window's background.
  if (!shown_by_server_ && QtCannotPaint(*this)) {
    QImage look(size(), QImage::Format_RGB32);
    render(&look);
    shown_by_server_ = ShowAsBackground(*this, look);
    // Nothing left for Qt to paint, and nothing to warn about.
    if (shown_by_server_) setUpdatesEnabled(false);
  }
  QWidget::showEvent(event);
}

void TForm1::ShowPainted() {
  show();
  // The window paints itself when it is exposed; input waits for the event loop, when every window exists.
  // The timer only ends the wait where the window system is slow to map the window.
  QTimer give_up;
  give_up.setSingleShot(true);
  give_up.start(200);
  while (!(windowHandle() && windowHandle()->isExposed()) && give_up.isActive()) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
  }
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Until the X server has drawn it too. The server is woken on this processor as the picture is sent; were
  // the program to go on building its windows here, the server would wait for it, and the splash with it.
  if (Display* display = QtDisplay()) XSync(display, False);
}

void TForm1::closeEvent(QCloseEvent* event) {
  event->accept();
  QCoreApplication::quit();
}

void TForm1::Timer1Timer() {
  // A start-up error box still open holds the splash until it is closed, so the sequence below runs once,
  // from the program's own event loop, with every window created.
  if (QApplication::activeModalWidget()) {
    timer1_.setInterval(50);
    return;
  }
  timer1_.stop();
  hide();
  show_player_(display_mode_.SwitchDisplayMode());
}

}  // namespace quelvo
