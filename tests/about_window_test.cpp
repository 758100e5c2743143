// SPDX-License-Identifier: GPL-3.0-or-later
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "shell/Form3.h"

using quelvo::TForm3;

class AboutWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void Frame() {
    TForm3 about;
    QCOMPARE(about.windowTitle(), QString::fromUtf8("О программе"));
    QCOMPARE(about.minimumSize(), QSize(392, 266));
    QCOMPARE(about.maximumSize(), QSize(392, 266));
    const Qt::WindowFlags flags = about.windowFlags();
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    for (Qt::WindowType hint :
         {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
          Qt::WindowMaximizeButtonHint, Qt::WindowStaysOnTopHint}) {
      QVERIFY2(!flags.testFlag(hint), qPrintable(QString::number(hint, 16)));
    }
    QVERIFY(!about.isVisible());
    QCOMPARE(about.SpeedButton1()->text(), QString::fromUtf8("ОК"));
    QCOMPARE(about.SpeedButton1()->geometry(), QRect(120, 232, 145, 25));
    QCOMPARE(about.SpeedButton1()->focusPolicy(), Qt::NoFocus);
  }

  void Labels_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<int>("pixels");    // character height of the bold font
    QTest::addColumn<QString>("text");  // empty: a credit line of our own
    QTest::newRow("Label1") << 1 << QPoint(8, 8) << 16 << "Quelvo";
    QTest::newRow("Label2") << 2 << QPoint(8, 56) << 13 << QString::fromUtf8("Авторы разработчики");
    QTest::newRow("Label3") << 3 << QPoint(56, 72) << 13 << QString();
    QTest::newRow("Label4") << 4 << QPoint(56, 88) << 13 << QString();
    QTest::newRow("Label5") << 5 << QPoint(8, 120) << 13 << QString::fromUtf8("Преподаватели консультанты");
    QTest::newRow("Label6") << 6 << QPoint(56, 136) << 13 << QString();
    QTest::newRow("Label7") << 7 << QPoint(56, 152) << 13 << QString();
    QTest::newRow("Label8") << 8 << QPoint(64, 208) << 16 << QString();
  }
  void Labels() {
    QFETCH(int, number);
    QFETCH(QPoint, place);
    QFETCH(int, pixels);
    QFETCH(QString, text);
    TForm3 about;
    const QLabel* label = about.Label(number);
    QCOMPARE(label->pos(), place);
    QVERIFY(label->font().bold());
    QCOMPARE(label->font().pixelSize(), pixels);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    if (!text.isEmpty()) QCOMPARE(label->text(), text);
    QVERIFY(!label->text().isEmpty());
    // Sized to its text once the window is shown (measuring loads fonts, which start-up does without), and
    // inside the window.
    about.Show();
    QCOMPARE(label->size(), label->sizeHint());
    QVERIFY(QRect(QPoint(0, 0), about.size()).contains(label->geometry()));
  }

  // Centred the first time, then left where the user put it; Show while shown only raises it.
  void OneWindowAndItsPlace() {
    TForm3 about;
    about.Show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const QPoint centre = about.screen()->geometry().center();
    const QPoint frame_centre = about.frameGeometry().center();
    QVERIFY2((frame_centre - centre).manhattanLength() <= 2,
             qPrintable(QString("%1,%2").arg(frame_centre.x()).arg(frame_centre.y())));

    about.move(30, 40);
    const QPoint moved = about.pos();
    about.Show();
    QCOMPARE(about.pos(), moved);
    QTest::mouseClick(about.SpeedButton1(), Qt::LeftButton);
    QVERIFY(!about.isVisible());
    about.Show();
    QVERIFY(about.isVisible());
    QCOMPARE(about.pos(), moved);

    int windows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
      windows += qobject_cast<TForm3*>(widget) != nullptr;
    QCOMPARE(windows, 1);
  }

  // No control takes the focus, so the keys come to the window: Enter and Escape hide it as "ОК" does, any
  // other key leaves it; so does a close request, and Show brings it back.
  void KeysAndCloseRequest_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("hides");
    QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers{} << true;
    QTest::newRow("keypad Enter") << Qt::Key_Enter << Qt::KeyboardModifiers{Qt::KeypadModifier} << true;
    QTest::newRow("Escape") << Qt::Key_Escape << Qt::KeyboardModifiers{} << true;
    QTest::newRow("Space") << Qt::Key_Space << Qt::KeyboardModifiers{} << false;
    QTest::newRow("Tab") << Qt::Key_Tab << Qt::KeyboardModifiers{} << false;
  }
  void KeysAndCloseRequest() {
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, hides);
    TForm3 about;
    about.Show();
    QVERIFY(QTest::qWaitForWindowActive(&about));
    QTest::keyClick(&about, key, modifiers);
    QCOMPARE(about.isVisible(), !hides);
    about.Show();
    QVERIFY(about.isVisible());
    QVERIFY(about.close());
    QVERIFY(!about.isVisible());
    about.Show();
    QVERIFY(about.isVisible());
  }

  // Hidden, it hands the keyboard back to the player's window, as a window manager would.
  void GivesTheKeyboardBack() {
    QWidget player;
    TForm3 about;
    about.SetReturnWindow(&player);
    player.show();
    about.Show();
    QVERIFY(QTest::qWaitForWindowActive(&about));
    QTest::keyClick(&about, Qt::Key_Escape);
    QVERIFY(QTest::qWaitForWindowActive(&player));
  }
};

QTEST_MAIN(AboutWindowTest)
#include "about_window_test.moc"
