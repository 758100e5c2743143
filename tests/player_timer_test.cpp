#include <QElapsedTimer>
#include <QThread>
#include <QtTest>
#include <optional>
#include <thread>

#include "lesson/Errors.h"
#include "player/StepTimer.h"

using quelvo::StepTimer;

namespace {

enum class Midway { Nothing, EnableAgain, SameInterval, NewInterval, Disable };

}  // namespace

Q_DECLARE_METATYPE(Midway)

class StepTimerTest : public QObject {
  Q_OBJECT

 private slots:
  // What happens to a running countdown of 300 ms when something is done to the timer 150 ms in.
  void Countdown_data() {
    QTest::addColumn<Midway>("midway");
    QTest::addColumn<int>("earliest");  // ms from the start; -1: no tick at all
    QTest::addColumn<int>("latest");
    QTest::newRow("first tick after one full interval") << Midway::Nothing << 290 << 450;
    QTest::newRow("turning it on again keeps the countdown") << Midway::EnableAgain << 290 << 420;
    QTest::newRow("the same interval keeps the countdown") << Midway::SameInterval << 290 << 420;
    QTest::newRow("a new interval counts from that moment") << Midway::NewInterval << 150 + 301 - 10 << 800;
    QTest::newRow("turning it off cancels the countdown") << Midway::Disable << -1 << -1;
  }
  void Countdown() {
    QFETCH(Midway, midway);
    QFETCH(int, earliest);
    QFETCH(int, latest);

    QElapsedTimer clock;
    std::optional<qint64> first_tick;
    StepTimer timer([&] {
      if (!first_tick) first_tick = clock.elapsed();
    });
    timer.SetInterval(300);
    clock.start();
    timer.SetEnabled(true);
    QTest::qWait(150);
    QVERIFY2(!first_tick, "ticked before its interval");
    switch (midway) {
      case Midway::Nothing: break;
      case Midway::EnableAgain: timer.SetEnabled(true); break;
      case Midway::SameInterval: timer.SetInterval(300); break;
      case Midway::NewInterval: timer.SetInterval(301); break;
      case Midway::Disable: timer.SetEnabled(false); break;
    }
    QTest::qWait(900);
    if (earliest < 0) {
      QVERIFY(!first_tick);
      return;
    }
    QVERIFY(first_tick);
    QVERIFY2(*first_tick >= earliest && *first_tick <= latest, qPrintable(QString::number(*first_tick)));
  }

  void IntervalWhileOffIsOnlyStored() {
    int ticks = 0;
    StepTimer timer([&] { ++ticks; });
    timer.SetInterval(50);
    QTest::qWait(200);
    QCOMPARE(ticks, 0);
    QVERIFY(!timer.Enabled());
    QCOMPARE(timer.Interval(), 50u);
  }

  // A tick that falls due while the event loop is busy comes once, late, not once for each missed interval.
  void LateTicksDoNotPileUp() {
    int ticks = 0;
    StepTimer timer([&] { ++ticks; });
    timer.SetInterval(20);
    timer.SetEnabled(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QCoreApplication::processEvents();
    QCOMPARE(ticks, 1);
    QTest::qWait(100);
    QVERIFY2(ticks >= 2 && ticks <= 8, qPrintable(QString::number(ticks)));
  }

  // A thread without an event loop can have no timer: that is how "no timer left" shows here.
  void NoTimerAvailable() {
    QThread thread;
    StepTimer timer([] {});
    timer.moveToThread(&thread);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Timers"));
    try {
      timer.SetEnabled(true);
      QFAIL("no error raised");
    } catch (const quelvo::LessonError& error) {
      QCOMPARE(std::string(error.what()), std::string("Not enough timers available"));
    }
    QVERIFY(!timer.Enabled());
  }
};

QTEST_MAIN(StepTimerTest)
#include "player_timer_test.moc"
