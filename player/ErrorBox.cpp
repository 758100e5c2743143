// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <algorithm>

#include "lesson/Errors.h"
#include "stage/Conversions.h"

namespace quelvo {
namespace {

// The box sizes itself to its text, and laying out a script line of 200 MB would hold the program for a
// minute, to show what no screen can hold: a longer text shows its start and its end.
constexpr size_t kMostShownBytes = 2048;
constexpr char kEllipsis[] = "\x85";  // in Windows-1251

// The text as the box shows it: a C string, so it ends at a NUL.
std::string ShownText(const std::string& message) {
  std::string text = ErrorBoxText(message);
  text.resize(std::min(text.size(), text.find('\0')));
  if (text.size() > kMostShownBytes) {
    const size_t half = kMostShownBytes / 2;
    text = text.substr(0, half) + kEllipsis + text.substr(text.size() - half);
  }
  return text;
}

}  // namespace

void ShowErrorBox(const std::string& message) {
  QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                  Cp1251ToQString(ShownText(message)), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace quelvo
