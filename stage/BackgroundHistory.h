// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>

#include "stage/PauseHistory.h"

namespace quelvo {

// A PauseHistory whose halts are packed on a worker thread of its own, so a halt costs the lesson's thread
// no more than handing over the snapshot. Its surface is an image the stage shares until it draws again;
// the worker first copies it and lets go of the stage's, and the stage waits for that before it draws
// (LetGoOfTheSurface), so neither thread copies on the other's account. At most one halt waits to be
// packed; everything else first waits for it, so going back right after a halt gives exactly that halt.
// The worker alone touches the history while it packs, and the lesson's thread alone at any other time.
class BackgroundHistory {
 public:
  explicit BackgroundHistory(size_t budget = PauseHistory::kDefaultBudget);
  // Waits for the halt being packed.
  ~BackgroundHistory();
  BackgroundHistory(const BackgroundHistory&) = delete;
  BackgroundHistory& operator=(const BackgroundHistory&) = delete;

  // The lesson has halted with `snapshot` on screen. When a halt cannot be kept (memory), the halts
  // before it would lead back to the wrong place: the history is emptied, as a failed PauseHistory::Push
  // is answered, and builds anew from the next halt.
  void Push(LessonSnapshot snapshot);
  std::optional<LessonSnapshot> Previous() const;
  void DropNewest();
  void Clear();
  // Takes the halts `other` holds, once it has packed them; `other` is left empty.
  void TakeFrom(BackgroundHistory& other);
  size_t Size() const;
  size_t Bytes() const;
  // How many halts could not be kept since the history was made.
  size_t Failures() const;
  // Blocks until the worker holds no pixels of the stage's: before the stage draws on after a halt.
  void LetGoOfTheSurface() const;
  // Blocks until the halt handed over last is packed.
  void Wait() const;

 private:
  void Work();
  // Waits with the lock held; the history is then the caller's.
  void WaitLocked(std::unique_lock<std::mutex>& lock) const;

  PauseHistory history_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<LessonSnapshot> pending_;  // handed over, not yet taken by the worker
  bool packing_ = false;                   // the worker has taken a halt and packs it
  bool surface_held_ = false;              // the halt handed over last still shares the stage's pixels
  bool stopping_ = false;
  size_t failures_ = 0;
  std::thread worker_;  // last: it starts once everything it uses is made
};

}  // namespace quelvo
