#include "player/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

#include "lesson/Cp1251.h"
#include "lesson/Errors.h"

namespace quelvo {

void ShowErrorBox(const std::string& message) {
  QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                  QString::fromStdU16String(DecodeCp1251(ErrorBoxText(message))), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace quelvo
