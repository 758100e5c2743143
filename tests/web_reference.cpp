// SPDX-License-Identifier: GPL-3.0-or-later
// Plays a lesson in the player window, as quelvo-frames does, and prints what the player shows at each halt
// that is not pixels, as JSON for the page tests: the panel's lines where its layout puts them, and the
// error boxes with the steps they come at.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <memory>

#include "lesson/Cp1251.h"
#include "lesson/Errors.h"
#include "play/LessonFile.h"
#include "play/Playthrough.h"
#include "player/Form2.h"
#include "player/HeadlessPlay.h"
#include "stage/StageAreas.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quelvo"));
  const std::filesystem::path script = argv[1];
  quelvo::Playthrough playthrough(script, quelvo::ReadLessonFile(script).Lines(), true);
  QJsonArray errors, halts;
  int64_t step = 0;
  std::unique_ptr<quelvo::TForm2> form;
  quelvo::Form2Links links;
  links.script = script;
  links.error_box = [&](const std::string& message) {
    errors.append(
        QJsonObject{{"step", static_cast<qint64>(step)},
                    {"text", QString::fromStdString(quelvo::Cp1251ToUtf8(quelvo::ErrorBoxText(message)))}});
  };
  form = std::make_unique<quelvo::TForm2>(std::move(links));
  form->resize(quelvo::kPlayerClientSize);
  quelvo::WindowPlay play(*form);
  step = 1;
  playthrough.Run(play, [&](int64_t number, bool halted) {
    if (halted) {
      QJsonArray lines;
      for (const quelvo::PanelLayout::Line& line : form->Memo1()->Layout().Lines()) {
        const QRectF r = line.rect.translated(quelvo::kPanelRect.topLeft());
        lines.append(QJsonArray{line.text, r.x(), r.y(), r.width(), r.height()});
      }
      halts.append(QJsonObject{{"step", static_cast<qint64>(number)}, {"lines", lines}});
    }
    step = number + 1;
    return true;
  });
  const QJsonObject out{
      {"halts", halts}, {"errors", errors}, {"steps", static_cast<qint64>(playthrough.Steps())}};
  std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
  return 0;
}
