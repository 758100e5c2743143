// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/StepTimer.h"

#include <QTimerEvent>
#include <limits>

#include "lesson/Errors.h"

namespace quelvo {

// Wraps one Qt timer id, which is nonzero just while a countdown runs; enabling, disabling and
// interval changes all go through Start and Stop.
StepTimer::StepTimer(std::function<void()> on_tick, QObject* parent)
    : QObject(parent), on_tick_(std::move(on_tick)) {}

void StepTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  if (enabled) {
    Start();
  } else {
    Stop();
  }
}

void StepTimer::SetInterval(uint32_t milliseconds) {
  if (milliseconds == interval_) return;
  // Stored before the restart, so if Start throws, the next enabling uses the new interval.
  interval_ = milliseconds;
  if (enabled_) {
    Stop();
    Start();
  }
}

void StepTimer::Start() {
  // Qt takes the interval as an int; anything above that range waits as long as Qt can.
  const int interval = interval_ > static_cast<uint32_t>(std::numeric_limits<int>::max())
                           ? std::numeric_limits<int>::max()
                           : static_cast<int>(interval_);
  timer_id_ = startTimer(interval, Qt::PreciseTimer);
  if (timer_id_ == 0) {
    // Needed when SetEnabled turns the timer on or SetInterval restarts it: both then leave it off
    // with id 0.
    enabled_ = false;
    throw ResourceError("Not enough timers available");
  }
  enabled_ = true;
}

void StepTimer::Stop() {
  if (timer_id_ != 0) killTimer(timer_id_);
  timer_id_ = 0;
  enabled_ = false;
}

void StepTimer::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_id_) {
    QObject::timerEvent(event);
    return;
  }
  // Runs last, so the callback may stop or restart the timer freely.
  if (on_tick_) on_tick_();
}

}  // namespace quelvo
