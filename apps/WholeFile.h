// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIODevice>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace quelvo {

// A write that failed, with the system's words for why ("No space left on device").
class WriteFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file the tools write that appears under its name only when it is whole: written as a file without a
// name in the target's folder and linked in by Commit, so that a full disk, a kill or a crash leaves
// neither a partial file under the name nor harm to the file it replaces. Where the file system cannot
// hold a file without a name, it is written under a name of its own beside the target, removed on a
// signal, and removed by the next run when a kill left it.
class WholeFile : public QIODevice {
 public:
  // How the unfinished file is kept: without a name where the file system can, or always under a name of
  // its own (what a file system without unnamed files gets; for trying that path anywhere).
  enum class Unfinished { UnnamedWherePossible, Named };

  // The leftovers of killed runs in one folder, found by one look at it, for a writer of many files there:
  // each file then takes its own leftovers from here, where a look at the folder for each file would cost
  // the number of files squared.
  class Leftovers {
   public:
    explicit Leftovers(const std::filesystem::path& folder);
    void RemoveFor(const std::filesystem::path& target);  // those of `target`, a file in that folder

   private:
    std::unordered_map<std::string, std::vector<std::filesystem::path>> by_target_;  // by the target's name
  };

  // Throws WriteFailure when the folder cannot take a new file. One named unfinished file at a time. The
  // leftovers of killed runs beside `target` are removed first: those that `leftovers` found, or, without
  // it, those in the folder now.
  explicit WholeFile(std::filesystem::path target, Unfinished unfinished = Unfinished::UnnamedWherePossible,
                     Leftovers* leftovers = nullptr);
  ~WholeFile() override;  // an uncommitted file is thrown away
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Every byte, or WriteFailure.
  void WriteAll(const char* data, size_t size);
  // Starts writing the file to the disk without waiting: a Commit of many files after a StartFlush of each
  // costs one wait for the disk, not one a file.
  void StartFlush();
  // Flushes to the disk and puts the file under its name, replacing what was there; WriteFailure (the
  // earlier write failure first), and then the old file is as it was.
  void Commit();

  // Written under a name of its own until committed; the signal cleanup knows one such file at a time.
  bool Named() const { return named_; }

  // The first failure met while the file was written through QIODevice, which passes on no reason.
  bool Failed() const { return !failure_.empty(); }

  // The leftovers of runs that were killed while they wrote beside `target`.
  static void RemoveLeftovers(const std::filesystem::path& target);

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override;

 private:
  void Discard();
  std::string Describe(const char* what, int error) const;

  std::filesystem::path target_;
  int fd_ = -1;
  bool named_ = false;  // written under a temporary name (the file system has no unnamed files)
  std::string failure_;
};

}  // namespace quelvo
