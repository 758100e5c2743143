// SPDX-License-Identifier: GPL-3.0-or-later
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <cmath>
#include <string>

#include "lesson/Cp1251.h"
#include "lesson/Errors.h"
#include "player/ErrorBox.h"
#include "player_fixture.h"
#include "shell/Form3.h"
#include "pictures/PictureCatalogue.h"

using quelvo::EncodeCp1251;
using quelvo::TForm2;
using quelvo::TrackBar;
using quelvo::testing::PlayerFixture;
using quelvo::testing::ScriptOf;

namespace {

// Each step leaves a mark in the text panel, so the tests can see which line the script is at.
const std::string kLesson =
    ScriptOf({"Memo", "8", "one", "Pause", "Memo", "8", "two", "Stop", "Memo", "8", "three"});

QString PanelText(PlayerFixture& player) { return player.form->Memo1()->Text(); }

QPoint Centre(const quelvo::SpeedButton& button) { return button.Rect().center(); }

void Click(PlayerFixture& player, const quelvo::SpeedButton& button) {
  QTest::mouseClick(player.form.get(), Qt::LeftButton, Qt::NoModifier, Centre(button));
}

struct ImageDifference {
  int largest = 0;  // in one channel of one pixel, 0 to 255
  double mean = 0;  // of the largest channel difference, over the pixels
};
ImageDifference Difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return {255, 255};
  ImageDifference difference;
  qint64 sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
      sum += d;
      difference.largest = std::max(difference.largest, d);
    }
  }
  difference.mean = static_cast<double>(sum) / std::max(1, a.width() * a.height());
  return difference;
}

// The backing store holds what a fresh paint of the whole window gives: exactly at whole factors; between
// them the smoothing of a part repainted alone may round otherwise, by a level or three, never a seam.
bool RepaintedAsAfresh(PlayerFixture& player, double scale) {
  const ImageDifference difference = Difference(player.BackingStore(), player.Grab());
  return difference.largest <= (scale == std::floor(scale) ? 0 : 3);
}

// Where the window system would deliver a click at `at` of the window: to the child widget there.
void ClickAt(QWidget& window, QPoint at) {
  QWidget* target = window.childAt(at);
  if (target == nullptr) target = &window;
  QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(&window, at));
}

void PressEnter(PlayerFixture& player, Qt::Key key = Qt::Key_Return, Qt::KeyboardModifiers modifiers = {}) {
  QTest::keyClick(player.form->TrackBar1(), key, modifiers);
}

}  // namespace

class PlayerWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QCoreApplication::setApplicationName("Quelvo"); }

  // The controls' places and captions, as laid out at 96 dpi; the literal numbers are the layout's own.
  void Layout() {
    PlayerFixture player(kLesson);
    TForm2& form = *player.form;
    QCOMPARE(form.SpeedButton2().Rect(), QRect(680, 472, 113, 25));
    QCOMPARE(form.SpeedButton3().Rect(), QRect(680, 504, 113, 25));
    QCOMPARE(form.SpeedButton4().Rect(), QRect(680, 536, 111, 25));
    QCOMPARE(form.SpeedButton5().Rect(), QRect(680, 568, 113, 25));
    QCOMPARE(form.SpeedButton2().Caption(), QString("->"));
    QCOMPARE(form.SpeedButton3().Caption(), QString::fromUtf8("В начало"));
    QCOMPARE(form.SpeedButton4().Caption(), QString::fromUtf8("Об авторах"));
    QCOMPARE(form.SpeedButton5().Caption(), QString::fromUtf8("Выход"));
    QCOMPARE(form.Label1().Caption(), QString::fromUtf8("Скорость просмотра"));
    QCOMPARE(form.Label1().Rect().topLeft(), QPoint(528, 528));
    QCOMPARE(form.Memo1()->geometry(), QRect(392, 0, 409, 465));
    QCOMPARE(form.TrackBar1()->geometry(), QRect(520, 544, 150, 45));
    QCOMPARE(form.TrackBar1()->minimum(), 250);
    QCOMPARE(form.TrackBar1()->maximum(), 750);
    QCOMPARE(form.TrackBar1()->value(), 750);
    QCOMPARE(form.Timer1().Interval(), 250u);
    QVERIFY(!form.Timer1().Enabled());
  }

  // The panel's grey comes from the desktop palette, darkened where the theme's disabled-text grey would be
  // too pale to read on the window colour (4.5:1), yet still lighter than the text colour.
  void PanelGreyIsReadable() {
    PlayerFixture player(kLesson);
    quelvo::Stage& stage = player.form->LessonStage();
    const auto luminance = [](QColor c) {
      const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      };
      return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double grey = luminance(QColor(stage.Resolve(quelvo::clGrayText)));
    const double window = luminance(QColor(stage.Resolve(quelvo::clWindow)));
    const double text = luminance(QColor(stage.Resolve(quelvo::clWindowText)));
    QVERIFY2((std::max(grey, window) + 0.05) / (std::min(grey, window) + 0.05) >= 4.5,
             "the grey is too pale");
    QVERIFY2(grey > text, "the grey has turned into the text colour");
  }

  // Every slot whose picture the catalogue has gets it when the window is made; a missing one is reported
  // once and leaves only its own slot with the stage's white stand-in.
  void SlotPicturesAtCreation() {
    quelvo::testing::TempFolder folder;
    folder.Write("Dode/Dode.tvk", "");
    std::vector<std::string> errors;
    quelvo::Form2Links links;
    links.script = folder.path() / "Dode" / "Dode.tvk";
    links.error_box = [&](const std::string& message) { errors.push_back(message); };
    TForm2 form(links);
    int missing = 0;
    for (int slot = 1; slot <= quelvo::kSlotCount; ++slot) {
      QSize expected = quelvo::SlotTable()[size_t(slot - 1)].size;
      try {
        const quelvo::Picture& picture = quelvo::DecodeSlotPicture(slot);
        expected = QSize(picture.width, picture.height);
        QCOMPARE(form.LessonStage().Slot(slot).picture.pixel(0, 0), quelvo::PixelAt(picture, 0, 0));
      } catch (const quelvo::PictureError&) {
        ++missing;
      }
      QCOMPARE(form.LessonStage().Slot(slot).picture.size(), expected);
    }
    QCOMPARE(errors.size(), size_t(missing > 0 ? 1 : 0));
  }

  void PauseStopAndEnterAfterStop() {
    PlayerFixture player(kLesson);
    QVERIFY(player.Show());
    TForm2& form = *player.form;

    Click(player, form.SpeedButton2());
    QVERIFY(form.Timer1().Enabled());
    player.Step();
    QCOMPARE(PanelText(player), QString("one"));
    player.Step();  // Pause
    QVERIFY(!form.Timer1().Enabled());
    QVERIFY(form.SpeedButton2().Enabled());

    Click(player, form.SpeedButton2());
    QVERIFY(form.Timer1().Enabled());
    player.Step();
    QCOMPARE(PanelText(player), QString("two"));
    player.Step();  // Stop
    QVERIFY(!form.Timer1().Enabled());
    QVERIFY(!form.SpeedButton2().Enabled());

    Click(player, form.SpeedButton2());
    QVERIFY2(!form.Timer1().Enabled(), "a disabled button took a click");

    PressEnter(player);
    QVERIFY(form.Timer1().Enabled());
    QVERIFY(!form.SpeedButton2().Enabled());
    player.Step();
    QCOMPARE(PanelText(player), QString("three"));
    QVERIFY(player.errors.messages.empty());
  }

  // Enter, main or keypad and with any modifier, acts as the next button and still travels on.
  void EnterStartsTheLesson_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers{};
    QTest::newRow("keypad Enter") << Qt::Key_Enter << Qt::KeyboardModifiers{Qt::KeypadModifier};
    QTest::newRow("Ctrl+Shift+Return") << Qt::Key_Return << (Qt::ControlModifier | Qt::ShiftModifier);
  }
  void EnterStartsTheLesson() {
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    PlayerFixture player(kLesson);
    QVERIFY(player.Show());
    QCOMPARE(QApplication::focusWidget(), player.form->TrackBar1());

    int reached_window = 0;
    struct Watch : QObject {
      int& count;
      explicit Watch(int& c) : count(c) {}
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
          const int key = static_cast<QKeyEvent*>(event)->key();
          count += key == Qt::Key_Return || key == Qt::Key_Enter;
        }
        return false;
      }
    } watch(reached_window);
    player.form->installEventFilter(&watch);

    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    QVERIFY(player.form->Timer1().Enabled());
    QCOMPARE(reached_window, 1);
    QCOMPARE(player.form->TrackBar1()->value(), 750);
  }

  // The keyboard alone drives every control, from the speed control that holds the focus; the state is
  // the one after "Stop", so the next button is greyed. Space acts as Enter does.
  void KeysForTheButtons_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("effect");  // starts, restarts, authors, ends or nothing
    QTest::newRow("Space") << Qt::Key_Space << Qt::KeyboardModifiers{} << "starts";
    QTest::newRow("Ctrl+R") << Qt::Key_R << Qt::KeyboardModifiers{Qt::ControlModifier} << "restarts";
    QTest::newRow("F1") << Qt::Key_F1 << Qt::KeyboardModifiers{} << "authors";
    QTest::newRow("Ctrl+Q") << Qt::Key_Q << Qt::KeyboardModifiers{Qt::ControlModifier} << "ends";
    QTest::newRow("Alt+F4") << Qt::Key_F4 << Qt::KeyboardModifiers{Qt::AltModifier} << "ends";
    QTest::newRow("R alone") << Qt::Key_R << Qt::KeyboardModifiers{} << "nothing";
    QTest::newRow("Q alone") << Qt::Key_Q << Qt::KeyboardModifiers{} << "nothing";
    QTest::newRow("F4 alone") << Qt::Key_F4 << Qt::KeyboardModifiers{} << "nothing";
  }
  void KeysForTheButtons() {
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, effect);
    PlayerFixture player(kLesson);
    QVERIFY(player.Show());
    TForm2& form = *player.form;
    PressEnter(player);
    player.Step();
    player.Step();  // Pause
    PressEnter(player);
    player.Step();
    player.Step();  // Stop
    QVERIFY(!form.SpeedButton2().Enabled());

    QTest::keyClick(form.TrackBar1(), key, modifiers);
    QCOMPARE(form.Timer1().Enabled(), effect == "starts");
    QCOMPARE(form.SpeedButton2().Enabled(), effect == "restarts");
    QCOMPARE(player.about_shown, effect == "authors" ? 1 : 0);
    QCOMPARE(player.closed, effect == "ends" ? 1 : 0);
    QCOMPARE(form.TrackBar1()->value(), 750);
    if (effect == "starts") {
      player.Step();
      QCOMPARE(PanelText(player), QString("three"));
    } else if (effect == "restarts") {
      PressEnter(player);
      player.Step();
      QCOMPARE(PanelText(player), QString("one"));
    }
  }

  void Restart() {
    PlayerFixture player(kLesson);
    QVERIFY(player.Show());
    TForm2& form = *player.form;

    // While running: the timer stays on and the next step reads the first line again.
    Click(player, form.SpeedButton2());
    player.Step();
    player.Step();
    Click(player, form.SpeedButton2());
    player.Step();
    QCOMPARE(PanelText(player), QString("two"));
    Click(player, form.SpeedButton3());
    QVERIFY(form.Timer1().Enabled());
    player.Step();
    QCOMPARE(PanelText(player), QString("one"));

    // After Stop: Ready again, the stage left as it was.
    player.Step();
    Click(player, form.SpeedButton2());
    player.Step();
    player.Step();
    QVERIFY(!form.SpeedButton2().Enabled());
    Click(player, form.SpeedButton3());
    QVERIFY(form.SpeedButton2().Enabled());
    QVERIFY(!form.Timer1().Enabled());
    QCOMPARE(PanelText(player), QString("two"));
    player.Step();
    QCOMPARE(PanelText(player), QString("one"));
    QVERIFY(player.errors.messages.empty());
  }

  // The script failed to open at creation: one box then; the restart button cannot reopen what is not open.
  void ScriptMissing() {
    PlayerFixture player("", false);
    QCOMPARE(player.errors.messages, std::vector<std::string>{"Invalid filename"});
    QVERIFY(player.Show());
    player.Step();
    QCOMPARE(player.errors.messages.back(), std::string("I/O error 104"));
    player.form->SpeedButton2().SetEnabled(false);
    Click(player, player.form->SpeedButton3());
    QCOMPARE(player.errors.messages.back(), std::string("I/O error 103"));
    QVERIFY(player.form->SpeedButton2().Enabled());
    QCOMPARE(player.errors.messages.size(), size_t{3});
  }

  // While a box is open its own event loop keeps delivering ticks; they run no step, so boxes never stack,
  // whether the box came from a step or from the restart button while the lesson runs.
  void OneErrorBoxAtATime_data() {
    QTest::addColumn<bool>("from_restart");
    QTest::addColumn<std::string>("message");
    QTest::newRow("box of a step") << false << std::string("I/O error 104");
    QTest::newRow("box of the restart button") << true << std::string("I/O error 103");
  }
  void OneErrorBoxAtATime() {
    QFETCH(bool, from_restart);
    QFETCH(std::string, message);
    PlayerFixture player("", false);
    player.errors.messages.clear();
    player.errors.while_open = [] { QTest::qWait(1200); };  // about four intervals of 250 ms
    QVERIFY(player.Show());
    player.form->SpeedButton2Click();
    if (from_restart) player.form->SpeedButton3Click();
    QTRY_VERIFY_WITH_TIMEOUT(!player.errors.messages.empty(), 2000);
    QCOMPARE(player.errors.most_open, 1);
    QCOMPARE(player.errors.messages, std::vector<std::string>{message});
    QVERIFY(player.form->Timer1().Enabled());
  }

  // A conversion error carries the script's line, which the real box shows as plain text.
  void RealErrorBox() {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    int buttons = 0;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      format = box->textFormat();
      buttons = int(box->buttons().size());
      box->button(QMessageBox::Ok)->click();
    });
    quelvo::ShowErrorBox(EncodeCp1251("'<b>Ж</b>' is not a valid integer value"));
    QCOMPARE(title, QString("Quelvo"));
    QCOMPARE(text, QString::fromUtf8("'<b>Ж</b>' is not a valid integer value."));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(buttons, 1);
  }

  // A shown slot takes the presses on the part of a button it covers, see-through pixels included.
  void SlotOverTheNextButton_data() {
    QTest::addColumn<bool>("see_through");
    QTest::addColumn<bool>("hide_again");
    QTest::addColumn<bool>("starts");
    QTest::newRow("inked slot") << false << false << false;
    QTest::newRow("see-through slot") << true << false << false;
    QTest::newRow("slot hidden again") << false << true << true;
  }
  void SlotOverTheNextButton() {
    QFETCH(bool, see_through);
    QFETCH(bool, hide_again);
    QFETCH(bool, starts);
    std::vector<std::string_view> lines{"Im1V", "680", "472"};
    if (hide_again) lines.push_back("Im1N");
    std::string script;
    for (std::string_view line : lines) script.append(line).append("\r\n");
    PlayerFixture player(script);
    player.form->LessonStage().SetSlotPicture(
        1,
        quelvo::testing::PictureOf({129, 105}, see_through ? QRect() : QRect(0, 0, 129, 104), qRgb(0, 0, 0)));
    QVERIFY(player.Show());
    player.Step();
    if (hide_again) player.Step();
    Click(player, player.form->SpeedButton2());
    QCOMPARE(player.form->Timer1().Enabled(), starts);
  }

  // The platform's track bar keys, which differ from Qt's: Up lowers, Page Up lowers, and so on.
  void TrackBarKeys_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<int>("position");
    QTest::newRow("Left") << Qt::Key_Left << 499;
    QTest::newRow("Up") << Qt::Key_Up << 499;
    QTest::newRow("Right") << Qt::Key_Right << 501;
    QTest::newRow("Down") << Qt::Key_Down << 501;
    QTest::newRow("Page Up") << Qt::Key_PageUp << 498;
    QTest::newRow("Page Down") << Qt::Key_PageDown << 502;
    QTest::newRow("Home") << Qt::Key_Home << 250;
    QTest::newRow("End") << Qt::Key_End << 750;
  }
  void TrackBarKeys() {
    QFETCH(Qt::Key, key);
    QFETCH(int, position);
    PlayerFixture player(kLesson);
    QVERIFY(player.Show());
    TrackBar* bar = player.form->TrackBar1();
    bar->setValue(500);
    QTest::keyClick(bar, key);
    QCOMPARE(bar->value(), position);
    QCOMPARE(player.form->Timer1().Interval(), uint32_t(1000 - position));
  }

  // A press in the channel moves one page step towards it, once, however long the button is held.
  void ChannelClick() {
    PlayerFixture player(kLesson);
    QVERIFY(player.Show());
    TrackBar* bar = player.form->TrackBar1();
    bar->setValue(500);
    const QPoint left_end(3, bar->height() / 2);
    QTest::mousePress(bar, Qt::LeftButton, {}, left_end);
    QTest::qWait(800);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, left_end);
    QCOMPARE(bar->value(), 498);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));
    QCOMPARE(bar->value(), 500);
    QCOMPARE(player.form->Timer1().Interval(), 500u);
  }

  // 400 ms into a countdown of 750 ms: next and Enter keep it, a move of the speed control starts anew.
  void CountdownThroughTheWindow_data() {
    QTest::addColumn<bool>("move");
    QTest::addColumn<int>("earliest");
    QTest::addColumn<int>("latest");
    QTest::newRow("next button and Enter keep the countdown") << false << 740 << 1100;
    QTest::newRow("one position to the right counts 749 ms from the move") << true << 400 + 749 - 10 << 1700;
  }
  void CountdownThroughTheWindow() {
    QFETCH(bool, move);
    QFETCH(int, earliest);
    QFETCH(int, latest);
    PlayerFixture player(ScriptOf({"Memo", "8", "stepped"}));
    QVERIFY(player.Show());
    TForm2& form = *player.form;
    QTest::keyClick(form.TrackBar1(), Qt::Key_Home);
    QCOMPARE(form.Timer1().Interval(), 750u);

    QElapsedTimer clock;
    clock.start();
    PressEnter(player);
    QTest::qWait(400);
    if (move) {
      QTest::keyClick(form.TrackBar1(), Qt::Key_Right);
    } else {
      Click(player, form.SpeedButton2());
      PressEnter(player);
    }
    while (PanelText(player) != "stepped" && clock.elapsed() < 3000) QTest::qWait(2);
    const qint64 stepped = clock.elapsed();
    QVERIFY2(stepped >= earliest && stepped <= latest, qPrintable(QString::number(stepped)));
  }

  void AuthorsAndExit() {
    PlayerFixture player(kLesson);
    QVERIFY(player.Show());
    Click(player, player.form->SpeedButton4());
    QCOMPARE(player.about_shown, 1);
    Click(player, player.form->SpeedButton5());
    QCOMPARE(player.closed, 1);
    QVERIFY(!player.form->isVisible());
  }

  // A window of another size than 800 x 600 (a monitor without that mode, weston's monitor-sized full-screen
  // window, a portrait output, an ordinary window the user sized) shows the layout scaled by one factor to
  // fit, centred, dark around: its backing store holds the 800 x 600 window's picture, each pixel repeated
  // at whole factors; the buttons and the speed control answer the mouse at their scaled places.
  void AWindowOfAnotherSizeScalesTheLayoutToFit_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRect>("shown");
    QTest::newRow("800 x 600: as it is") << QSize(800, 600) << QRect(0, 0, 800, 600);
    QTest::newRow("wider by a dark margin only") << QSize(804, 600) << QRect(2, 0, 800, 600);
    QTest::newRow("1600 x 1200: twice") << QSize(1600, 1200) << QRect(0, 0, 1600, 1200);
    QTest::newRow("2500 x 1800: three times, bands left and right") << QSize(2500, 1800) << QRect(50, 0, 2400, 1800);
    QTest::newRow("2560 x 1440: 2.4") << QSize(2560, 1440) << QRect(320, 0, 1920, 1440);
    QTest::newRow("1024 x 768: 1.28") << QSize(1024, 768) << QRect(0, 0, 1024, 768);
    QTest::newRow("1920 x 1080: 1.8, bands left and right") << QSize(1920, 1080) << QRect(240, 0, 1440, 1080);
    QTest::newRow("768 x 1024 portrait: 0.96, bands above and below")
        << QSize(768, 1024) << QRect(0, 224, 768, 576);
  }
  void AWindowOfAnotherSizeScalesTheLayoutToFit() {
    QFETCH(QSize, window);
    QFETCH(QRect, shown);
    QImage alone;
    {
      PlayerFixture reference(kLesson);
      QVERIFY(reference.Show());
      alone = reference.Grab();
    }
    PlayerFixture player(kLesson);
    player.form->setFixedSize(window);
    QVERIFY(player.Show());
    QCOMPARE(player.form->LayoutArea(), shown);
    const double scale = shown.width() / 800.0;
    QCOMPARE(player.form->LayoutScale(), scale);

    // What a real paint left in the window's backing store, not a fresh rendering.
    QTRY_VERIFY(!player.BackingStore().isNull());
    const QImage stored = player.BackingStore();
    QCOMPARE(stored.size(), window);
    const QImage layout = stored.copy(shown);
    if (scale == std::floor(scale)) {
      QVERIFY2(layout == alone.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation),
               "the layout is not the 800 x 600 window's pixels repeated");
    } else {
      // Smoothed between whole factors: near the window's own picture smoothed alike, pixel by pixel.
      const ImageDifference difference =
          Difference(layout, alone.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
      QVERIFY2(difference.mean < 3, qPrintable(QString("mean difference %1").arg(difference.mean)));
    }
    for (const QRect& beyond : QRegion(stored.rect()) - shown) {
      for (const QPoint dark : {beyond.topLeft(), beyond.bottomRight()}) {
        QVERIFY2(stored.pixel(dark) == qRgb(0, 0, 0),
                 qPrintable(QString("not dark at %1,%2").arg(dark.x()).arg(dark.y())));
      }
    }

    const auto scaled = [&](QPointF layout_point) {
      return (layout_point * scale + QPointF(shown.topLeft())).toPoint();
    };
    // The speed control under its picture: a click left of the thumb is one page step slower, and the
    // backing store shows the thumb where it now is.
    const QRect bar = player.form->TrackBar1()->geometry();
    if (scale != 1.0) {
      QVERIFY2(!QRect(QPoint(0, 0), window).intersects(bar), "the speed control shows unscaled in the window");
    }
    ClickAt(*player.form, scaled(QPointF(560, 566.5)));
    QCOMPARE(player.form->TrackBar1()->value(), 748);
    QTRY_VERIFY(RepaintedAsAfresh(player, scale));
    // So does a step that writes in the panel.
    player.Step();
    QCOMPARE(PanelText(player), QString("one"));
    QTRY_VERIFY(RepaintedAsAfresh(player, scale));
    QVERIFY(player.BackingStore().copy(shown) != layout);

    // The exit button's scaled place closes; where it would lie unscaled, nothing does (unless that is the
    // same place).
    const QPoint exit_unscaled = Centre(player.form->SpeedButton5());
    const QPoint exit_scaled = scaled(QPointF(exit_unscaled) + QPointF(0.5, 0.5));
    if (!player.form->SpeedButton5().Rect().contains(
            ((QPointF(exit_unscaled) - QPointF(shown.topLeft())) / scale).toPoint())) {
      QTest::mouseClick(player.form.get(), Qt::LeftButton, Qt::NoModifier, exit_unscaled);
      QCOMPARE(player.closed, 0);
    }
    QTest::mouseClick(player.form.get(), Qt::LeftButton, Qt::NoModifier, exit_scaled);
    QCOMPARE(player.closed, 1);
  }

  // The track bar keeps the focus: Tab moves it nowhere, and it comes back when the window is active again.
  void Focus() {
    quelvo::TForm3 about;
    PlayerFixture player(kLesson);
    QVERIFY(player.Show());
    QCOMPARE(QApplication::focusWidget(), player.form->TrackBar1());
    QTest::keyClick(player.form->TrackBar1(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), player.form->TrackBar1());
    about.Show();
    QVERIFY(QTest::qWaitForWindowActive(&about));
    QTest::keyClick(&about, Qt::Key_Return);
    QVERIFY2(!player.form->Timer1().Enabled(), "Enter reached the player through the about window");
    about.SpeedButton1Click();
    player.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(player.form.get()));
    QCOMPARE(QApplication::focusWidget(), player.form->TrackBar1());
  }

  // The platform's close request ends the program exactly as the exit button does.
  void CloseRequest() {
    PlayerFixture player(kLesson);
    QVERIFY(player.Show());
    QVERIFY(player.form->close());
    QCOMPARE(player.closed, 1);
  }
};

QTEST_MAIN(PlayerWindowTest)
#include "player_window_test.moc"
