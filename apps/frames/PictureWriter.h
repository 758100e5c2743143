// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/WholeFile.h"
#include "pictures/PngEncoder.h"

namespace quelvo {

// Writes window pictures as PNG files behind the caller's back, a few waiting at a time: playing the lesson
// does not wait for the encoder, and memory holds a few frames however long the lesson. One thread encodes,
// in order, so that each picture reuses what is unchanged from the one before it of its size; another
// flushes the written files to the disk in groups, one wait for the disk a group rather than one a file.
// Each file appears under its name only when whole and on the disk (WholeFile).
class PictureWriter {
 public:
  // Writes into `folder` only; the leftovers of killed runs there are found once, now.
  explicit PictureWriter(const std::filesystem::path& folder);
  ~PictureWriter();  // waits for what is queued
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;

  // Queues `image` for `path`, waiting while the queue is full. False, and nothing queued, once a write
  // has failed. `alike`: much like the last picture written alike (the window's frames), so that what is
  // unchanged since that one is kept compressed; otherwise nothing is kept for it.
  bool Write(QImage image, std::filesystem::path path, bool alike);
  // Waits until every queued picture is written; the first failure ("cannot write PATH: why"), or empty.
  std::string Finish();

 private:
  void Encode();
  void Commit();
  // Encodes on the encoder thread; a named unfinished file is committed there at once.
  std::unique_ptr<WholeFile> WriteFile(const QImage& image, const std::filesystem::path& path, bool alike);

  struct Queued {
    QImage image;
    std::filesystem::path path;
    bool alike;
  };

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Queued> queue_;
  std::vector<std::unique_ptr<WholeFile>> written_;  // whole, not yet on the disk and named
  bool encoding_ = false, committing_ = false;
  bool stopping_ = false, encoder_gone_ = false;
  std::string failure_;
  std::unique_ptr<PngSeriesEncoder> alike_;  // the encoder thread's, for the pictures written alike
  WholeFile::Leftovers leftovers_;           // the encoder thread's, once the threads run
  std::thread encoder_, committer_;
};

}  // namespace quelvo
