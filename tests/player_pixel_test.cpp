#include <QPaintEvent>
#include <QtTest>

#include "player_fixture.h"

using quelvo::clBtnFace;
using quelvo::clWindow;
using quelvo::testing::PictureOf;
using quelvo::testing::PlayerFixture;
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
bool Matches(const QImage& image, const std::vector<Probe>& probes, const char* name) {
  bool all = true;
  for (const Probe& probe : probes) {
    const QRgb actual = image.pixel(probe.point) | 0xFF000000u;
    if (actual != probe.colour) {
      qWarning("%s: pixel (%d, %d) is %08x, expected %08x", name, probe.point.x(), probe.point.y(), actual,
               probe.colour);
      all = false;
    }
  }
  if (!all) image.save(QString("/tmp/player-failed-%1.png").arg(name));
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

}  // namespace

class PlayerPixelTest : public QObject {
  Q_OBJECT

 private slots:
  // Until the first surface operation the surface shows the window background, then the white image.
  void BackingImageComesWithTheFirstSurfaceOperation() {
    PlayerFixture player(ScriptOf({"Line", "10", "100", "300", "100", "1", "255"}));
    QVERIFY(player.Show());
    const QRgb face = player.form->LessonStage().Resolve(clBtnFace) | 0xFF000000u;
    QVERIFY(face != 0xFFFFFFFFu);
    QVERIFY(Matches(player.Grab(), {{{5, 5}, face}, {{200, 300}, face}}, "before"));
    player.Step();
    QVERIFY(Matches(player.Grab(), {{{5, 5}, 0xFFFFFFFF}, {{200, 300}, 0xFFFFFFFF}, {{50, 100}, kRed}}, "after"));
  }

  // Drawing lies under a shown slot and shows only through its white pixels; hiding the slot reveals it.
  void LineUnderASlot() {
    PlayerFixture player(ScriptOf({"Line", "10", "100", "380", "100", "1", "255", "Im4V", "100", "80", "Im4N"}));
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
    QVERIFY(Matches(player.Grab(), {{{120, 120}, kBlack}, {{160, 120}, kBlue}, {{200, 120}, face}}, "stacked"));
  }

  // The text panel covers a slot shown in its rectangle.
  void PanelCoversASlot() {
    PlayerFixture player(ScriptOf({"Im16V", "380", "304"}));
    player.form->LessonStage().SetSlotPicture(16, PictureOf({129, 57}, QRect(0, 0, 129, 56), kBlack));
    QVERIFY(player.Show());
    player.Step();
    const QRgb window = player.form->LessonStage().Resolve(clWindow) | 0xFF000000u;
    QVERIFY(Matches(player.Grab(), {{{385, 310}, kBlack}, {{391, 310}, kBlack}, {{392, 310}, window},
                                    {{450, 310}, window}},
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
    QVERIFY(Matches(after, {{{speed_control.left() - 1, 560}, kBlack}, {{speed_control.right() + 1, 560}, kBlack}},
                    "beside the speed control"));
    if (after.copy(speed_control) != before) {
      after.save("/tmp/player-failed-speed-control.png");
      QFAIL("the slot shows through the speed control");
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
          image.save("/tmp/player-failed-panel-bottom.png");
          QFAIL(qPrintable(QString("panel ink below its bottom at %1, %2").arg(x).arg(y)));
        }
      }
    }
    QVERIFY(ink_near_bottom > 0);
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

  // For a look by eye: the layout after a few commands.
  void Screenshot() {
    PlayerFixture player(ScriptOf({"Line", "10", "100", "380", "300", "3", "255", "Rectangle", "20", "20", "200",
                                   "80", "2", "16711680", "1", "Text", "30", "400", "0", "Hello <b>x</b>", "Im4V",
                                   "100", "120", "MemoAdd", "10", "<b>not bold markup</b> &amp;"}));
    player.form->LessonStage().SetSlotPicture(4, PictureOf({169, 65}, QRect(0, 0, 84, 64), kBlue));
    QVERIFY(player.Show());
    for (int i = 0; i < 5; ++i) player.Step();
    QVERIFY(player.Grab().save("/tmp/player-window.png"));
  }
};

QTEST_MAIN(PlayerPixelTest)
#include "player_pixel_test.moc"
