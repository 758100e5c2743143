// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFontMetrics>
#include <QPaintEvent>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "player_fixture.h"

using quelvo::clBtnFace;
using quelvo::clWindow;
using quelvo::kPanelRect;
using quelvo::PanelFont;
using quelvo::testing::PictureOf;
using quelvo::testing::PlayerFixture;
using quelvo::testing::SaveFailure;
using quelvo::testing::ScriptOf;

namespace {

constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kBlue = 0xFF0000FF;

struct Probe {
  QPoint point;
  QRgb colour;
};

// Compares pixels of the window; on a mismatch the window's image is saved for a look.
bool Matches(const QImage& image, const std::vector<Probe>& probes, const QString& name) {
  bool all = true;
  for (const Probe& probe : probes) {
    const QRgb actual = image.pixel(probe.point) | 0xFF000000u;
    if (actual != probe.colour) {
      qWarning("%s: pixel (%d, %d) is %08x, expected %08x", qPrintable(name), probe.point.x(),
               probe.point.y(), actual, probe.colour);
      all = false;
    }
  }
  if (!all) SaveFailure(image, name);
  return all;
}

// Collects what the window paints between two points of a test.
struct PaintWatch : QObject {
  int paints = 0;
  QRegion painted;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
      painted += static_cast<QPaintEvent*>(event)->region();
    }
    return false;
  }
};

