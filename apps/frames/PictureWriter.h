// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quelvo {

// Writes window pictures as PNG files on helper threads, a few waiting at a time: playing the lesson does
// not wait for the encoder, and memory holds a few frames however long the lesson. Each file appears under
// its name only when whole (WholeFile).
class PictureWriter {
 public:
  explicit PictureWriter(unsigned threads);
  ~PictureWriter();  // waits for what is queued
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;

  // Queues `image` for `path`, waiting while the queue is full. False, and nothing queued, once a write
  // has failed.
  bool Write(QImage image, std::filesystem::path path);
  // Waits until every queued picture is written; the first failure ("cannot write PATH: why"), or empty.
  std::string Finish();

 private:
  void Work();

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::pair<QImage, std::filesystem::path>> queue_;
  size_t limit_;
  size_t busy_ = 0;
  bool stopping_ = false;
  std::string failure_;
  std::mutex file_lock_;  // one unfinished file at a time, as WholeFile's signal cleanup needs
  std::vector<std::thread> threads_;
};

}  // namespace quelvo
