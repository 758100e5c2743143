// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/frames/PictureWriter.h"

#include <algorithm>
#include <span>

#include "pictures/PictureCatalogue.h"

namespace quelvo {
namespace {

// Pictures waiting for the encoder: enough to even out the steps' costs, few enough to keep memory small.
constexpr std::size_t kQueued = 3;
// Written files waiting for the disk, each an open descriptor.
constexpr std::size_t kUnflushed = 64;

}  // namespace

// Members are initialised in the order of their declaration, and the threads are declared last:
// the lock, the queues and the leftovers must exist before either thread runs.
PictureWriter::PictureWriter(const std::filesystem::path& folder)
    : leftovers_(folder), encoder_([this] { Encode(); }), committer_([this] { Commit(); }) {}

// The encoder empties the queue before it ends and then sets `encoder_gone_`, without which the
// committer would wait for ever. A failure not fetched by Finish is lost here.
PictureWriter::~PictureWriter() {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  encoder_.join();
  committer_.join();
}

bool PictureWriter::Write(QImage image, std::filesystem::path path, bool alike) {
  std::unique_lock<std::mutex> guard(lock_);
  // A failure also ends the wait, so a caller at a full queue is not held up once writing has
  // failed.
  changed_.wait(guard, [this] { return queue_.size() < kQueued || !failure_.empty(); });
  if (!failure_.empty()) return false;
  queue_.push_back({std::move(image), std::move(path), alike});
  // One condition variable serves the callers and both threads, each waiting for something else;
  // notify_one could wake one that has nothing to do.
  changed_.notify_all();
  return true;
}

std::string PictureWriter::Finish() {
  std::unique_lock<std::mutex> guard(lock_);
  // A picture is in the queue, with the encoder, in `written_` or with the committer, and all four
  // must be empty. The flags cover the times when a thread works without the lock.
  changed_.wait(guard, [this] { return queue_.empty() && !encoding_ && written_.empty() && !committing_; });
  return failure_;
}

std::unique_ptr<WholeFile> PictureWriter::WriteFile(const QImage& image, const std::filesystem::path& path,
                                                    bool alike) {
  // The window's own format is encoded as it is; any other goes through 8-bit RGB as Qt converts it.
  const QImage rgb =
      image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB888);
  if (rgb.isNull()) throw PictureError("out of memory");
  const PixelLayout layout = rgb.format() == QImage::Format_RGB32 ? PixelLayout::Xrgb32 : PixelLayout::Rgb24;
  std::unique_ptr<PngSeriesEncoder> unlike;
  // A change of size or layout starts a new series, with nothing to reuse. Pictures not alike get
  // an encoder of their own below, so a contact sheet between two frames does not disturb the
  // series.
  if (alike && (!alike_ || alike_->Width() != rgb.width() || alike_->Height() != rgb.height() ||
                alike_->Layout() != layout)) {
    alike_ = std::make_unique<PngSeriesEncoder>(rgb.width(), rgb.height(), layout);
  }
  if (!alike) unlike = std::make_unique<PngSeriesEncoder>(rgb.width(), rgb.height(), layout, false);
  // QImage pads its rows to four bytes, so the encoder needs the stride: 401 pixels of RGB888 take
  // 1203 bytes but lie 1204 apart.
  const std::vector<std::uint8_t>& png =
      (alike ? *alike_ : *unlike)
          .Encode(std::span<const std::uint8_t>(rgb.constBits(), static_cast<size_t>(rgb.sizeInBytes())),
                  static_cast<size_t>(rgb.bytesPerLine()));
  auto file = std::make_unique<WholeFile>(path, WholeFile::Unfinished::UnnamedWherePossible, &leftovers_);
  file->WriteAll(reinterpret_cast<const char*>(png.data()), png.size());
  // WholeFile has one static name for its signal cleanup, so a named file has to be finished
  // before the next is opened. Null tells Encode that nothing is left to commit.
  if (file->Named()) {
    file->Commit();
    return nullptr;
  }
  return file;
}

void PictureWriter::Encode() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return !queue_.empty() || stopping_; });
    // The wait ended with an empty queue, so the writer is stopping; pictures still queued at that
    // time are handled first.
    if (queue_.empty()) break;
    auto [image, path, alike] = std::move(queue_.front());
    queue_.pop_front();
    encoding_ = true;
    // After a failure the queue is still emptied, without writing, so that Finish and the
    // destructor can end.
    const bool give_up = !failure_.empty();
    guard.unlock();
    changed_.notify_all();
    std::string failure;
    std::unique_ptr<WholeFile> file;
    if (!give_up) {
      try {
        file = WriteFile(image, path, alike);
      } catch (const WriteFailure& error) {
        failure = error.what();  // it names the file
      } catch (const PictureError& error) {
        failure = "cannot write " + path.string() + ": " + error.what();
      } catch (const std::bad_alloc&) {
        failure = "cannot write " + path.string() + ": out of memory";
      }
    }
    // Frees the pixels before what may be a long wait for the committer.
    image = QImage();
    guard.lock();
    if (file) {
      // Counts only the files not yet taken: with 64 more in the committer's group and one in hand
      // here, up to 129 can be open. `encoding_` stays set during the wait, so Finish does not
      // overlook the one in hand.
      changed_.wait(guard, [this] { return written_.size() < kUnflushed || !failure_.empty(); });
      if (failure_.empty()) written_.push_back(std::move(file));
    }
    encoding_ = false;
    if (failure_.empty() && !failure.empty()) failure_ = failure;
    changed_.notify_all();
  }
  encoder_gone_ = true;
  changed_.notify_all();
}

void PictureWriter::Commit() {
  std::unique_lock<std::mutex> guard(lock_);
  std::vector<std::unique_ptr<WholeFile>> group;
  for (;;) {
    changed_.wait(guard, [this] { return !written_.empty() || encoder_gone_; });
    if (written_.empty()) return;
    // `group` is empty at this point, so the swap takes all waiting files and makes room for the
    // encoder at once.
    group.swap(written_);
    committing_ = true;
    const bool give_up = !failure_.empty();
    guard.unlock();
    changed_.notify_all();
    std::string failure;
    if (!give_up) {
      try {
        for (const auto& file : group) file->StartFlush();
        // If the third of five files fails, the first two keep their new names and the other three
        // are discarded.
        for (const auto& file : group) file->Commit();
      } catch (const WriteFailure& error) {
        failure = error.what();
      }
    }
    group.clear();  // those not committed after a failure are thrown away, leaving nothing
    guard.lock();
    // Cleared only after the group is destroyed, so that Finish does not return while discarded
    // files are still open.
    committing_ = false;
    if (failure_.empty() && !failure.empty()) failure_ = failure;
    changed_.notify_all();
  }
}

}  // namespace quelvo