// The lesson the program comes with, as its file holds it.
std::string ShippedLesson() {
  std::ifstream file(std::filesystem::path(QUELVO_SOURCE_DIR) / "Dode" / "Dode.tvk", std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A script played step by step on the window, the slot pictures it is given, and pixels its last step must
// leave.
struct StepsCase {
  const char* name;
  std::string script;
  std::vector<std::pair<int, QImage>> pictures;
  std::vector<Probe> probes;
};

// Slot 4 is 169 x 65, slot 5 is 89 x 57, slot 18 is 129 x 41: inked in black but for a see-through bottom
// row.
// clang-format off
const std::vector<StepsCase>& StepsCases() {
  static const std::vector<StepsCase> cases{
      {"drawing on the surface, then clearing it",
       ScriptOf({"Line", "10", "100", "380", "300", "3", "255",
                 "Rectangle", "20", "20", "200", "80", "2", "16711680", "1",
                 "Text", "30", "400", "0", "Hello",
                 "Clear"}),
       {},
       {{{50, 118}, 0xFFFFFFFF}, {{30, 400}, 0xFFFFFFFF}}},
      {"a slot shown, moved across the panel's edge and hidden",
       ScriptOf({"Line", "10", "100", "380", "100", "1", "255", "Im4V", "100", "80", "Im4V", "300", "200", "Im4N"}),
       {{4, PictureOf({169, 65}, QRect(0, 0, 169, 64), kBlack)}},
       {{{120, 100}, kRed}, {{320, 220}, 0xFFFFFFFF}}},
      {"slots below the panel, one of them over the next button",
       ScriptOf({"Im18V", "456", "480", "Im5V", "690", "470", "Im18V", "420", "500"}),
       {{18, PictureOf({129, 41}, QRect(0, 0, 129, 40), kBlack)},
        {5, PictureOf({89, 57}, QRect(0, 0, 89, 56), kBlue)}},
       {{{430, 510}, kBlack}, {{730, 485}, kBlue}, {{700, 520}, kBlue}}},
      {"the panel's text and size change",
       ScriptOf({"Memo", "10", "one", "MemoAdd", "14", "two", "Memo", "8", "three", "Memo", "20", "three"}),
       {},
       {}},
      {"Stop greys the next button",
       ScriptOf({"Memo", "8", "halted", "Stop"}),
       {},
       {}},
      {"a slot larger than its picture shows what lies beneath beside and below the picture",
       ScriptOf({"Line", "10", "100", "380", "100", "1", "255", "Line", "10", "130", "380", "130", "1", "255",
                 "Im4V", "100", "80"}),
       {{4, PictureOf({100, 40}, QRect(0, 0, 100, 39), kBlack)}},
       {{{150, 100}, kBlack}, {{230, 100}, kRed}, {{150, 130}, kRed}, {{260, 130}, kRed}}},
      // Each drawing repaints only around itself: wide pens, hatches and glyphs reach past their corners.
      {"wide pens, hatches and texts at the surface's edges",
       ScriptOf({"Line", "-20", "5", "420", "460", "9", "255",
                 "Rectangle", "370", "-6", "420", "40", "8", "65280", "2",
                 "Text", "385", "2", "0", "Wj",
                 "Text", "-3", "455", "0", "Edge",
                 "Line", "0", "464", "392", "0", "14", "16711680",
                 "Rectangle", "-30", "430", "15", "500", "5", "255", "1",
                 "Line", "200", "200", "200", "200", "20", "0"}),
       {},
       {{{200, 200}, kBlack}}},
      {"the shipped lesson", ShippedLesson(), {}, {}},
  };
  return cases;
}
// clang-format on

}  // namespace

class PlayerPixelTest : public QObject {
  Q_OBJECT

 private slots:
  // Fusion draws a slider's tick marks in its groove's highlighted outline the one time it paints that
  // groove into its pixmap cache, and in the plain outline ever after: the first speed control a process
  // paints is unlike its own repaint, whatever the player does. One window is shown first, so that what
  // the functions below compare is the player's painting alone.
  void initTestCase() {
    PlayerFixture player(ScriptOf({"Stop"}));
    QVERIFY(player.Show());
  }

  // Until the first surface operation the surface shows the window background, then the white image.
  void BackingImageComesWithTheFirstSurfaceOperation() {
    PlayerFixture player(ScriptOf({"Line", "10", "100", "300", "100", "1", "255"}));
    QVERIFY(player.Show());
    const QRgb face = player.form->LessonStage().Resolve(clBtnFace) | 0xFF000000u;
    QVERIFY(face != 0xFFFFFFFFu);
    QVERIFY(Matches(player.Grab(), {{{5, 5}, face}, {{200, 300}, face}}, "before"));
    player.Step();
    QVERIFY(
        Matches(player.Grab(), {{{5, 5}, 0xFFFFFFFF}, {{200, 300}, 0xFFFFFFFF}, {{50, 100}, kRed}}, "after"));
  }

  // Drawing lies under a shown slot and shows only through its white pixels; hiding the slot reveals it.
  void LineUnderASlot() {
    PlayerFixture player(
        ScriptOf({"Line", "10", "100", "380", "100", "1", "255", "Im4V", "100", "80", "Im4N"}));
    // Slot 4 is 169 x 65: inked on its left half, white (see-through) on the right.
    player.form->LessonStage().SetSlotPicture(4, PictureOf({169, 65}, QRect(0, 0, 84, 64), kBlack));
    QVERIFY(player.Show());
    player.Step();
    player.Step();
    QVERIFY(Matches(player.Grab(), {{{50, 100}, kRed}, {{120, 100}, kBlack}, {{230, 100}, kRed}}, "shown"));
    player.Step();
    QVERIFY(Matches(player.Grab(), {{{50, 100}, kRed}, {{120, 100}, kRed}, {{230, 100}, kRed}}, "hidden"));
  }

  // Slot 1 lies over slot 2 whichever is shown first.
  void StackingRank_data() {
    QTest::addColumn<bool>("slot1_first");
    QTest::newRow("slot 1 shown first") << true;
    QTest::newRow("slot 2 shown first") << false;
  }
  void StackingRank() {
    QFETCH(bool, slot1_first);
    const std::string one = ScriptOf({"Im1V", "100", "100"});
    const std::string two = ScriptOf({"Im2V", "100", "100"});
    PlayerFixture player(slot1_first ? one + two : two + one);
    player.form->LessonStage().SetSlotPicture(1, PictureOf({129, 105}, QRect(0, 0, 40, 50), kBlack));
    player.form->LessonStage().SetSlotPicture(2, PictureOf({129, 105}, QRect(0, 0, 80, 50), kBlue));
    QVERIFY(player.Show());
    player.Step();
    player.Step();
    const QRgb face = player.form->LessonStage().Resolve(clBtnFace) | 0xFF000000u;
    QVERIFY(
        Matches(player.Grab(), {{{120, 120}, kBlack}, {{160, 120}, kBlue}, {{200, 120}, face}}, "stacked"));
  }

  // The text panel covers a slot shown in its rectangle.
  void PanelCoversASlot() {
    PlayerFixture player(ScriptOf({"Im16V", "380", "304"}));
    player.form->LessonStage().SetSlotPicture(16, PictureOf({129, 57}, QRect(0, 0, 129, 56), kBlack));
    QVERIFY(player.Show());
    player.Step();
    const QRgb window = player.form->LessonStage().Resolve(clWindow) | 0xFF000000u;
    QVERIFY(Matches(player.Grab(),
                    {{{385, 310}, kBlack}, {{391, 310}, kBlack}, {{392, 310}, window}, {{450, 310}, window}},
                    "panel"));
  }

  // The speed control covers a slot shown under it, its background included, as the panel does.
  void SpeedControlCoversASlot() {
    PlayerFixture player(ScriptOf({"Im6V", "400", "540"}));
    // Slot 6 is 353 x 73, inked all over but for its see-through bottom row.
    player.form->LessonStage().SetSlotPicture(6, PictureOf({353, 73}, QRect(0, 0, 353, 72), kBlack));
    QVERIFY(player.Show());
    const QRect speed_control = player.form->TrackBar1()->geometry();
    const QImage before = player.Grab().copy(speed_control);
    player.Step();
    const QImage after = player.Grab();
    QVERIFY(Matches(after,
                    {{{speed_control.left() - 1, 560}, kBlack}, {{speed_control.right() + 1, 560}, kBlack}},
                    "beside the speed control"));
    if (after.copy(speed_control) != before) {
      SaveFailure(after, "speed-control");
      QFAIL("the slot shows through the speed control");
    }
  }

  // The panel shows its text at the size the script gives: the ink of a capital H in the window's panel is as
  // tall as the panel font of that size draws it.
  void PanelTextAtTheScriptsSize_data() {
    QTest::addColumn<int>("points");
    for (int points : {8, 14, 20}) QTest::newRow(qPrintable(QString("%1 points").arg(points))) << points;
  }
  void PanelTextAtTheScriptsSize() {
    QFETCH(int, points);
    PlayerFixture player(ScriptOf({"Memo", std::to_string(points), "H"}));
    QVERIFY(player.Show());
    player.Step();
    const QImage image = player.BackingStore();
    const QRgb window = player.form->LessonStage().Resolve(clWindow) | 0xFF000000u;
    QRect ink;
    for (int y = kPanelRect.top(); y <= kPanelRect.bottom(); ++y) {
      for (int x = kPanelRect.left(); x < image.width(); ++x) {
        if ((image.pixel(x, y) | 0xFF000000u) != window) ink |= QRect(x, y, 1, 1);
      }
    }
    const int expected = QFontMetrics(PanelFont(points)).tightBoundingRect("H").height();
    if (std::abs(ink.height() - expected) > 1) {
      SaveFailure(image, QString("panel-at-%1-points").arg(points));
      QFAIL(qPrintable(
          QString("the H is %1 pixels tall, the font draws it %2").arg(ink.height()).arg(expected)));
    }
  }

  // A text longer than the panel shows down to its bottom edge and nothing below it.
  void PanelEndsAt465() {
    std::string words;
    for (int i = 0; i < 3000; ++i) words += "WWWW ";
    PlayerFixture player(ScriptOf({"Memo", "14", words}));
    QVERIFY(player.Show());
    player.Step();
    const QImage image = player.Grab();
    const QRgb face = player.form->LessonStage().Resolve(clBtnFace) | 0xFF000000u;
    const QRgb window = player.form->LessonStage().Resolve(clWindow) | 0xFF000000u;
    int ink_near_bottom = 0;
    for (int x = 392; x < 800; ++x) {
      for (int y = 445; y < 465; ++y) ink_near_bottom += (image.pixel(x, y) | 0xFF000000u) != window;
      for (int y = 465; y < 470; ++y) {
        if ((image.pixel(x, y) | 0xFF000000u) != face) {
          SaveFailure(image, "panel-bottom");
          QFAIL(qPrintable(QString("panel ink below its bottom at %1, %2").arg(x).arg(y)));
        }
      }
    }
    QVERIFY(ink_near_bottom > 0);
  }

  // After every step the window's backing store holds what a full repaint shows: a change whose area is not
  // repainted leaves old pixels there, which a grab of the window (a repaint of everything) would never show.
  void BackingStoreHoldsAFullRepaint_data() {
    QTest::addColumn<int>("row");
    for (size_t row = 0; row < StepsCases().size(); ++row) {
      QTest::newRow(StepsCases()[row].name) << static_cast<int>(row);
    }
  }
  void BackingStoreHoldsAFullRepaint() {
    QFETCH(int, row);
    const StepsCase& c = StepsCases()[static_cast<size_t>(row)];
    PlayerFixture player(c.script);
    for (const auto& [slot, picture] : c.pictures) player.form->LessonStage().SetSlotPicture(slot, picture);
    QVERIFY(player.Show());
    QImage held;
    QVERIFY(!c.script.empty());
    for (int step = 1; !player.form->LessonEnded(); ++step) {
      QVERIFY(step < 1000);
      player.Step();
      held = player.BackingStore();
      const QImage full = player.Grab();
      QCOMPARE(held.size(), full.size());
      if (held != full) {
        SaveFailure(held, QString("%1-step-%2-held").arg(c.name).arg(step));
        SaveFailure(full, QString("%1-step-%2-repainted").arg(c.name).arg(step));
        QFAIL(qPrintable(QString("step %1 left the window's backing store unlike a full repaint").arg(step)));
      }
    }
    QVERIFY(player.errors.messages.empty());
    QVERIFY(Matches(held, c.probes, c.name));
  }

  // A step's changes are painted once, after the step: all it marked, and nothing beyond the marked
  // areas' bounds (Qt may join nearby rectangles of one update).
  void RepaintsWhatTheStepMarked() {
    PlayerFixture player(ScriptOf({"Im4V", "100", "80", "Im4V", "120", "90"}));
    QVERIFY(player.Show());
    QTest::qWait(50);
    PaintWatch watch;
    player.form->installEventFilter(&watch);
    player.form->Timer1Timer();
    QCOMPARE(watch.paints, 0);
    QCoreApplication::processEvents();
    QCOMPARE(watch.paints, 1);
    QCOMPARE(watch.painted, QRegion(100, 80, 169, 65));

    watch.paints = 0;
    watch.painted = QRegion();
    player.Step();
    QCOMPARE(watch.paints, 1);
    const QRegion marked = QRegion(100, 80, 169, 65) + QRegion(120, 90, 169, 65);
    QVERIFY((marked - watch.painted).isEmpty());
    QVERIFY((watch.painted - QRegion(marked.boundingRect())).isEmpty());
  }
};

QTEST_MAIN(PlayerPixelTest)
#include "player_pixel_test.moc"
