// SPDX-License-Identifier: GPL-3.0-or-later
#include "stage/BackgroundHistory.h"

#include <exception>
#include <utility>

namespace quelvo {

// Packs halts off the lesson's thread: Push leaves one snapshot in pending_, and Work takes it,
// copies its pixels, and pushes it into history_ with the mutex released. While that runs,
// packing_ stands in for the lock, so every other call that touches history_ goes through
// WaitLocked first. One condition variable serves waiters with different conditions, which is why
// each change is announced with notify_all.
BackgroundHistory::BackgroundHistory(size_t budget) : history_(budget), worker_([this] { Work(); }) {}

BackgroundHistory::~BackgroundHistory() {
  {
    std::unique_lock lock(mutex_);
    WaitLocked(lock);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void BackgroundHistory::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
    if (!pending_) return;  // stopping, with nothing left to pack
    LessonSnapshot snapshot = std::move(*pending_);
    pending_.reset();
    packing_ = true;
    // The lesson's thread waits for packing_ to drop before it touches the history, so it is ours here.
    lock.unlock();
    // First a copy of our own, so the stage gets its pixels back to itself and draws on without copying.
    bool kept = true;
    // Replacing the backing drops this snapshot's share of the stage's image. A null copy is
    // dropped too, so the stage is released even when the halt is lost.
    if (snapshot.stage.backing) {
      QImage own = snapshot.stage.backing->copy();
      kept = !own.isNull();
      snapshot.stage.backing = std::move(own);
      if (!kept) snapshot.stage.backing.reset();
    }
    lock.lock();
    // Cleared before the packing starts, so LetGoOfTheSurface returns while Wait still blocks.
    surface_held_ = false;
    changed_.notify_all();
    lock.unlock();
    // An exception leaving the thread's function would end the whole program; here it becomes a
    // counted failure.
    try {
      if (kept) history_.Push(std::move(snapshot));
    } catch (const std::exception&) {
      kept = false;
    }
    // The halts before would lead back to the wrong place.
    if (!kept) history_.Clear();
    lock.lock();
    if (!kept) ++failures_;
    packing_ = false;
    changed_.notify_all();
  }
}

void BackgroundHistory::WaitLocked(std::unique_lock<std::mutex>& lock) const {
  changed_.wait(lock, [this] { return !pending_ && !packing_; });
}

void BackgroundHistory::LetGoOfTheSurface() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !surface_held_; });
}

void BackgroundHistory::Wait() const {
  std::unique_lock lock(mutex_);
  WaitLocked(lock);
}

void BackgroundHistory::Push(LessonSnapshot snapshot) {
  {
    std::unique_lock lock(mutex_);
    WaitLocked(lock);
    // Set under the same lock as pending_, so the worker cannot clear it first. A snapshot without
    // a backing leaves it false, and LetGoOfTheSurface returns at once.
    surface_held_ = snapshot.stage.backing.has_value();
    pending_ = std::move(snapshot);
  }
  changed_.notify_all();
}

std::optional<LessonSnapshot> BackgroundHistory::Previous() const {
  std::unique_lock lock(mutex_);
  WaitLocked(lock);
  return history_.Previous();
}

void BackgroundHistory::DropNewest() {
  std::unique_lock lock(mutex_);
  WaitLocked(lock);
  history_.DropNewest();
}

void BackgroundHistory::Clear() {
  std::unique_lock lock(mutex_);
  WaitLocked(lock);
  history_.Clear();
}

void BackgroundHistory::TakeFrom(BackgroundHistory& other) {
  // Locking the same mutex twice would never succeed.
  if (&other == this) return;
  std::unique_lock mine(mutex_, std::defer_lock);
  std::unique_lock theirs(other.mutex_, std::defer_lock);
  // Takes both mutexes without deadlock, whatever order another thread locks them in. failures_ is
  // not transferred: each object keeps its own count.
  std::lock(mine, theirs);
  WaitLocked(mine);
  other.WaitLocked(theirs);
  history_ = std::move(other.history_);
  other.history_.Clear();
}

size_t BackgroundHistory::Size() const {
  std::unique_lock lock(mutex_);
  WaitLocked(lock);
  return history_.Size();
}

size_t BackgroundHistory::Bytes() const {
  std::unique_lock lock(mutex_);
  WaitLocked(lock);
  return history_.Bytes();
}

// Waits like the rest, so a failure of the halt just pushed is already counted.
size_t BackgroundHistory::Failures() const {
  std::unique_lock lock(mutex_);
  WaitLocked(lock);
  return failures_;
}

}  // namespace quelvo
