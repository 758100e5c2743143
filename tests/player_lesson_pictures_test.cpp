// SPDX-License-Identifier: GPL-3.0-or-later
// The player window with a lesson's own pictures beside its script: shown in their slots by the slots'
// rules, read again at each restart, and a file that cannot be read named in the error box.
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <algorithm>
#include <filesystem>

#include "player_fixture.h"
#include "pictures/PictureCatalogue.h"

using quelvo::TForm2;
using quelvo::testing::ErrorRecorder;
using quelvo::testing::ScriptOf;
using quelvo::testing::TempFolder;

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;

// A blue line along row 20, then slot 3 at (10, 10), slot 4 at (10, 100) and slot 5 at (200, 200).
const std::string kLesson = ScriptOf({"Line", "0", "20", "390", "20", "1", "$FF0000", "Im3V", "10", "10",
                                      "Im4V", "10", "100", "Im5V", "200", "200", "Stop"});

QImage BuiltIn(int slot) {
  const quelvo::Picture& picture = quelvo::DecodeSlotPicture(slot);
  return QImage(picture.rgb.data(), picture.width, picture.height, 3 * picture.width, QImage::Format_RGB888)
      .convertToFormat(QImage::Format_RGB32);
}

struct LessonWithPictures {
  LessonWithPictures() { folder.Write("Dode/Dode.tvk", kLesson); }

  void Save(const QImage& picture, const char* name) {
    QVERIFY(picture.save(QString::fromStdString((folder.path() / "Dode" / name).string())));
  }

  void Open() {
    quelvo::Form2Links links;
    links.script = folder.path() / "Dode" / "Dode.tvk";
    links.error_box = errors.Box();
    form = std::make_unique<TForm2>(links);
    form->setFixedSize(800, 600);
  }

  void PlayToStop() {
    for (int step = 0; step < 5; ++step) form->Timer1Timer();
    QCoreApplication::processEvents();
  }

  QImage Shown(int slot) const {
    return form->LessonStage().Slot(slot).picture.convertToFormat(QImage::Format_RGB32);
  }

  TempFolder folder;
  ErrorRecorder errors;
  std::unique_ptr<TForm2> form;
};

// Slot 3's picture: red rows 5-14 over columns 5-24, then transparent columns 40-59, white elsewhere.
QImage SlotThreePicture() {
  QImage picture(153, 57, QImage::Format_ARGB32);
  picture.fill(kWhite);
  for (int y = 5; y < 15; ++y) {
    for (int x = 5; x < 25; ++x) picture.setPixel(x, y, kRed);
    for (int x = 40; x < 60; ++x) picture.setPixel(x, y, qRgba(0, 255, 0, 0));
  }
  return picture;
}

// Larger than slot 5 (89 x 57): red but for its white bottom-left pixel.
QImage Oversized() {
  QImage picture(120, 70, QImage::Format_RGB32);
  picture.fill(kRed);
  picture.setPixel(0, 69, kWhite);
  return picture;
}

class PlayerLessonPicturesTest : public QObject {
  Q_OBJECT

 private slots:
  void ShownInTheirSlotsByTheSlotsRules() {
    LessonWithPictures lesson;
    lesson.Save(SlotThreePicture(), "Im3.png");
    lesson.Save(Oversized(), "Im5.bmp");
    lesson.Open();
    QVERIFY(lesson.errors.messages.empty());
    QCOMPARE(lesson.Shown(4), BuiltIn(4));  // no picture of the lesson's own: the built-in one
    // Only what the slot can show is kept: its 89 x 57 corner, and the bottom row for the see-through colour.
    QCOMPARE(lesson.Shown(5).size(), QSize(89, 58));
    QCOMPARE(lesson.Shown(5).pixel(0, 57), kWhite);

    lesson.PlayToStop();
    const QImage window = lesson.form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(window.pixel(20, 20), kRed);    // picture (10, 10)
    QCOMPARE(window.pixel(60, 20), kBlue);   // transparent: the line beneath shows
    QCOMPARE(window.pixel(100, 20), kBlue);  // white: see-through
    QCOMPARE(window.pixel(100, 21), kWhite);
    // slot 5 cut to its 89 x 57
    QCOMPARE(window.pixel(200 + 88, 200 + 56), kRed);
    QCOMPARE(window.pixel(200 + 89, 200 + 20), kWhite);
    QCOMPARE(window.pixel(200 + 20, 200 + 57), kWhite);
  }

