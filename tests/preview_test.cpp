// SPDX-License-Identifier: GPL-3.0-or-later
// The author's preview in-process, off screen: playing to a halt without the timer, the watch on the
// lesson's files, and the preview window that plays the lesson again on each save.
#include "shell/Preview.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QMessageBox>
#include <QSignalSpy>
#include <QtTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "player/Form2.h"
#include "player/HeadlessPlay.h"
#include "tests/TempLesson.h"

using quelvo::LessonWatch;
using quelvo::PlayToHalt;
using quelvo::PreviewWindow;
using quelvo::TForm2;
using quelvo::testing::ScriptOf;
using quelvo::testing::TempFolder;

namespace {

// Each stretch leaves its mark in the text panel, so a test sees where the lesson stands.
const std::string kThreeHalts = ScriptOf({"Memo", "8", "one", "Pause", "Memo", "8", "two", "Pause", "Memo",
                                          "8", "three", "Stop", "Memo", "8", "after stop"});

QString PanelText(TForm2& form) { return form.Memo1()->Text(); }

// Six halts, each one's text its number, and a change that shows at every halt.
std::string SixHalts(const std::string& mark = "") {
  std::vector<std::string> lines;
  for (int halt = 1; halt <= 6; ++halt) {
    for (const std::string& line : {std::string("Memo"), std::string("8"), std::to_string(halt) + mark,
                                    std::string(halt < 6 ? "Pause" : "Stop")}) {
      lines.push_back(line);
    }
  }
  std::string script;
  for (const std::string& line : lines) script += line + "\r\n";
  return script;
}

// A player window on `script` whose error boxes are only counted.
quelvo::Form2Links LinksTo(const std::filesystem::path& script, int* errors = nullptr) {
  quelvo::Form2Links links;
  links.script = script;
  links.error_box = [errors](const std::string&) {
    if (errors) ++*errors;
  };
  return links;
}

// What the preview writes to its report, read back from a temporary file.
class Report {
 public:
  Report() : file_(std::tmpfile()) {}
  ~Report() { std::fclose(file_); }
  std::FILE* file() const { return file_; }
  std::string Text() const {
    std::fflush(file_);
    std::string text;
    std::rewind(file_);
    char buffer[4096];
    while (const size_t got = std::fread(buffer, 1, sizeof buffer, file_)) text.append(buffer, got);
    return text;
  }

 private:
  std::FILE* file_;
};

// Counts message boxes that open, and closes each at once so that a test that fails never hangs on one.
class BoxCounter : public QObject {
 public:
  BoxCounter() { qApp->installEventFilter(this); }
  ~BoxCounter() override { qApp->removeEventFilter(this); }
  int opened = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        ++opened;
        QMetaObject::invokeMethod(
            box, [box] { box->done(0); }, Qt::QueuedConnection);
      }
    }
    return false;
  }
};

// Saves as editors do that write a new file and rename it over the old one.
void SaveByRename(const TempFolder& folder, const std::filesystem::path& script, std::string_view bytes) {
  const std::filesystem::path fresh = folder.Write(script.filename().string() + ".new", bytes);
  std::filesystem::rename(fresh, script);
}

// A preview whose author has played to the last halt of SixHalts(), and the lesson as it is saved next.
struct AtTheLastOfSixHalts {
  AtTheLastOfSixHalts() { PlayToHalt(preview.Player(), 6); }
  const TempFolder folder;
  const std::filesystem::path script = folder.Write("lesson.tvk", SixHalts());
  const Report report;
  PreviewWindow preview{script, {}, report.file()};
  const std::string changed = SixHalts("!");
};

}  // namespace

class PreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QCoreApplication::setApplicationName("Quelvo"); }

  void PlaysToTheHaltAsked_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("halt");
    QTest::addColumn<int>("reached");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<bool>("ended");
    const QByteArray three = QByteArray::fromStdString(kThreeHalts);
    QTest::newRow("the first pause") << three << 1 << 1 << "one" << false;
    QTest::newRow("the second pause") << three << 2 << 2 << "two" << false;
    QTest::newRow("Stop is a halt too") << three << 3 << 3 << "three" << false;
    QTest::newRow("beyond the last halt: on past Stop to the end") << three << 5 << 3 << "after stop" << true;
    QTest::newRow("no halt at all: the end")
        << QByteArray::fromStdString(ScriptOf({"Memo", "8", "only"})) << 1 << 0 << "only" << true;
    QTest::newRow("a step that fails is passed, the rest plays")
        << QByteArray::fromStdString(
               ScriptOf({"Line", "10", "abc", "30", "40", "1", "0", "Memo", "8", "after", "Pause"}))
        << 1 << 1 << "after" << false;
  }
  void PlaysToTheHaltAsked() {
    QFETCH(QByteArray, script);
    QFETCH(int, halt);
    const TempFolder folder;
    const std::filesystem::path path = folder.Write("lesson.tvk", script.toStdString());
    int errors = 0;
    TForm2 form(LinksTo(path, &errors));
    QTEST(PlayToHalt(form, halt), "reached");
    QTEST(PanelText(form), "panel");
    QTEST(form.LessonEnded(), "ended");
    QCOMPARE(form.Halts(), PlayToHalt(form, 0));
    // At a halt the timer is off, as after a "Pause" the student sees.
    if (!form.LessonEnded()) QVERIFY(!form.Timer1().Enabled());
  }

  void AScriptThatCannotBeOpenedPlaysNothing() {
    const TempFolder folder;
    int errors = 0;
    TForm2 form(LinksTo(folder.path() / "missing.tvk", &errors));
    QCOMPARE(PlayToHalt(form, 2), 0);
    QCOMPARE(errors, 1);  // the open's own, at creation; no step tried to read
  }

  // Restart starts the count again, so the preview plays to the halt reached since.
  void RestartCountsTheHaltsAgain() {
    const TempFolder folder;
    TForm2 form(LinksTo(folder.Write("lesson.tvk", kThreeHalts)));
    QCOMPARE(PlayToHalt(form, 2), 2);
    form.SpeedButton3Click();
    QCOMPARE(form.Halts(), 0);
    QCOMPARE(PlayToHalt(form, 1), 1);
    QCOMPARE(PanelText(form), QString("one"));
  }

  // One Saved() for each save that changed something the player reads, however the editor saves.
  void TheWatchSeesEachSave() {
    const TempFolder folder;
    const std::filesystem::path script = folder.Write("lesson.tvk", ScriptOf({"Stop"}));
    LessonWatch watch(script);
    QSignalSpy saved(&watch, &LessonWatch::Saved);
    const auto saves = [&saved](const char* what) {
      // Well within a second, also where the system has no file watches to spare and the toolkit only
      // looks once a second.
      const bool came = saved.wait(700);
      if (!came) qWarning("no Saved() after %s", what);
      // A save settles into one signal, not one for each piece the editor wrote.
      QTest::qWait(3 * LessonWatch::kSettleMs);
      const bool once = saved.count() == 1;
      if (!once) qWarning("%lld signals after %s", static_cast<long long>(saved.count()), what);
      saved.clear();
      return came && once;
    };
    const auto quiet = [&saved](const char* what) {
      const bool none = !saved.wait(4 * LessonWatch::kSettleMs + 200);
      if (!none) qWarning("a Saved() after %s", what);
      saved.clear();
      return none;
    };

    folder.Write("lesson.tvk", ScriptOf({"Clear", "Stop"}));
    QVERIFY(saves("a write in place"));
    SaveByRename(folder, script, ScriptOf({"Clear", "Pause", "Stop"}));
    QVERIFY(saves("a rename over the script"));
    // The watch now follows the renamed-in file, not the one it replaced.
    folder.Write("lesson.tvk", ScriptOf({"Stop"}));
    QVERIFY(saves("a write in place after the rename"));
    SaveByRename(folder, script, ScriptOf({"Memo", "8", "x", "Stop"}));
    QVERIFY(saves("a second rename"));
    folder.Write("lesson.tvk", ScriptOf({"Memo", "8", "x", "Stop"}));
    QVERIFY(quiet("the same bytes written again"));
    folder.Write(".lesson.tvk.swp", "editor state");
    QVERIFY(quiet("another file in the folder"));
    folder.Write("Im3.bmp", "not really a picture");
    QVERIFY(saves("a picture of the lesson's"));
    std::filesystem::remove(script);
    QVERIFY(saves("the script removed"));
    folder.Write("lesson.tvk", ScriptOf({"Stop"}));
    QVERIFY(saves("the script back again"));
  }

  // The author at the second halt saves a change: the window plays again to the second halt and shows
  // the change there, and plays on from there as the lesson now is.
  void ASaveShowsTheChangeAtTheSameHalt() {
    const TempFolder folder;
    const std::filesystem::path script = folder.Write("lesson.tvk", kThreeHalts);
    const Report report;
    PreviewWindow preview(script, {}, report.file());
    QCOMPARE(preview.Player().Halts(), 1);  // at once, without a key
    QCOMPARE(PanelText(preview.Player()), QString("one"));
    preview.Player().TrackBar1()->setValue(400);
    PlayToHalt(preview.Player(), 2);

    std::string changed = kThreeHalts;
    changed.replace(changed.find("two"), 3, "TWO");
    SaveByRename(folder, script, changed);
    QTRY_COMPARE_WITH_TIMEOUT(PanelText(preview.Player()), QString("TWO"), 2000);
    QCOMPARE(preview.Player().Halts(), 2);
    QVERIFY(!preview.Player().Timer1().Enabled());
    QCOMPARE(preview.Player().TrackBar1()->value(), 400);  // the speed the author chose stays
    QVERIFY(preview.Player().isVisibleTo(&preview));
    QCOMPARE(preview.Player().geometry(), QRect(0, 0, 800, 600));
    PlayToHalt(preview.Player(), 3);
    QCOMPARE(PanelText(preview.Player()), QString("three"));
    QVERIFY(QString::fromStdString(report.Text())
                .contains(QString::fromStdString(script.string()) + ": played to halt 2 in "));
  }

  // Backspace works on the player a save put in place (the replay kept its halts), and the next save
  // plays to the halt gone back to.
  void BackspaceGoesBackInAReloadedPreview() {
    const TempFolder folder;
    const std::filesystem::path script = folder.Write("lesson.tvk", kThreeHalts);
    const Report report;
    PreviewWindow preview(script, {}, report.file());
    PlayToHalt(preview.Player(), 3);
    preview.Reload();
    QCOMPARE(preview.Player().Halts(), 3);
    QTest::keyClick(preview.Player().TrackBar1(), Qt::Key_Backspace);
    QCOMPARE(preview.Player().Halts(), 2);
    QCOMPARE(PanelText(preview.Player()), QString("two"));
    preview.Reload();
    QCOMPARE(preview.Player().Halts(), 2);
    QCOMPARE(PanelText(preview.Player()), QString("two"));
    QTest::keyClick(preview.Player().TrackBar1(), Qt::Key_Backspace);
    QCOMPARE(PanelText(preview.Player()), QString("one"));
    PlayToHalt(preview.Player(), 2);
    QCOMPARE(PanelText(preview.Player()), QString("two"));
  }

  // The halts a reload keeps for Backspace are those of the lesson now shown, and the window goes on
  // keeping the halts the author plays on to: back from one played to after the reload, and on back past
  // the halt the reload stood at, each halt looks as a fresh play of the lesson shows it.
  void GoingBackAfterAReloadShowsEachHaltAsPlayed() {
    // Each halt draws a line of its own and names itself in the panel; `colour` tells the saves apart.
    const auto lesson = [](const std::string& colour) {
      std::string script;
      for (int halt = 1; halt <= 5; ++halt) {
        const std::string y = std::to_string(20 * halt);
        script += ScriptOf(
            {"Line", "10", y, "200", y, "3", colour, "Memo", "8", std::to_string(halt) + colour, "Pause"});
      }
      return script;
    };
    const TempFolder folder;
    const std::filesystem::path script = folder.Write("lesson.tvk", lesson("255"));
    const Report report;
    PreviewWindow preview(script, {}, report.file());
    PlayToHalt(preview.Player(), 3);
    folder.Write("lesson.tvk", lesson("65280"));
    preview.Reload();
    QCOMPARE(preview.Player().Halts(), 3);
    PlayToHalt(preview.Player(), 4);
    for (int halt = 4; halt >= 1; --halt) {
      TForm2 fresh(LinksTo(script));
      PlayToHalt(fresh, halt);
      QCOMPARE(preview.Player().Halts(), halt);
      QCOMPARE(PanelText(preview.Player()), PanelText(fresh));
      QVERIFY(preview.Player().LessonStage().HasBackingImage());
      QVERIFY2(*preview.Player().LessonStage().BackingImage() == *fresh.LessonStage().BackingImage(),
               qPrintable(QString("the surface differs at halt %1").arg(halt)));
      QTest::keyClick(preview.Player().TrackBar1(), Qt::Key_Backspace);
    }
    QCOMPARE(preview.Player().Halts(), 1);  // no halt before the first
  }

  // The lesson's own pictures at each save, as a fresh player reads them: a picture rewritten shows anew,
  // one removed gives its slot back the built-in picture, one left alone stays.
  void EachSaveShowsTheLessonsOwnPicturesAsTheyNowAre() {
    const TempFolder folder;
    const std::filesystem::path script = folder.Write("lesson.tvk", kThreeHalts);
    const auto save = [&folder](const char* name, QRgb colour) {
      QImage picture(8, 8, QImage::Format_RGB32);
      picture.fill(colour);
      picture.setPixel(0, 7, qRgb(255, 255, 255));  // the see-through colour
      return picture.save(QString::fromStdString((folder.path() / name).string()));
    };
    QVERIFY(save("Im3.png", qRgb(255, 0, 0)));
    QVERIFY(save("Im4.png", qRgb(0, 0, 255)));
    const Report report;
    PreviewWindow preview(script, {}, report.file());
    const auto same_as_fresh = [&](const char* what) {
      TForm2 fresh(LinksTo(script));
      for (const int slot : {3, 4}) {
        if (preview.Player().LessonStage().Slot(slot).picture != fresh.LessonStage().Slot(slot).picture) {
          qWarning("slot %d differs from a fresh player's after %s", slot, what);
          return false;
        }
      }
      return true;
    };
    QVERIFY(same_as_fresh("the start"));
    QCOMPARE(preview.Player().LessonStage().Slot(3).picture.pixel(2, 2), qRgb(255, 0, 0));
    QVERIFY(save("Im3.png", qRgb(0, 255, 0)));
    preview.Reload();
    QCOMPARE(preview.Player().LessonStage().Slot(3).picture.pixel(2, 2), qRgb(0, 255, 0));
    QVERIFY(same_as_fresh("a picture rewritten"));
    std::filesystem::remove(folder.path() / "Im3.png");
    preview.Reload();
    QVERIFY(same_as_fresh("a picture removed"));
    QVERIFY(preview.Player().LessonStage().Slot(3).picture.pixel(2, 2) != qRgb(0, 255, 0));
  }

  void AShorterLessonShowsItsLastHalt() {
    const TempFolder folder;
    const std::filesystem::path script = folder.Write("lesson.tvk", kThreeHalts);
    const Report report;
    PreviewWindow preview(script, {}, report.file());
    PlayToHalt(preview.Player(), 3);
    folder.Write("lesson.tvk", ScriptOf({"Memo", "8", "first", "Pause", "Memo", "8", "end"}));
    preview.Reload();
    QCOMPARE(preview.Player().Halts(), 1);
    QCOMPARE(PanelText(preview.Player()), QString("first"));
  }

  // The halt the author stands at is the author's: a reload that reaches fewer halts shows its last, the
  // next goes back; only the author's own moves on the short lesson move it, even back to where they were.
  void TheAuthorsHaltOutlivesAShortReload_data() {
    QTest::addColumn<QString>("moves");  // B Backspace, E Enter (on to the next halt), R restart
    QTest::addColumn<int>("halt_after");
    QTest::newRow("no move: back to the author's halt") << "" << 6;
    QTest::newRow("Backspace on the short lesson") << "B" << 2;
    QTest::newRow("back and on again: the author is at that halt") << "BE" << 3;
    QTest::newRow("restart") << "R" << 1;
    QTest::newRow("restart and on twice") << "REE" << 2;
  }
  void TheAuthorsHaltOutlivesAShortReload() {
    QFETCH(QString, moves);
    QFETCH(int, halt_after);
    AtTheLastOfSixHalts at;
    const TempFolder& folder = at.folder;
    PreviewWindow& preview = at.preview;
    const std::string& whole = at.changed;
    // Cut after the third halt's "Pause": the lesson now halts three times.
    folder.Write("lesson.tvk", whole.substr(0, whole.find("Pause", whole.find("3!")) + 7));
    preview.Reload();
    QCOMPARE(preview.Player().Halts(), 3);
    QCOMPARE(PanelText(preview.Player()), QString("3!"));
    for (const QChar move : moves) {
      if (move == 'B') QTest::keyClick(preview.Player().TrackBar1(), Qt::Key_Backspace);
      if (move == 'E') PlayToHalt(preview.Player(), preview.Player().Halts() + 1);
      if (move == 'R') preview.Player().SpeedButton3Click();
    }
    folder.Write("lesson.tvk", whole);
    preview.Reload();
    QCOMPARE(preview.Player().Halts(), halt_after);
    QCOMPARE(PanelText(preview.Player()), QString::number(halt_after) + "!");
  }

  // An editor that saves in place in two writes: the watch may well see the first alone, and the second
  // must bring the author back to where they stood.
  void ASlowSaveInPlaceKeepsTheAuthorsHalt_data() {
    QTest::addColumn<double>("first_part");
    QTest::addColumn<int>("delay_ms");
    QTest::newRow("truncated, written 50 ms later") << 0.0 << 50;
    QTest::newRow("a fifth written, the rest 0.3 s later") << 0.2 << 300;
  }
  void ASlowSaveInPlaceKeepsTheAuthorsHalt() {
    QFETCH(double, first_part);
    QFETCH(int, delay_ms);
    AtTheLastOfSixHalts at;
    PreviewWindow& preview = at.preview;
    const std::string& whole = at.changed;
    const std::filesystem::path& script = at.script;
    const Report& report = at.report;
    const size_t first = static_cast<size_t>(static_cast<double>(whole.size()) * first_part);
    {
      std::ofstream out(script, std::ios::binary | std::ios::trunc);
      out.write(whole.data(), static_cast<std::streamsize>(first));
      out.flush();
      QTest::qWait(delay_ms);
      out.write(whole.data() + first, static_cast<std::streamsize>(whole.size() - first));
    }
    QTRY_COMPARE_WITH_TIMEOUT(PanelText(preview.Player()), QString("6!"), 2000);
    QCOMPARE(preview.Player().Halts(), 6);
    // The half-written file was played too, or this row showed nothing. 50 ms is close to the watch's
    // settling time, so a loaded machine may see the save as one.
    // Played at the start, the half-written file, the whole one.
    const bool saw_half = QString::fromStdString(report.Text()).count(": played to ") == 3;
    if (!saw_half && delay_ms < 10 * LessonWatch::kSettleMs) QSKIP("the watch saw the two writes as one");
    QVERIFY2(saw_half, report.Text().c_str());
  }

  // A broken line: its finding is reported, no box opens, and what plays is shown.
  void FindingsGoToTheReportAndNoBoxOpens() {
    const TempFolder folder;
    const std::filesystem::path script = folder.Write("lesson.tvk", kThreeHalts);
    const Report report;
    const BoxCounter boxes;
    PreviewWindow preview(script, {}, report.file());
    QCOMPARE(report.Text().find("error"), std::string::npos);

    folder.Write("lesson.tvk", ScriptOf({"Memo", "8", "one", "Line", "10", "abc", "30", "40", "1", "0",
                                         "Memo", "8", "still here", "Pause", "Stop"}));
    preview.Reload();
    QCOMPARE(PanelText(preview.Player()), QString("still here"));
    const std::string name = script.string();
    QVERIFY2(report.Text().find(name + ":6: error: 'abc' is not a valid integer value") != std::string::npos,
             report.Text().c_str());
    // The same fault met again as the author plays on from a restart: reported with its line, no box.
    const size_t before = report.Text().size();
    preview.Player().SpeedButton3Click();
    PlayToHalt(preview.Player(), 1);
    QVERIFY2(report.Text().substr(before).find(name + ":6: error: 'abc' is not a valid integer value.") !=
                 std::string::npos,
             report.Text().c_str());
    QCOMPARE(boxes.opened, 0);
  }

  // Between a delete and the next save there is no lesson: the one last played stays on show.
  void AScriptThatIsGoneLeavesTheWindowAsItWas() {
    const TempFolder folder;
    const std::filesystem::path script = folder.Write("lesson.tvk", kThreeHalts);
    const Report report;
    const BoxCounter boxes;
    PreviewWindow preview(script, {}, report.file());
    PlayToHalt(preview.Player(), 2);
    const TForm2* shown = &preview.Player();
    std::filesystem::remove(script);
    preview.Reload();
    QCOMPARE(&preview.Player(), shown);
    QCOMPARE(PanelText(preview.Player()), QString("two"));
    QVERIFY2(report.Text().find(script.string() + ": error: ") != std::string::npos, report.Text().c_str());
    QCOMPARE(boxes.opened, 0);
  }

  // A name that cannot be followed (a link to itself) or a folder the author may not search: reported as
  // the player says it, never an abort, and the lesson last played stays on show.
  void AScriptThatCannotBeReachedIsReportedAndTheLessonStays() {
    const TempFolder folder;
    const std::filesystem::path loop = folder.path() / "loop.tvk";
    std::filesystem::create_symlink(loop.filename(), loop);
    {
      const Report report;
      PreviewWindow preview(loop, {}, report.file());
      QVERIFY2(report.Text().find(loop.string() + ": error: I/O error 40.") != std::string::npos,
               report.Text().c_str());
    }

    const std::filesystem::path script = folder.Write("lesson.tvk", kThreeHalts);
    const Report report;
    const BoxCounter boxes;
    PreviewWindow preview(script, {}, report.file());
    PlayToHalt(preview.Player(), 2);
    const TForm2* shown = &preview.Player();
    std::filesystem::remove(script);
    std::filesystem::create_symlink(script.filename(), script);
    preview.Reload();
    QCOMPARE(&preview.Player(), shown);
    QCOMPARE(PanelText(preview.Player()), QString("two"));
    QVERIFY2(report.Text().find(script.string() + ": error: I/O error 40.") != std::string::npos,
             report.Text().c_str());
    QCOMPARE(boxes.opened, 0);
  }

  // Root searches every folder, so as root the preview is started in a child that has given up its
  // privileges.
  void AFolderThatMayNotBeSearchedIsReported() {
    const TempFolder folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    const std::filesystem::path script = folder.Write("locked/lesson.tvk", kThreeHalts);
    std::filesystem::permissions(folder.path() / "locked", std::filesystem::perms::none);
    const Report report;
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      constexpr uid_t kNobody = 65534;
      if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(100);
      PreviewWindow preview(script, {}, report.file());
      ::_exit(report.Text().find(script.string() + ": error: File access denied.") != std::string::npos ? 0
                                                                                                       : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    std::filesystem::permissions(folder.path() / "locked", std::filesystem::perms::owner_all);
    QVERIFY2(WIFEXITED(status), "the preview did not end by itself");
    QVERIFY2(WEXITSTATUS(status) == 0, report.Text().c_str());
  }

  // The exit button, like closing the window, ends the preview.
  void TheExitButtonClosesThePreview() {
    const TempFolder folder;
    const Report report;
    PreviewWindow preview(folder.Write("lesson.tvk", kThreeHalts), {}, report.file());
    QSignalSpy closed(&preview, &PreviewWindow::Closed);
    preview.Player().SpeedButton5Click();
    QCOMPARE(closed.count(), 1);
  }
};

QTEST_MAIN(PreviewTest)
#include "preview_test.moc"
