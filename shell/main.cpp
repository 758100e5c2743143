#include <QApplication>
#include <QScreen>
#include <memory>

#include "player/Form2.h"
#include "shell/Form3.h"

// Until the splash window takes over the start, the player window is shown at once.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quelvo"));

  std::unique_ptr<quelvo::TForm3> form3;
  quelvo::Form2Links links;
  links.show_about = [&form3] {
    if (form3) form3->Show();
  };
  links.closed = [] { QApplication::quit(); };
  quelvo::TForm2 form2(std::move(links));
  form3 = std::make_unique<quelvo::TForm3>();

  // Maximized; the geometry also fills the screen where no window manager maximizes it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) form2.setGeometry(screen->geometry());
  form2.showMaximized();
  return QApplication::exec();
}
