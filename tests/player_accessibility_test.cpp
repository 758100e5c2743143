// SPDX-License-Identifier: GPL-3.0-or-later
// The player window's accessible interfaces in-process, off screen: what a screen reader is given, where
// it is on the screen (also in a scaled window) and what its actions do. The same tree on a
// real accessibility bus: accessibility_test.py.
#include <QAccessible>
#include <QtTest>

#include "player/PlayerAccessibility.h"
#include "player_fixture.h"
#include "player/WindowLayout.h"

using quelvo::PlayerPart;
using quelvo::testing::PlayerFixture;
using quelvo::testing::ScriptOf;

namespace {

const std::string kLesson =
    ScriptOf({"Memo", "8", "one", "Pause", "MemoAdd", "8", "two", "Pause", "Memo", "8", "new", "Stop"});

QAccessibleInterface* Part(PlayerFixture& player, PlayerPart part) {
  return QAccessible::queryAccessibleInterface(player.form.get())->child(static_cast<int>(part));
}

}  // namespace

class PlayerAccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QCoreApplication::setApplicationName("Quelvo"); }

  // Each part where it is shown, in an 800 x 600 window and in one twice as big, where the layout is
  // scaled by 2 and the panel and speed control are shown through its picture.
  void PlacesOnTheScreen_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<double>("scale");
    QTest::newRow("800 x 600") << QSize(800, 600) << 1.0;
    QTest::newRow("1600 x 1200, scaled") << QSize(1600, 1200) << 2.0;
  }
  void PlacesOnTheScreen() {
    QFETCH(QSize, window);
    QFETCH(double, scale);
    PlayerFixture player(kLesson);
    player.form->setFixedSize(window);
    QVERIFY(player.Show());
    const QPoint corner = player.form->mapToGlobal(QPoint(0, 0));
    const auto scaled = [&](QRect rect) {
      return QRect(corner + rect.topLeft() * scale, rect.size() * scale);
    };
    QCOMPARE(Part(player, PlayerPart::NextButton)->rect(), scaled(quelvo::kSpeedButton2.rect));
    QCOMPARE(Part(player, PlayerPart::ExitButton)->rect(), scaled(quelvo::kSpeedButton5.rect));
    QCOMPARE(Part(player, PlayerPart::Panel)->rect(), scaled(quelvo::kPanelRect));
    QCOMPARE(Part(player, PlayerPart::TrackBar1)->rect(), scaled(quelvo::kTrackBar1.rect));
    QCOMPARE(Part(player, PlayerPart::Surface)->rect(), scaled(quelvo::kSurfaceRect));
    // A screen reader's pointer over the exit button finds it.
    const QPoint inside = scaled(quelvo::kSpeedButton5.rect).center();
    QCOMPARE(QAccessible::queryAccessibleInterface(player.form.get())->childAt(inside.x(), inside.y()),
             Part(player, PlayerPart::ExitButton));
  }

  // The speed control's value is the step interval; setting it moves the control as a key would.
  void SpeedIsTheStepInterval() {
    PlayerFixture player(kLesson);
    QVERIFY(player.Show());
    QAccessibleValueInterface* speed = Part(player, PlayerPart::TrackBar1)->valueInterface();
    QVERIFY(speed);
    QCOMPARE(speed->currentValue().toInt(), 250);
    QCOMPARE(speed->minimumValue().toInt(), 250);
    QCOMPARE(speed->maximumValue().toInt(), 750);
    speed->setCurrentValue(600);
    QCOMPARE(player.form->TrackBar1()->value(), 400);
    QCOMPARE(player.form->Timer1().Interval(), 600u);
    QCOMPARE(speed->currentValue().toInt(), 600);
  }

  // A press runs from the event loop, as a click does; a greyed button offers none, while Enter still
  // goes on after "Stop".
  void PressActions() {
    PlayerFixture player(kLesson);
    QVERIFY(player.Show());
    QAccessibleActionInterface* next = Part(player, PlayerPart::NextButton)->actionInterface();
    QCOMPARE(next->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    QCOMPARE(next->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
             (QStringList{"Return", "Space"}));
    next->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(!player.form->Timer1().Enabled());
    QCoreApplication::processEvents();
    QVERIFY(player.form->Timer1().Enabled());

    Part(player, PlayerPart::AuthorsButton)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(player.about_shown, 1);

    for (int i = 0; i < 6; ++i) player.Step();  // to "Stop"
    QVERIFY(!player.form->SpeedButton2().Enabled());
    QVERIFY(Part(player, PlayerPart::NextButton)->state().disabled);
    QVERIFY(next->actionNames().isEmpty());

    Part(player, PlayerPart::ExitButton)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(player.closed, 1);
  }

  // The panel's text as shown: read-only text, not a control that is off. (What it tells as it changes
  // needs a real accessibility bus: the offscreen platform has none, and the toolkit sends nothing then.)
  void PanelText() {
    PlayerFixture player(kLesson);
    QVERIFY(player.Show());
    QAccessibleInterface* panel = Part(player, PlayerPart::Panel);
    QAccessibleTextInterface* text = panel->textInterface();
    QVERIFY(text);
    QVERIFY(panel->state().readOnly);
    QVERIFY(!panel->state().disabled);
    QVERIFY(!panel->state().focusable);

    player.Step();
    QCOMPARE(text->text(0, text->characterCount()), QString("one"));
    player.Step();
    player.Step();
    QCOMPARE(text->text(0, -1), QString("one\r\ntwo"));
    QCOMPARE(text->text(5, 8), QString("two"));
    QCOMPARE(text->text(7, 100), QString("o"));
    player.Step();
    player.Step();
    QCOMPARE(text->text(0, -1), QString("new"));
  }
};

QTEST_MAIN(PlayerAccessibilityTest)
#include "player_accessibility_test.moc"
