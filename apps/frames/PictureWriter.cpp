// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/frames/PictureWriter.h"

#include <algorithm>

#include "apps/WholeFile.h"
#include "pictures/PictureCatalogue.h"
#include "pictures/PngEncoder.h"

namespace quelvo {

// At least one thread is started even for a count of 0, or Write and Finish would wait for ever.
// The queue limit equals the thread count: with 4 threads, up to 4 pictures wait while 4 are in
// work.
PictureWriter::PictureWriter(unsigned threads) : limit_(std::max(threads, 1u)) {
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) threads_.emplace_back([this] { Work(); });
}

PictureWriter::~PictureWriter() {
  {
    // Set under the lock, so that a worker between testing its condition and going to sleep cannot
    // miss the wake-up and hang the join.
    const std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool PictureWriter::Write(QImage image, std::filesystem::path path) {
  std::unique_lock<std::mutex> guard(lock_);
  // A failure also ends the wait, so the caller hears of it without waiting for room.
  changed_.wait(guard, [this] { return queue_.size() < limit_ || !failure_.empty(); });
  if (!failure_.empty()) return false;
  queue_.emplace_back(std::move(image), std::move(path));
  changed_.notify_all();
  return true;
}

std::string PictureWriter::Finish() {
  std::unique_lock<std::mutex> guard(lock_);
  // An empty queue is not enough: a picture already taken out may still be in work, which busy_
  // counts.
  changed_.wait(guard, [this] { return queue_.empty() && busy_ == 0; });
  return failure_;
}

void PictureWriter::Work() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return !queue_.empty() || stopping_; });
    // Reached with an empty queue only when stopping, so queued pictures are dealt with before a
    // worker ends.
    if (queue_.empty()) return;
    auto [image, path] = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    // After a failure the remaining pictures are taken out but not written, which lets Finish and
    // the destructor end soon.
    const bool give_up = !failure_.empty();
    // Encoding runs without the lock, so other workers and Write can go on meanwhile.
    guard.unlock();
    std::string failure;
    if (!give_up) {
      try {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        image = QImage();
        if (rgb.isNull()) throw PictureError("out of memory");
        // The row stride is passed because QImage pads rows to 4 bytes: 5 pixels take 15 bytes but
        // a row holds 16.
        const std::vector<std::uint8_t> png =
            EncodePng(rgb.width(), rgb.height(),
                      std::span<const std::uint8_t>(rgb.constBits(), static_cast<size_t>(rgb.sizeInBytes())),
                      static_cast<size_t>(rgb.bytesPerLine()));
        // Declared before file, so it is released only after file's destructor has removed an
        // uncommitted file.
        const std::lock_guard<std::mutex> one_file(file_lock_);
        WholeFile file(path);
        file.WriteAll(reinterpret_cast<const char*>(png.data()), png.size());
        file.Commit();
      } catch (const WriteFailure& error) {
        failure = error.what();  // it names the file
      } catch (const PictureError& error) {
        failure = "cannot write " + path.string() + ": " + error.what();
      } catch (const std::bad_alloc&) {
        failure = "cannot write " + path.string() + ": out of memory";
      }
    }
    guard.lock();
    --busy_;
    if (failure_.empty() && !failure.empty()) failure_ = failure;
    // Writers, Finish and workers share one condition variable, so all are woken to test their own
    // conditions.
    changed_.notify_all();
  }
}

}  // namespace quelvo
