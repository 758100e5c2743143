// SPDX-License-Identifier: GPL-3.0-or-later
// Backspace on the player window: back to the halt before, as the screen showed it, and on again from there.
#include <QtTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player_fixture.h"

using quelvo::testing::PictureOf;
using quelvo::testing::PlayerFixture;
using quelvo::testing::ScriptOf;

namespace {

// Three halts that differ in every part of the screen: surface, slots, panel text and size, the button.
const std::string kLesson =
    ScriptOf({"Line",  "10",    "20",    "300",   "20",   "5",     "255",  // red
              "Im4V",  "50",    "100",   "Memo",  "10",   "one",   "Pause",   "Rectangle",
              "20",    "40",    "200",   "300",   "2",    "65280", "3",  // green hatch
              "Im4V",  "120",   "300",   "Im6V",  "8",    "376",   "MemoAdd", "12",
              "two",   "Pause", "Clear", "Im4N",  "Text", "30",    "30",      "16711680",
              "three", "Memo",  "8",     "three", "Stop", "Memo",  "8",       "after the stop",
              "Pause"});

// What a halt showed.
struct Screen {
  QImage window;
  QString panel;
  bool next_enabled;
};

class Player {
 public:
  Player() : fixture_(kLesson) {
    quelvo::Stage& stage = fixture_.form->LessonStage();
    stage.SetSlotPicture(4, PictureOf({169, 65}, {10, 10, 100, 40}, qRgb(0, 0, 255)));
    stage.SetSlotPicture(6, PictureOf({353, 73}, {0, 0, 300, 20}, qRgb(200, 0, 200)));
  }
  bool Show() { return fixture_.Show(); }
  quelvo::TForm2& form() { return *fixture_.form; }

  void Key(Qt::Key key) {
    // Keys go to the focused control, as a user's do: the speed control.
    QTest::keyClick(form().TrackBar1(), key);
    QCoreApplication::processEvents();
  }
  // Enter, then steps until the lesson halts.
  void PlayToHalt() {
    Key(Qt::Key_Return);
    for (int i = 0; i < 1000 && form().Timer1().Enabled(); ++i) fixture_.Step();
  }
  Screen Now() { return {fixture_.Grab(), form().Memo1()->Text(), form().SpeedButton2().Enabled()}; }
  PlayerFixture& fixture() { return fixture_; }

 private:
  PlayerFixture fixture_;
};

bool SameScreen(const Screen& actual, const Screen& expected, const char* what) {
  if (actual.window != expected.window) {
    actual.window.save(QDir::temp().filePath(QString("quelvo-history-%1-actual.png").arg(what)));
    expected.window.save(QDir::temp().filePath(QString("quelvo-history-%1-expected.png").arg(what)));
    qWarning("%s: the window's pixels differ (saved in %s)", what, qPrintable(QDir::tempPath()));
    return false;
  }
  if (actual.panel != expected.panel) {
    qWarning("%s: panel '%s' instead of '%s'", what, qPrintable(actual.panel), qPrintable(expected.panel));
    return false;
  }
  if (actual.next_enabled != expected.next_enabled) {
    qWarning("%s: the next button is %s", what, actual.next_enabled ? "enabled" : "disabled");
    return false;
  }
  return true;
}

}  // namespace

class PlayerHistoryTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QCoreApplication::setApplicationName("Quelvo"); }

  void BackThroughEveryHaltAndOnAgain() {
    Player player;
    QVERIFY(player.Show());
    std::vector<Screen> halts;
    for (int i = 0; i < 3; ++i) {
      player.PlayToHalt();
      halts.push_back(player.Now());
    }
    QVERIFY(!halts[2].next_enabled);
    QVERIFY(halts[0].window != halts[1].window && halts[1].window != halts[2].window);

    player.Key(Qt::Key_Backspace);  // from the Stop
    QVERIFY(SameScreen(player.Now(), halts[1], "back-from-stop"));
    QVERIFY(player.form().SpeedButton2().Enabled());
    player.Key(Qt::Key_Backspace);
    QVERIFY(SameScreen(player.Now(), halts[0], "back-to-first"));
    player.Key(Qt::Key_Backspace);  // at the first halt: nothing
    QVERIFY(SameScreen(player.Now(), halts[0], "before-first"));
    QVERIFY(!player.form().Timer1().Enabled());

    player.PlayToHalt();
    QVERIFY(SameScreen(player.Now(), halts[1], "on-to-second"));
    player.Key(Qt::Key_Backspace);
    QVERIFY(SameScreen(player.Now(), halts[0], "back-again"));
    player.PlayToHalt();
    player.PlayToHalt();
    QVERIFY(SameScreen(player.Now(), halts[2], "on-to-stop"));
    // Past the Stop, as the first time: Enter reads on after it.
    player.PlayToHalt();
    QCOMPARE(player.form().Memo1()->Text(), QString("after the stop"));
    QVERIFY(player.fixture().errors.messages.empty());
  }

  void NothingWhileTheLessonRuns() {
    Player player;
    QVERIFY(player.Show());
    player.PlayToHalt();
    player.PlayToHalt();
    const Screen second = player.Now();
    player.Key(Qt::Key_Return);  // running again, before its first step
    QVERIFY(player.form().Timer1().Enabled());
    player.Key(Qt::Key_Backspace);
    QVERIFY(SameScreen(player.Now(), second, "while-running"));
    QCOMPARE(player.form().History().Size(), size_t{2});
    QVERIFY(player.form().Timer1().Enabled());
  }

  void RestartClearsTheHistory() {
    Player player;
    QVERIFY(player.Show());
    player.PlayToHalt();
    player.PlayToHalt();
    QCOMPARE(player.form().History().Size(), size_t{2});
    QTest::mouseClick(&player.form(), Qt::LeftButton, Qt::NoModifier,
                      player.form().SpeedButton3().Rect().center());
    QCOMPARE(player.form().History().Size(), size_t{0});
    const Screen after_restart = player.Now();
    player.Key(Qt::Key_Backspace);
    QVERIFY(SameScreen(player.Now(), after_restart, "after-restart"));

    // The restarted lesson's first halt has nothing before it.
    player.PlayToHalt();
    QCOMPARE(player.form().Memo1()->Text(), QString("one"));
    const Screen first = player.Now();
    player.Key(Qt::Key_Backspace);
    QVERIFY(SameScreen(player.Now(), first, "first-after-restart"));
    player.PlayToHalt();
    player.Key(Qt::Key_Backspace);
    QVERIFY(SameScreen(player.Now(), first, "back-after-restart"));
  }

  // The player let go right after a halt, while that halt may still be packed: the history waits for it
  // and nothing is left holding the halt's surface.
  void ClosedAtOnceAfterAHalt() {
    QImage surface;
    {
      auto player = std::make_unique<Player>();
      QVERIFY(player->Show());
      player->PlayToHalt();
      player->PlayToHalt();
      std::optional<QImage> shown = player->form().LessonStage().State().backing;
      QVERIFY(shown.has_value());
      surface = *shown;
    }
    QVERIFY(surface.isDetached());
    QVERIFY(!surface.isNull());
  }

  // The key works whichever widget of the window has it, the window itself included.
  void BackspaceOnTheWindowItself() {
    Player player;
    QVERIFY(player.Show());
    player.PlayToHalt();
    const Screen first = player.Now();
    player.PlayToHalt();
    QTest::keyClick(&player.form(), Qt::Key_Backspace);
    QCoreApplication::processEvents();
    QVERIFY(SameScreen(player.Now(), first, "on-the-window"));
  }
};

QTEST_MAIN(PlayerHistoryTest)
#include "player_history_test.moc"
