// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelvo {

// Where the player looks for its lesson, relative to the current directory at each open.
inline const std::filesystem::path kLessonScriptPath = std::filesystem::path("Dode") / "Dode.tvk";

// Where reading stands between two lines, to read on from there later in the same open of the script.
struct ScriptPlace {
  uint64_t offset = 0;     // the first byte of the next line not yet read
  int64_t lines_read = 0;  // ScriptFile::LinesRead() there
  bool past_end = false;
  // The open the place belongs to, and the file's size and last change then, to tell whether the bytes
  // before `offset` may have changed since.
  uint64_t opening = 0;
  int64_t file_size = -1;
  int64_t changed_ns = -1;
};

// The lesson script as a file open for reading, with its own read buffer.
class ScriptFile {
 public:
  // The read buffer is looked at in aligned blocks of this many bytes, one mark bit per byte.
  static constexpr unsigned kMarkBlock = 64;

  explicit ScriptFile(std::filesystem::path path);
  ~ScriptFile();
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool IsOpen() const { return fd_ >= 0; }

  // Opens the file at its first byte; raises InOutError and stays not open on failure.
  void Open();
  void Close();

  // Reads the next line into `line` by the script's lexical rules: LF ends a line, every CR is dropped,
  // Ctrl-Z ends the line's text (the rest up to LF is skipped). At the end of the file the line is empty.
  // `line` is left untouched when the read fails.
  void ReadLine(std::string& line);

  // Lines read since the open that held at least one byte: the number of the line read last.
  int64_t LinesRead() const { return lines_read_; }
  // Whether the last read found the end of the file with nothing left to read.
  bool PastEnd() const { return past_end_; }

  // Where the next read starts; only between two reads. Raises InOutError 104 when not open.
  ScriptPlace Place() const;
  // Reads on from `place`. When the file is the same open and unchanged since the place was taken, that is
  // its byte offset. Otherwise the bytes there may lie inside a line, so the file is read anew from its
  // first line and as many lines are passed over as had been read (fewer if it has fewer: then it is at its
  // end). A failure raises InOutError and leaves the read position where it was.
  void ReturnTo(const ScriptPlace& place);

 private:
  bool Refill();  // false at the end of the file
  // The first byte from begin_ on that is not plain, or end_.
  size_t FindLineStop();
  [[gnu::noinline]] void TakeLongLine(std::string& line, size_t length);
  // A line that does not lie whole in the buffer, or has bytes to drop; read one buffer after another.
  [[gnu::noinline]] void ReadLineAcrossBuffers(std::string& line);
  void EmptyBuffer() {
    begin_ = end_ = 0;
    marks_base_ = kNoMarks;
  }
  bool ScanLine(std::string& line, bool& skipping);

  std::filesystem::path path_;
  int fd_ = -1;
  std::vector<char> buffer_;
  size_t begin_ = 0;          // next unread byte in buffer_
  size_t end_ = 0;            // one past the last valid byte in buffer_
  uint64_t file_offset_ = 0;  // the file offset just past buffer_'s last valid byte
  uint64_t opening_ = 0;      // counts the opens, so that a place knows its own
  int64_t lines_read_ = 0;
  bool past_end_ = false;
  std::string scratch_;
  // Which bytes of the block at buffer_[marks_base_] end a run of plain text; kNoMarks when not worked out
  // for the bytes now in the buffer.
  static constexpr size_t kNoMarks = ~size_t{0};
  size_t marks_base_ = kNoMarks;
  uint64_t marks_ = 0;
};

// The script and the one line buffer every line is read into; the interpreter reads only through this.
class ScriptReader {
 public:
  explicit ScriptReader(std::filesystem::path path = kLessonScriptPath) : script_(std::move(path)) {}

  void OpenScript();
  // Closes and opens again at the first line; I/O error 103 (and no open) when the script is not open.
  void ReopenScript();
  // I/O error 104 when the script is not open.
  void ReadScriptLine();
  int32_t ReadScriptInteger();
  // Where reading stands, with the line read last, to read on from there again as if never left
  // (ScriptFile::Place, ReturnTo). I/O error 104 when the script is not open.
  struct Place {
    ScriptPlace script;
    std::string line_buffer;
  };
  Place Where() const;
  void ReturnTo(const Place& place);

  const std::string& LineBuffer() const { return line_buffer_; }
  const ScriptFile& Script() const { return script_; }

 private:
  ScriptFile script_;
  std::string line_buffer_;
};

// The script's integer grammar: leading blanks, one optional sign, decimal or $ x X 0x 0X hexadecimal
// (a 32-bit pattern), nothing after the last digit. Empty when the text is not such an integer.
std::optional<int32_t> ParseScriptInteger(std::string_view text);

}  // namespace quelvo
