// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Startup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSocketNotifier>
#include <QTransform>
#include <QWidget>
#include <QWindow>

#include "lesson/Errors.h"
#include "pictures/PictureCatalogue.h"
#include "shell/Form1.h"
#include "shell/PaletteScreen.h"
#include "shell/WindowFrame.h"
#include "player/ErrorBox.h"
#include "stage/Conversions.h"

namespace quelvo {
namespace {

int signal_pipe[2] = {-1, -1};
volatile sig_atomic_t ending_signal = 0;

// The event loop ends the program; a step that runs long (a script line that never ends) keeps it from
// hearing, so a second after the signal the program ends where it stands. The guard puts the desktop back,
// as after any other death.
void EndNow(int) { ::_exit(128 + ending_signal); }

void WriteSignal(int signal_number) {
  const int saved_errno = errno;
  ending_signal = signal_number;
  const char byte = static_cast<char>(signal_number);
  [[maybe_unused]] const ssize_t ignored = ::write(signal_pipe[1], &byte, 1);
  ::alarm(1);
  errno = saved_errno;
}

// On Xwayland the toolkit's player window must be on screen before the request (see EmulatedPerClient).
// Xwayland stretches an emulated 800 x 600 over the whole monitor: on a monitor of another shape than 4:3
// circles would become ellipses, so there the mode is left alone and the player scales the layout itself.
class ToolkitDisplayMode : public DisplayMode {
 public:
  ToolkitDisplayMode(Display* display, std::string monitor, std::function<QWidget*()> player)
      : x11_(display, std::move(monitor)), player_(std::move(player)) {}

  bool SwitchDisplayMode() override {
    if (x11_.EmulatedPerClient()) {
      const QScreen* screen = QGuiApplication::primaryScreen();
      if (screen && !HasPlayerShape(screen->geometry().size())) {
        scaled_instead_ = true;
        return false;
      }
      if (QWidget* player = player_()) PutOnScreen(*player);
    }
    return x11_.SwitchDisplayMode();
  }
  void RestoreDisplayMode() override { x11_.RestoreDisplayMode(); }
  PlayerArea Area() const override { return x11_.Area(); }
  SwitchReport Report() const override { return x11_.Report(); }
  bool ScaledInstead() const override { return scaled_instead_; }

 private:
  // As an ordinary 800 x 600 window, until the compositor has mapped it; ShowPlayerWindow then makes it
  // full screen, and the compositor sizes it to the emulated monitor.
  static void PutOnScreen(QWidget& player) {
    player.setGeometry(0, 0, kPlayerScreenWidth, kPlayerScreenHeight);
    player.show();
    QElapsedTimer waited;
    waited.start();
    while (!(player.windowHandle() && player.windowHandle()->isExposed()) && waited.elapsed() < 2000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }

  X11DisplayMode x11_;
  std::function<QWidget*()> player_;
  bool scaled_instead_ = false;
};

// Full screen on the monitor that showed the splash, active.
void ShowFullScreenOn(QWidget& player, const QRect& monitor) {
  player.setGeometry(monitor);
  player.showFullScreen();
  player.raise();
  player.activateWindow();
  // Asked again once it is mapped, for the window managers that only heed the request then.
  QElapsedTimer waited;
  waited.start();
  while (!(player.windowHandle() && player.windowHandle()->isExposed()) && waited.elapsed() < 2000) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
  }
  AskFullScreen(player);
}

// Qt's smooth stretch of a picture without an alpha channel, as QImage::scaled makes it for a 24-bit one (a
// painter draws it through the scaling into a cleared image), into a 32-bit image: the window's own format,
// which the splash then copies without a conversion. Drawn in bands of rows: for a picture this small the
// painter then keeps the work on this thread instead of starting helper threads.
QImage StretchedSmoothly(const QImage& picture, QSize size) {
  constexpr int kBandRows = 32;
  QImage stretched(size, QImage::Format_RGB32);
  stretched.fill(0);
  QPainter painter(&stretched);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QTransform scaling = QTransform::fromScale(static_cast<qreal>(size.width()) / picture.width(),
                                                   static_cast<qreal>(size.height()) / picture.height());
  for (int top = 0; top < size.height(); top += kBandRows) {
    painter.resetTransform();
    painter.setClipRect(QRect(0, top, size.width(), kBandRows));  // in the image's own pixels
    painter.setTransform(scaling);
    painter.drawImage(QPoint(0, 0), picture);
  }
  return stretched;
}

}  // namespace

void PreferXWayland() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
}

