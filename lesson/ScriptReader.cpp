#include "lesson/ScriptReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lesson/Errors.h"

namespace quelvo {
namespace {

constexpr size_t kReadBufferSize = 64 * 1024;
constexpr char kCtrlZ = 0x1A;

// The error box's own codes for the failures a user can cause; anything else keeps the system's number.
InOutError OpenFailure(int error, const std::filesystem::path& path) {
  using Code = InOutError::Code;
  switch (error) {
    case ENOENT: {
      // A missing file in an existing folder is "File not found"; a missing folder is "Invalid filename".
      struct stat folder {};
      const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
      const bool folder_exists = ::stat(parent.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
      return InOutError(folder_exists ? Code::FileNotFound : Code::InvalidFilename);
    }
    case ENOTDIR: return InOutError(Code::InvalidFilename);
    case EMFILE:
    case ENFILE: return InOutError(Code::TooManyOpenFiles);
    case EACCES:
    case EPERM: return InOutError(Code::FileAccessDenied);
    default: return InOutError::FromSystem(error);
  }
}

// Appends [from, to) to `line` without its CRs. Stops at a Ctrl-Z and reports that the rest of the line
// must be skipped. Linear: each byte is looked at a bounded number of times.
bool AppendLineText(std::string& line, const char* from, const char* to) {
  const char* ctrl_z = static_cast<const char*>(std::memchr(from, kCtrlZ, static_cast<size_t>(to - from)));
  const char* text_end = ctrl_z ? ctrl_z : to;
  while (from < text_end) {
    const char* cr = static_cast<const char*>(std::memchr(from, '\r', static_cast<size_t>(text_end - from)));
    const char* run_end = cr ? cr : text_end;
    line.append(from, run_end);
    from = cr ? cr + 1 : text_end;
  }
  return ctrl_z != nullptr;
}

}  // namespace

ScriptFile::ScriptFile(std::filesystem::path path) : path_(std::move(path)) {}

ScriptFile::~ScriptFile() { Close(); }

void ScriptFile::Open() {
  // A file already open is let go first: an open that fails leaves the script not open.
  Close();
  // O_NONBLOCK keeps a FIFO in the script's place from hanging the open; it changes nothing for files.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw OpenFailure(errno, path_);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw InOutError::FromSystem(EISDIR);
  }
  fd_ = fd;
  buffer_.resize(kReadBufferSize);
  begin_ = end_ = 0;
  lines_read_ = 0;
  past_end_ = false;
}

void ScriptFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  begin_ = end_ = 0;
}

bool ScriptFile::Refill() {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      begin_ = 0;
      end_ = static_cast<size_t>(got);
      return true;
    }
    if (got == 0) return false;
    if (errno != EINTR) throw InOutError::FromSystem(errno);
  }
}

void ScriptFile::ReadLine(std::string& line) {
  scratch_.clear();
  bool skipping = false;
  bool any_byte = false;
  for (;;) {
    if (begin_ == end_ && !Refill()) break;
    any_byte = true;
    const char* from = buffer_.data() + begin_;
    const char* to = buffer_.data() + end_;
    const char* lf = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(to - from)));
    const char* text_end = lf ? lf : to;
    if (!skipping) skipping = AppendLineText(scratch_, from, text_end);
    begin_ = static_cast<size_t>(text_end - buffer_.data()) + (lf ? 1 : 0);
    if (lf) break;
  }
  past_end_ = !any_byte;
  if (any_byte) ++lines_read_;
  line.swap(scratch_);
}

void ScriptReader::OpenScript() { script_.Open(); }

void ScriptReader::ReopenScript() {
  if (!script_.IsOpen()) throw InOutError(InOutError::Code::CloseNotOpen);
  script_.Close();
  script_.Open();
}

void ScriptReader::ReadScriptLine() {
  if (!script_.IsOpen()) throw InOutError(InOutError::Code::ReadNotOpen);
  script_.ReadLine(line_buffer_);
}

int32_t ScriptReader::ReadScriptInteger() {
  ReadScriptLine();
  const std::optional<int32_t> value = ParseScriptInteger(line_buffer_);
  if (!value) throw ConversionError(line_buffer_);
  return *value;
}

std::optional<int32_t> ParseScriptInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  unsigned base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return std::nullopt;

  // Hexadecimal is a 32-bit pattern; decimal must fit the signed range, one more on the negative side.
  const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
    if (value > limit) return std::nullopt;
  }
  uint32_t pattern = static_cast<uint32_t>(value);
  if (negative) pattern = 0u - pattern;
  return static_cast<int32_t>(pattern);
}

}  // namespace quelvo
