#include "shell/Startup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QWidget>

#include "lesson/Errors.h"
#include "player/ErrorBox.h"
#include "stage/PictureCatalogue.h"

namespace quelvo {
namespace {

int signal_pipe[2] = {-1, -1};

void WriteSignal(int signal_number) {
  const char byte = static_cast<char>(signal_number);
  [[maybe_unused]] const ssize_t ignored = ::write(signal_pipe[1], &byte, 1);
}

}  // namespace

void PreferXWayland() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
}

std::unique_ptr<DisplayMode> DisplayModeFor(const QString& platform_name) {
  if (platform_name == QLatin1String("xcb")) return std::make_unique<X11DisplayMode>();
  // Platforms without a real screen have nothing to switch; any other cannot make the request.
  if (platform_name == QLatin1String("offscreen") || platform_name == QLatin1String("minimal")) {
    return std::make_unique<VirtualDisplayMode>();
  }
  return std::make_unique<UnavailableDisplayMode>();
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) icon.addFile(QStringLiteral(":/icons/quelvo-%1.png").arg(size));
  return icon;
}

QImage SplashImage() {
  try {
    const Picture splash = SplashPicture();
    QImage image(splash.width, splash.height, QImage::Format_RGB888);
    for (int y = 0; y < splash.height; ++y) {
      const auto row_bytes = static_cast<size_t>(splash.width) * 3;
      std::copy_n(splash.rgb.data() + static_cast<size_t>(y) * row_bytes, row_bytes, image.scanLine(y));
    }
    return image;
  } catch (const LessonError& error) {
    ShowErrorBox(error.message());
    QImage blank(393, 210, QImage::Format_RGB888);
    blank.fill(QGuiApplication::palette().color(QPalette::Button));
    return blank;
  }
}

void ShowPlayerWindow(QWidget& player) {
  // The mode has just changed; the toolkit may not have heard of the new screen size yet.
  const QSize size(kPlayerScreenWidth, kPlayerScreenHeight);
  QRect area(QPoint(0, 0), size);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) area = QRect(screen->geometry().topLeft(), size);
  player.setGeometry(area);
  player.showFullScreen();
  player.raise();
  player.activateWindow();
}

QuitOnSignals::QuitOnSignals() {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(signal_pipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [] {
    char byte;
    while (::read(signal_pipe[0], &byte, 1) > 0) {
    }
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = WriteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal_number, SIG_DFL);
  notifier_.reset();
  for (int& fd : signal_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace quelvo