void KeepDevicePixels() {
  for (const char* variable : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_USE_PHYSICAL_DPI"})
    qunsetenv(variable);
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  // Xft.dpi still sets the logical dpi, by which the style sizes its parts and point-sized fonts grow.
  qputenv("QT_FONT_DPI", "96");
}

std::unique_ptr<DisplayMode> DisplayModeFor(const QString& platform_name, std::function<QWidget*()> player) {
  if (platform_name == QLatin1String("xcb")) {
    // The toolkit's own connection: the display its windows are on (-display included), and the client
    // for which Xwayland emulates the mode.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) return std::make_unique<UnavailableDisplayMode>();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return std::make_unique<ToolkitDisplayMode>(
        x11->display(), screen ? screen->name().toStdString() : std::string(), std::move(player));
  }
  // Platforms without a real screen have nothing to switch; any other cannot make the request.
  if (platform_name == QLatin1String("offscreen") || platform_name == QLatin1String("minimal")) {
    return std::make_unique<VirtualDisplayMode>();
  }
  return std::make_unique<UnavailableDisplayMode>();
}

QIcon ProgramIcon() {
  QIcon icon;
  // The larger sizes are installed in the icon theme, where the desktop's launchers and switchers look; a
  // window icon carries every size it has in a window property, read at once.
  for (int size : {16, 32, 48, 64})
    icon.addFile(QStringLiteral(":/icons/quelvo-%1.png").arg(size), QSize(size, size));
  return icon;
}

QImage SplashImage() {
  try {
    // From 32-bit pixels: Qt's stretch reads them on its fast path.
    return StretchedSmoothly(Rgb32ImageOf(SplashPicture()), TForm1::kPictureSize);
  } catch (const PictureError& error) {
    ShowErrorBox(error.what());
    QImage blank(TForm1::kPictureSize, QImage::Format_RGB32);
    blank.fill(QGuiApplication::palette().color(QPalette::Button));
    return blank;
  }
}

bool HasPlayerShape(QSize monitor) {
  // 4:3 within a hundredth, as the 800 x 600 layout is.
  return std::abs(monitor.width() * kPlayerScreenHeight - monitor.height() * kPlayerScreenWidth) * 100 <=
         monitor.height() * kPlayerScreenWidth;
}

void ShowPlayerWindow(QWidget& player, const PlayerArea& area) {
  // The mode has just changed; the toolkit may not have heard of the monitor's new size yet.
  ShowFullScreenOn(player, QRect(area.x, area.y, area.width, area.height));
}

void ShowScaledPlayerWindow(QWidget& player) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ShowFullScreenOn(player, screen ? screen->geometry() : QRect(QPoint(0, 0), player.size()));
}

bool ShowPlayerAfterSplash(QWidget& player, bool switched, const DisplayMode& mode, std::FILE* err) {
  if (switched) {
    ShowPlayerWindow(player, mode.Area());
    return true;
  }
  if (QtCannotPaint(player)) return false;
  if (!mode.ScaledInstead()) std::fputs(kScaledNotice, err);
  ShowScaledPlayerWindow(player);
  return true;
}

void ShowPlayerInWindow(QWidget& player) {
  player.setWindowFlags(Qt::Window);
  player.resize(kPlayerScreenWidth, kPlayerScreenHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    player.move(area.x() + std::max(0, (area.width() - player.width()) / 2),
                area.y() + std::max(0, (area.height() - player.height()) / 2));
  }
  player.show();
  player.raise();
  player.activateWindow();
}

QuitOnSignals::QuitOnSignals() {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(signal_pipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    char byte;
    while (::read(signal_pipe[0], &byte, 1) > 0) {
    }
    ::alarm(0);  // heard in time: the program ends the ordinary way
    requested_ = true;
    // A box open now runs an event loop of its own, which the program's quit does not end (nor, before
    // the program's loop runs, anything else): it is closed, and so is any box that opens after this.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QDialog*>(window); box && box->isVisible()) box->done(QDialog::Rejected);
    }
    QCoreApplication::exit(0);
  });
  qApp->installEventFilter(this);
  struct sigaction action {};
  action.sa_handler = WriteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
  struct sigaction end_now {};
  end_now.sa_handler = EndNow;
  sigemptyset(&end_now.sa_mask);
  ::sigaction(SIGALRM, &end_now, nullptr);
}

bool QuitOnSignals::eventFilter(QObject* watched, QEvent* event) {
  if (requested_ && event->type() == QEvent::Show) {
    if (auto* box = qobject_cast<QDialog*>(watched)) {
      // Queued: the box's own loop must be running for its end to end it.
      QMetaObject::invokeMethod(
          box, [box] { box->done(QDialog::Rejected); }, Qt::QueuedConnection);
    }
  }
  return QObject::eventFilter(watched, event);
}

QuitOnSignals::~QuitOnSignals() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal_number, SIG_DFL);
  ::alarm(0);
  ::signal(SIGALRM, SIG_DFL);
  notifier_.reset();
  for (int& fd : signal_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace quelvo
