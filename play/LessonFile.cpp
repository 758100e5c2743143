// SPDX-License-Identifier: GPL-3.0-or-later
#include "play/LessonFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quelvo {

// Loads a lesson script whole into memory and counts its lines. ReadLessonFile reports through the
// outcome instead of throwing: a path that cannot be opened leaves the outcome at its default,
// while a non-plain file or a failed read gives Unreadable with a problem text. A last line
// without a line break still counts, so "a\nb" and "a\nb\n" both have 2 lines and an empty file
// has 0.
int64_t LessonFile::Lines() const {
  const auto breaks = std::count(bytes.begin(), bytes.end(), '\n');
  return breaks + (!bytes.empty() && bytes.back() != '\n' ? 1 : 0);
}

LessonFile ReadLessonFile(const std::filesystem::path& path) {
  LessonFile file;
  // Without O_NONBLOCK, opening a pipe that has no writer would hang before the file type can be
  // checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return file;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && !S_ISREG(status.st_mode)) {
    // A pipe or a device may never end; a lesson is a plain file.
    ::close(fd);
    file.outcome = LessonFile::Outcome::Unreadable;
    file.problem = S_ISDIR(status.st_mode) ? "is a folder, not a lesson script"
                                           : "is not a plain file, so it cannot be a lesson script";
    return file;
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      file.bytes.append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      // Saved first, since close may overwrite errno.
      const int error = errno;
      ::close(fd);
      file.outcome = LessonFile::Outcome::Unreadable;
      file.problem = std::string("cannot be read: ") + std::strerror(error);
      file.bytes.clear();
      return file;
    }
  }
  ::close(fd);
  file.outcome = LessonFile::Outcome::Read;
  return file;
}

}  // namespace quelvo
