// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TempLesson.h"
#include "player/Form2.h"

namespace quelvo::testing {

// Records what the error box would show instead of opening it, and how many were open at once.
struct ErrorRecorder {
  std::vector<std::string> messages;
  int open = 0;
  int most_open = 0;
  std::function<void()> while_open;  // runs inside the "box", as a real box runs its own event loop

  ErrorBox Box() {
    return [this](const std::string& message) {
      messages.push_back(message);
      ++open;
      most_open = std::max(most_open, open);
      if (while_open) while_open();
      --open;
    };
  }
};

// A player window on a lesson script written into a fresh folder, fixed at the size it has on the
// full-screen 800 x 600 display.
struct PlayerFixture {
  explicit PlayerFixture(std::string_view script_bytes, bool write_script = true) {
    if (write_script) folder.Write("Dode/Dode.tvk", script_bytes);
    form = std::make_unique<TForm2>(Form2Links{
        .script = folder.path() / "Dode" / "Dode.tvk",
        .error_box = errors.Box(),
        .show_about = [this] { ++about_shown; },
        .closed = [this] { ++closed; },
    });
    form->setFixedSize(800, 600);
  }

  // Shows the window and waits until it is active and painted.
  bool Show() {
    form->show();
    form->activateWindow();
    return QTest::qWaitForWindowExposed(form.get()) && QTest::qWaitForWindowActive(form.get());
  }

  // One step, as a tick runs it, followed by the painting that comes before the next tick.
  void Step() {
    form->Timer1Timer();
    QCoreApplication::processEvents();
  }

  // The window painted afresh, everything in it.
  QImage Grab() { return form->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // What the window's backing store holds now: what its paints so far have left there.
  QImage BackingStore() {
    return form->screen()->grabWindow(form->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  }

  TempFolder folder;
  ErrorRecorder errors;
  int about_shown = 0;
  int closed = 0;
  std::unique_ptr<TForm2> form;
};

// A picture of `size` painted white, with `ink` of `colour` over it.
inline QImage PictureOf(QSize size, QRect ink, QRgb colour) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(Qt::white);
  for (int y = ink.top(); y <= ink.bottom(); ++y) {
    for (int x = ink.left(); x <= ink.right(); ++x) picture.setPixel(x, y, colour);
  }
  return picture;
}

// Saves a failing test's image in a folder of this run's own, kept for a look, and says where.
inline void SaveFailure(const QImage& image, const QString& name) {
  static const QString folder = [] {
    QTemporaryDir made(QDir::tempPath() + "/quelvo-player-failures-XXXXXX");
    made.setAutoRemove(false);
    return made.path();
  }();
  QString file = name;
  for (QChar& c : file) {
    if (!c.isLetterOrNumber()) c = u'-';
  }
  const QString path = folder + "/" + file + ".png";
  if (image.save(path)) qWarning("saved %s", qPrintable(path));
}

}  // namespace quelvo::testing
