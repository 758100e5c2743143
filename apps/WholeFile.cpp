// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/WholeFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>
#include <system_error>

namespace quelvo {
namespace {

// The name a file written under a temporary name had, for the signal handler to remove; set only once the
// file exists, cleared before it is renamed away.
char partial_name[4096];
volatile sig_atomic_t partial_exists = 0;

void RemovePartialAndEnd(int signal_number) {
  if (partial_exists) ::unlink(partial_name);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// TARGET.part-PID-XXXXXX: the pid tells a later run whether the writer is gone.
std::string TemporaryPrefix(const std::filesystem::path& target) {
  return target.string() + ".part-" + std::to_string(::getpid()) + "-";
}

std::string RandomSuffix() {
  static std::mt19937_64 random{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix(6, 'x');
  for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
  return suffix;
}

// The name of the file that `name` was being written for, when `name` is what a killed run left: TARGET.part-
// PID-XXXXXX from this program, the writer gone, or TARGET.part-XXXXXX from its earlier versions, which never
// removed them.
std::optional<std::string> LeftoverOf(const std::string& name) {
  const size_t part = name.rfind(".part-");
  if (part == std::string::npos || part == 0) return std::nullopt;
  const std::string rest = name.substr(part + 6);
  const size_t dash = rest.find('-');
  bool gone = dash == std::string::npos && rest.size() == 6;
  if (dash != std::string::npos && dash > 0 && rest.size() == dash + 7 &&
      rest.find_first_not_of("0123456789") == dash) {
    pid_t writer = 0;
    // A number no process can have is no writer of ours.
    if (std::from_chars(rest.data(), rest.data() + dash, writer).ec != std::errc()) return std::nullopt;
    gone = ::kill(writer, 0) != 0 && errno == ESRCH;
  }
  if (!gone) return std::nullopt;
  return name.substr(0, part);
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

}  // namespace

WholeFile::WholeFile(std::filesystem::path target, Unfinished unfinished, Leftovers* leftovers)
    : target_(std::move(target)) {
  if (leftovers != nullptr) {
    leftovers->RemoveFor(target_);
  } else {
    RemoveLeftovers(target_);
  }
  // Linked in through /proc when complete; without /proc, or on a file system without unnamed files
  // (EOPNOTSUPP, EISDIR on old kernels), the file gets a name of its own.
  if (unfinished == Unfinished::UnnamedWherePossible && ::access("/proc/self/fd", X_OK) == 0) {
    fd_ = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      throw WriteFailure(Describe("cannot write", errno));
    }
  }
  if (fd_ < 0) {
    const std::string name = TemporaryPrefix(target_) + "XXXXXX";
    if (name.size() >= sizeof partial_name) throw WriteFailure(Describe("cannot write", ENAMETOOLONG));
    partial_exists = 0;
    std::memcpy(partial_name, name.c_str(), name.size() + 1);
    struct sigaction action {};
    action.sa_handler = RemovePartialAndEnd;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
    fd_ = ::mkostemp(partial_name, O_CLOEXEC);
    if (fd_ < 0) throw WriteFailure(Describe("cannot write", errno));
    partial_exists = 1;
    named_ = true;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
  }
  QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

WholeFile::~WholeFile() { Discard(); }

void WholeFile::Discard() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  if (named_ && partial_exists) {
    ::unlink(partial_name);
    partial_exists = 0;
  }
}

std::string WholeFile::Describe(const char* what, int error) const {
  return std::string(what) + " " + target_.string() + ": " + std::strerror(error);
}

void WholeFile::WriteAll(const char* data, size_t size) {
  if (!failure_.empty()) throw WriteFailure(failure_);
  while (size > 0) {
    const ssize_t wrote = ::write(fd_, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A write that takes nothing without saying why has met the end of the space (as ENOSPC).
      failure_ = Describe("cannot write", wrote < 0 ? errno : ENOSPC);
      throw WriteFailure(failure_);
    }
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
}

qint64 WholeFile::writeData(const char* data, qint64 size) {
  try {
    WriteAll(data, static_cast<size_t>(size));
    return size;
  } catch (const WriteFailure&) {
    return -1;
  }
}

void WholeFile::StartFlush() {
  // Errors, if any, are Commit's fsync's to report.
  if (fd_ >= 0 && failure_.empty()) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void WholeFile::Commit() {
  if (!failure_.empty()) throw WriteFailure(failure_);
  // On the disk before it takes the name: a crash after the rename must not leave an empty file there.
  if (::fsync(fd_) != 0) throw WriteFailure(failure_ = Describe("cannot write", errno));
  std::string name;
  if (named_) {
    name = partial_name;
  } else {
    // A name of its own first, then renamed over the target: a link cannot replace an existing file.
    const std::string from = "/proc/self/fd/" + std::to_string(fd_);
    for (int tries = 0;; ++tries) {
      name = TemporaryPrefix(target_) + RandomSuffix();
      if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      if (errno != EEXIST || tries == 100) throw WriteFailure(failure_ = Describe("cannot write", errno));
    }
  }
  if (::rename(name.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    if (named_) partial_exists = 0;
    throw WriteFailure(failure_ = Describe("cannot write", error));
  }
  // Only the named file is the signal handler's; another writer's may be named meanwhile.
  if (named_) partial_exists = 0;
  named_ = false;
  if (::close(fd_) != 0) {
    fd_ = -1;
    throw WriteFailure(failure_ = Describe("cannot write", errno));
  }
  fd_ = -1;
  QIODevice::close();
}

void WholeFile::RemoveLeftovers(const std::filesystem::path& target) {
  const std::string name = target.filename().string();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(FolderOf(target), error)) {
    if (LeftoverOf(entry.path().filename().string()) == name) std::filesystem::remove(entry.path(), error);
  }
}

WholeFile::Leftovers::Leftovers(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (std::optional<std::string> target = LeftoverOf(entry.path().filename().string())) {
      by_target_[*target].push_back(entry.path());
    }
  }
}

void WholeFile::Leftovers::RemoveFor(const std::filesystem::path& target) {
  const auto found = by_target_.find(target.filename().string());
  if (found == by_target_.end()) return;
  std::error_code error;
  for (const std::filesystem::path& file : found->second) std::filesystem::remove(file, error);
  by_target_.erase(found);
}

}  // namespace quelvo
