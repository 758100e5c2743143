/*
 * Writes the bytes to a temporary file in the target's own folder, then syncs, closes and renames
 * it. The shared folder keeps both names on one file system, so the rename replaces the old file
 * in a single step. A failure after the temporary file is made removes it and returns the error's
 * text.
 */
#include "export/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quelvo {

std::string WriteFileWhole(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return std::strerror(errno);
  const auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::string(std::strerror(error));
  };
  // mkstemp makes the file for its owner alone; a page or video is an ordinary file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) return fail(errno);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // write may take fewer bytes than asked, so the next round goes on from here.
    done += static_cast<size_t>(wrote);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    // Saved before unlink, which may overwrite errno.
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::strerror(error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::strerror(error);
  }
  return {};
}

}  // namespace quelvo
