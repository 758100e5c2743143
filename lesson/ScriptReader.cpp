// SPDX-License-Identifier: GPL-3.0-or-later
#include "lesson/ScriptReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "lesson/Errors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quelvo {
namespace {

constexpr size_t kReadBufferSize = 64 * 1024;
constexpr char kCtrlZ = 0x1A;

// The error box's own codes for the failures a user can cause; anything else keeps the system's number.
// clang-format off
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
// clang-format on

// What a script may be: a file, a FIFO (a lesson piped in), or a folder, which gets a message of its own.
bool IsReadableKind(mode_t mode) { return S_ISREG(mode) || S_ISFIFO(mode) || S_ISDIR(mode); }

// Bytes that end a run of plain line text: LF, CR and Ctrl-Z are all below 0x1B, every other byte of a
// script line (letters, digits, Windows-1251 text) above, so one compare finds the end of the run.
bool IsPlain(char c) { return static_cast<unsigned char>(c) > kCtrlZ; }

// The first byte in [p, to) that is not plain, or `to`; eight bytes at a time. A byte below 0x1B sets its
// top bit in (x - 0x1B..1B) & ~x; bytes of 0x80 and above never do, and a borrow can only add false marks
// above a true one, so the lowest mark is exact.
const char* FindNotPlain(const char* p, const char* to) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  while (to - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const uint64_t marks = (word - kOnes * (kCtrlZ + 1)) & ~word & (kOnes * 0x80);
    if (marks != 0) {
      const int bit =
          std::endian::native == std::endian::little ? std::countr_zero(marks) : std::countl_zero(marks);
      return p + (bit >> 3);
    }
    p += 8;
  }
  while (p < to && IsPlain(*p)) ++p;
  return p;
}

// One bit for each byte of the 64 at `block` that is not plain, the first byte's lowest; bytes from `valid`
// on are left out. With SSE2 a byte is not plain when its unsigned minimum with 0x1A is itself.
// Whole blocks only: a block that starts before the end of the bytes read lies inside the buffer.
static_assert(kReadBufferSize % ScriptFile::kMarkBlock == 0);
uint64_t NotPlainMarks(const char* block, size_t valid) {
  uint64_t marks = 0;
#if defined(__SSE2__)
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  for (unsigned part = 0; part < ScriptFile::kMarkBlock / 16; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
    const auto low =
        static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, ctrl_z), bytes)));
    marks |= uint64_t{low} << (16 * part);
  }
#else
  for (unsigned i = 0; i < ScriptFile::kMarkBlock; ++i) marks |= uint64_t{!IsPlain(block[i])} << i;
#endif
  return valid < ScriptFile::kMarkBlock ? marks & ((uint64_t{1} << valid) - 1) : marks;
}

// Lines this long or shorter fit a string's own storage, and are copied as a block of this many bytes;
// the buffer keeps that many more past the bytes read, so the copy may run past the last of them.
constexpr size_t kShortLine = 15;

}  // namespace

// One pass over the buffered bytes of a line, copying runs of text whole: the common line ends, CR LF and
// LF, end the line at once; a CR elsewhere is dropped; Ctrl-Z ends the text and the rest up to the LF is
// skipped. True when the line's LF was found; false when the buffer ran out first.
bool ScriptFile::ScanLine(std::string& line, bool& skipping) {
  const char* const data = buffer_.data();
  const char* const to = data + end_;
  const char* p = data + begin_;
  const char* run = p;
  for (;;) {
    p = FindNotPlain(p, to);
    if (p == to) {
      if (!skipping) line.append(run, p);
      begin_ = end_;
      return false;
    }
    const char c = *p;
    if (c != '\n' && c != '\r' && c != kCtrlZ) {
      ++p;  // any other control byte is text
      continue;
    }
    if (!skipping) line.append(run, p);
    ++p;
    if (c == '\n') {
      begin_ = static_cast<size_t>(p - data);
      return true;
    }
    if (c == kCtrlZ) {
      skipping = true;
    } else if (p < to && *p == '\n') {
      begin_ = static_cast<size_t>(p + 1 - data);
      return true;
    }
    run = p;
  }
}

ScriptFile::ScriptFile(std::filesystem::path path) : path_(std::move(path)) {}

ScriptFile::~ScriptFile() { Close(); }

void ScriptFile::Open() {
  // A file already open is let go first: an open that fails leaves the script not open.
  Close();
  // A device in the script's place (a link to /dev/zero, a terminal) is never opened: opening one may act
  // on it, and reading one may never end. It is refused as a file we may not read.
  struct stat named {};
  if (::stat(path_.c_str(), &named) == 0 && !IsReadableKind(named.st_mode)) {
    throw InOutError(InOutError::Code::FileAccessDenied);
  }
  // O_NONBLOCK keeps a FIFO in the script's place from hanging the open; it changes nothing for files.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw OpenFailure(errno, path_);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && !IsReadableKind(info.st_mode)) {
    ::close(fd);  // the name was changed into a device since it was looked at
    throw InOutError(InOutError::Code::FileAccessDenied);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw InOutError::FromSystem(EISDIR);
  }
  fd_ = fd;
  buffer_.resize(kReadBufferSize + kShortLine);
  EmptyBuffer();
  file_offset_ = 0;
  ++opening_;
  lines_read_ = 0;
  past_end_ = false;
}

void ScriptFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  EmptyBuffer();
}

bool ScriptFile::Refill() {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data(), kReadBufferSize);
    if (got > 0) {
      EmptyBuffer();
      end_ = static_cast<size_t>(got);
      file_offset_ += static_cast<uint64_t>(got);
      return true;
    }
    if (got == 0) return false;
    if (errno != EINTR) throw InOutError::FromSystem(errno);
  }
}

size_t ScriptFile::FindLineStop() {
  const char* const data = buffer_.data();
  for (size_t at = begin_; at < end_;) {
    const size_t base = at & ~size_t{kMarkBlock - 1};
    if (base != marks_base_) {
      marks_ = NotPlainMarks(data + base, end_ - base);
      marks_base_ = base;
    }
    const uint64_t ahead = marks_ & (~uint64_t{0} << (at - base));
    if (ahead != 0) return base + static_cast<size_t>(std::countr_zero(ahead));
    at = base + kMarkBlock;
  }
  return end_;
}

void ScriptFile::TakeLongLine(std::string& line, size_t length) {
  line.assign(buffer_.data() + begin_, length);
}

void ScriptFile::ReadLine(std::string& line) {
  // Most lines are plain text ending in CR LF or LF, already in the buffer, and most often the marks of the
  // block their first byte is in are those the line before worked out: then a line costs a bit search.
  const char* const data = buffer_.data();
  const size_t base = begin_ & ~size_t{kMarkBlock - 1};
  const uint64_t ahead = base == marks_base_ ? marks_ & (~uint64_t{0} << (begin_ - base)) : 0;
  const size_t stop = ahead != 0 ? base + static_cast<size_t>(std::countr_zero(ahead)) : FindLineStop();
  size_t next = 0;
  if (stop < end_ && data[stop] == '\n') {
    next = stop + 1;
  } else if (stop + 1 < end_ && data[stop] == '\r' && data[stop + 1] == '\n') {
    next = stop + 2;
  }
  if (next != 0) {
    const size_t length = stop - begin_;
    if (length <= kShortLine) {
      // A copy of fixed length is a few moves where one of the line's own length is a call that branches
      // on it; the bytes past the line are cut off again at once.
      line.assign(data + begin_, kShortLine);
      line.erase(length);
    } else {
      TakeLongLine(line, length);
    }
    begin_ = next;
    ++lines_read_;
    past_end_ = false;
    return;
  }
  ReadLineAcrossBuffers(line);
}

void ScriptFile::ReadLineAcrossBuffers(std::string& line) {
  scratch_.clear();
  bool skipping = false;
  bool any_byte = false;
  bool ended = false;
  while (!ended && (begin_ != end_ || Refill())) {
    any_byte = true;
    ended = ScanLine(scratch_, skipping);
  }
  past_end_ = !any_byte;
  if (any_byte) ++lines_read_;
  line.swap(scratch_);
}

ScriptPlace ScriptFile::Place() const {
  if (fd_ < 0) throw InOutError(InOutError::Code::ReadNotOpen);
  ScriptPlace place{.offset = file_offset_ - (end_ - begin_),
                    .lines_read = lines_read_,
                    .past_end = past_end_,
                    .opening = opening_};
  struct stat info {};
  if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
    place.file_size = info.st_size;
    place.changed_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  }
  return place;
}

void ScriptFile::ReturnTo(const ScriptPlace& place) {
  const ScriptPlace now = Place();
  const bool unchanged = place.opening == now.opening && place.file_size >= 0 &&
                         place.file_size == now.file_size && place.changed_ns == now.changed_ns;
  const auto seek = [this](uint64_t offset) {
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
      throw InOutError::FromSystem(EINVAL);
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) throw InOutError::FromSystem(errno);
    EmptyBuffer();
    file_offset_ = offset;
  };
  if (unchanged) {
    seek(place.offset);
    lines_read_ = place.lines_read;
    past_end_ = place.past_end;
    return;
  }
  seek(0);
  lines_read_ = 0;
  past_end_ = false;
  try {
    std::string passed;
    while (lines_read_ < place.lines_read && !past_end_) ReadLine(passed);
  } catch (...) {
    // Back where reading stood, as far as the file lets us.
    try {
      seek(now.offset);
    } catch (const InOutError&) {
    }
    lines_read_ = now.lines_read;
    past_end_ = now.past_end;
    throw;
  }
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

ScriptReader::Place ScriptReader::Where() const { return {script_.Place(), line_buffer_}; }

void ScriptReader::ReturnTo(const Place& place) {
  std::string line = place.line_buffer;  // copied first: a failed copy leaves reading where it was
  script_.ReturnTo(place.script);
  line_buffer_.swap(line);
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
