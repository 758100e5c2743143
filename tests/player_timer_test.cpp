// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAbstractEventDispatcher>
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

// The countdown the event loop runs for a timer: the interval it was given and the milliseconds left.
struct HeldCountdown {
  int interval;
  int remaining;
};

std::optional<HeldCountdown> RunningCountdown(QObject& timer) {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  const QList<QAbstractEventDispatcher::TimerInfo> timers = dispatcher->registeredTimers(&timer);
  if (timers.isEmpty()) return std::nullopt;
  return HeldCountdown{timers.first().interval, dispatcher->remainingTime(timers.first().timerId)};
}

}  // namespace

Q_DECLARE_METATYPE(Midway)

class StepTimerTest : public QObject {
  Q_OBJECT

 private slots:
  // What happens to a running countdown of 300 ms when something is done to the timer 150 ms in. The
  // countdown is read from the event loop itself (its interval and the time left), so a busy machine that
  // wakes the test late cannot make a kept countdown look restarted; a tick never comes early.
  void Countdown_data() {
    QTest::addColumn<Midway>("midway");
    QTest::addColumn<int>("interval");  // the countdown's interval after the action; -1: none runs
    QTest::addColumn<bool>("restarted");
    QTest::newRow("first tick after one full interval") << Midway::Nothing << 300 << false;
    QTest::newRow("turning it on again keeps the countdown") << Midway::EnableAgain << 300 << false;
    QTest::newRow("the same interval keeps the countdown") << Midway::SameInterval << 300 << false;
    QTest::newRow("a new interval counts from that moment") << Midway::NewInterval << 301 << true;
    QTest::newRow("turning it off cancels the countdown") << Midway::Disable << -1 << false;
  }
  void Countdown() {
    QFETCH(Midway, midway);
    QFETCH(int, interval);
    QFETCH(bool, restarted);

    QElapsedTimer clock;
    std::optional<qint64> first_tick;
    StepTimer timer([&] {
      if (!first_tick) first_tick = clock.elapsed();
    });
    timer.SetInterval(300);
    clock.start();
    timer.SetEnabled(true);
    QTest::qWait(150);
    if (first_tick) {
      QVERIFY2(*first_tick >= 290, "ticked before its interval");
      QSKIP("the machine was too busy to act on the timer before its first tick");
    }
    const qint64 before_action = clock.elapsed();
    switch (midway) {
      case Midway::Nothing:
        break;
      case Midway::EnableAgain:
        timer.SetEnabled(true);
        break;
      case Midway::SameInterval:
        timer.SetInterval(300);
        break;
      case Midway::NewInterval:
        timer.SetInterval(301);
        break;
      case Midway::Disable:
        timer.SetEnabled(false);
        break;
    }
    const std::optional<HeldCountdown> countdown = RunningCountdown(timer);
    const qint64 after_action = clock.elapsed();
    if (interval < 0) {
      QVERIFY(!countdown);
      QTest::qWait(450);
      QVERIFY(!first_tick);
      return;
    }
    QVERIFY(countdown);
    QCOMPARE(countdown->interval, interval);
    // When the tick falls due, in ms from the start, lies between these two (whole milliseconds).
    const qint64 due_at_least = before_action + countdown->remaining - 1;
    const qint64 due_at_most = after_action + countdown->remaining + 1;
    if (restarted) {
      QVERIFY2(due_at_most >= before_action + interval, qPrintable(QString::number(due_at_most)));
    } else {
      QVERIFY2(due_at_least <= 300, qPrintable(QString::number(due_at_least)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(first_tick.has_value(), 10000);
    const qint64 earliest = restarted ? before_action + interval - 10 : 290;
    QVERIFY2(*first_tick >= earliest, qPrintable(QString::number(*first_tick)));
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
    // Then a tick every interval at most, however late the machine lets the test wake.
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 10000);
    QVERIFY2(ticks <= 1 + clock.elapsed() / 20 + 1, qPrintable(QString::number(ticks)));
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