  void AFileThatCannotBeReadIsNamedAndTheSlotKeepsItsBuiltInPicture() {
    LessonWithPictures lesson;
    lesson.Save(SlotThreePicture(), "Im3.png");
    lesson.folder.Write("Dode/Im4.png", std::string("\x89PNG\r\n\x1a\n", 8) + "broken");
    lesson.folder.Write("Dode/Im6.bmp", "BM");
    lesson.Open();
    QCOMPARE(lesson.errors.messages.size(), size_t(1));  // one box for both files
    const std::string& message = lesson.errors.messages[0];
    const std::string dir = (lesson.folder.path() / "Dode").string();
    QVERIFY2(message.find(dir + "/Im4.png: PNG file:") != std::string::npos, message.c_str());
    QVERIFY2(message.find("\n" + dir + "/Im6.bmp: Bitmap too short") != std::string::npos, message.c_str());
    QCOMPARE(lesson.Shown(4), BuiltIn(4));
    QCOMPARE(lesson.Shown(6), BuiltIn(6));
    QCOMPARE(lesson.Shown(3).pixel(10, 10), kRed);
    // The script still opened and plays.
    lesson.PlayToStop();
    QVERIFY(!lesson.form->SpeedButton2().Enabled());
  }

  // However many pictures are broken, the box stays shorter than the screen: ten lines, then a count.
  void ManyBrokenPicturesGiveAShortBox() {
    LessonWithPictures lesson;
    for (int slot = 1; slot <= 22; ++slot)
      lesson.folder.Write("Dode/Im" + std::to_string(slot) + ".bmp", "BM");
    lesson.Open();
    QCOMPARE(lesson.errors.messages.size(), size_t(1));
    const std::string& message = lesson.errors.messages[0];
    QCOMPARE(std::count(message.begin(), message.end(), '\n'), 10);
    QVERIFY2(message.ends_with("\n(and 12 more pictures)"), message.c_str());
  }

  // A lesson folder the user may not search: one line for the folder, not one for each slot's name. Root
  // searches every folder, so the player is made in a child that has given up its privileges.
  void AFolderThatMayNotBeSearchedIsOneLine() {
    LessonWithPictures lesson;
    const std::filesystem::path dode = lesson.folder.path() / "Dode";
    std::filesystem::permissions(lesson.folder.path(), std::filesystem::perms::all);
    std::filesystem::permissions(dode, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      constexpr uid_t kNobody = 65534;
      if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(100);
      lesson.Open();
      const std::vector<std::string>& messages = lesson.errors.messages;
      const bool one_line = !messages.empty() && messages[0].find('\n') == std::string::npos &&
                            messages[0].find(dode.string() + ": Permission denied") == 0;
      const bool then_the_script = messages.size() == 2 && messages[1] == "File access denied";
      ::_exit(one_line && then_the_script ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    std::filesystem::permissions(dode, std::filesystem::perms::owner_all);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
  }

  void EachRestartReadsThePicturesAgain() {
    LessonWithPictures lesson;
    lesson.Save(SlotThreePicture(), "Im3.png");
    lesson.Open();
    lesson.PlayToStop();
    const qint64 untouched = lesson.form->LessonStage().Slot(7).picture.cacheKey();
    const qint64 same = lesson.form->LessonStage().Slot(3).picture.cacheKey();
    lesson.form->SpeedButton3Click();
    QVERIFY(lesson.errors.messages.empty());
    // pictures that stayed as they were are not given again
    QCOMPARE(lesson.form->LessonStage().Slot(3).picture.cacheKey(), same);
    QCOMPARE(lesson.form->LessonStage().Slot(7).picture.cacheKey(), untouched);

    QImage changed = SlotThreePicture();
    changed.setPixel(10, 10, kGreen);
    lesson.Save(changed, "Im3.png");
    lesson.Save(Oversized(), "Im7.png");
    lesson.form->SpeedButton3Click();
    QCOMPARE(lesson.Shown(3).pixel(10, 10), kGreen);
    QCOMPARE(lesson.Shown(7).size(), QSize(120, 70));
    QCoreApplication::processEvents();
    // the shown slot shows its new picture at once
    QCOMPARE(lesson.form->grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(20, 20), kGreen);

    lesson.folder.Write("Dode/Im3.png", "damaged");
    std::filesystem::remove(lesson.folder.path() / "Dode" / "Im7.png");
    lesson.form->SpeedButton3Click();
    QCOMPARE(lesson.errors.messages.size(), size_t(1));
    QVERIFY(lesson.errors.messages[0].find("Im3.png") != std::string::npos);
    QCOMPARE(lesson.Shown(3), BuiltIn(3));
    QCOMPARE(lesson.Shown(7), BuiltIn(7));
    QVERIFY(lesson.form->SpeedButton2().Enabled());  // and the restart itself happened
  }
};

}  // namespace

QTEST_MAIN(PlayerLessonPicturesTest)
#include "player_lesson_pictures_test.moc"
