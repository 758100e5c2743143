// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

namespace quelvo {

// The player's event-loop timer, with rules QTimer does not keep: turning it on
// while on keeps the running countdown; setting the interval it already has does nothing; a new interval
// while on starts a fresh countdown from that moment. A late tick is delivered once and the timer goes on
// from there (the event loop never queues a second tick behind it).
class StepTimer : public QObject {
  Q_OBJECT

 public:
  explicit StepTimer(std::function<void()> on_tick, QObject* parent = nullptr);

  bool Enabled() const { return enabled_; }
  // Raises ResourceError("Not enough timers available") when no timer can be had; the timer is then off,
  // so a later start tries again.
  void SetEnabled(bool enabled);

  uint32_t Interval() const { return interval_; }
  // Same failure as SetEnabled when the timer is on.
  void SetInterval(uint32_t milliseconds);

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void Start();
  void Stop();

  std::function<void()> on_tick_;
  bool enabled_ = false;
  uint32_t interval_ = 250;
  int timer_id_ = 0;  // 0: no countdown running
};

}  // namespace quelvo
