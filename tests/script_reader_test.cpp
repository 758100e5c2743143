// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lesson/Errors.h"
#include "lesson/ScriptReader.h"
#include "tests/TempLesson.h"

namespace quelvo {
namespace {

using testing::CurrentDirectory;
using testing::TempFolder;

// Reads `count` lines of a script made of `bytes`.
std::vector<std::string> ReadLines(const std::string& bytes, size_t count) {
  TempFolder folder;
  ScriptReader reader(folder.Write("script.tvk", bytes));
  reader.OpenScript();
  std::vector<std::string> lines;
  for (size_t i = 0; i < count; ++i) {
    reader.ReadScriptLine();
    lines.push_back(reader.LineBuffer());
  }
  return lines;
}

using Lines = std::vector<std::string>;

// clang-format off
TEST(ReadScriptLine, LexicalRules) {
  const struct {
    const char* name;
    std::string bytes;
    Lines lines;  // read in order; reads past the end must give ""
  } cases[] = {
      {"CR LF ends a line", "Line\r\n10\r\n", {"Line", "10", ""}},
      {"LF alone ends a line", "Line\n10\n", {"Line", "10", ""}},
      {"a CR not before LF joins its neighbours", "Li\rne\r\n", {"Line", ""}},
      {"CRs anywhere are dropped", "\rL\r\ri\rne\r\r\n\r", {"Line", ""}},
      {"Ctrl-Z ends the line's text", "ab\x1A" "cd\r\nxyz\r\n", {"ab", "xyz", ""}},
      {"text after Ctrl-Z is skipped even with CRs", "a\x1A\rb\x1A" "c\nd", {"a", "d", ""}},
      {"Ctrl-Z as the last byte reads as the end", "Stop\r\n\x1A", {"Stop", "", ""}},
      {"last line without a line break", "Line\r\n20", {"Line", "20", "", ""}},
      {"an empty script", "", {"", "", ""}},
      {"blanks and tabs are kept", " Line\r\nLine \r\n\tx\t\r\n", {" Line", "Line ", "\tx\t"}},
      {"case and high bytes are kept", "line\r\n\xC0\xFF\x80\r\n", {"line", "\xC0\xFF\x80"}},
      {"a byte-order mark belongs to the first line", "\xEF\xBB\xBFLine\r\n", {"\xEF\xBB\xBFLine"}},
      {"empty lines are lines", "\r\n\n\r\nx", {"", "", "", "x"}},
      {"NUL bytes are kept", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(ReadLines(c.bytes, c.lines.size()), c.lines) << c.name;
  }
}

TEST(ReadScriptLine, CRLFAndLFScriptsReadTheSame) {
  const std::string lf = "Line\n10\n20\n\nMemo\n8\nText with blanks \n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(ReadLines(lf, 9), ReadLines(crlf, 9));
}

TEST(ReadScriptLine, EveryReadPastTheEndIsEmptyAndNoError) {
  TempFolder folder;
  ScriptReader reader(folder.Write("s.tvk", "Stop"));
  reader.OpenScript();
  reader.ReadScriptLine();
  EXPECT_EQ(reader.LineBuffer(), "Stop");
  for (int i = 0; i < 100; ++i) {
    reader.ReadScriptLine();
    ASSERT_EQ(reader.LineBuffer(), "") << "read " << i;
  }
}

TEST(ReadScriptLine, CountsLinesAndTellsTheEnd) {
  TempFolder folder;
  ScriptReader reader(folder.Write("s.tvk", "a\r\n\r\nb"));
  reader.OpenScript();
  for (int64_t expected : {1, 2, 3}) {
    reader.ReadScriptLine();
    EXPECT_EQ(reader.Script().LinesRead(), expected);
    EXPECT_FALSE(reader.Script().PastEnd());
  }
  reader.ReadScriptLine();
  reader.ReadScriptLine();
  EXPECT_EQ(reader.Script().LinesRead(), 3);
  EXPECT_TRUE(reader.Script().PastEnd());
  reader.ReopenScript();
  EXPECT_EQ(reader.Script().LinesRead(), 0);
  EXPECT_FALSE(reader.Script().PastEnd());
}

// Lines longer than any read buffer, with CR, LF and Ctrl-Z falling on every kind of boundary.
TEST(ReadScriptLine, LongLinesReadWholeAcrossBufferBoundaries) {
  std::string first(300, 'a');
  std::string big(5 * 1024 * 1024 + 17, 'b');
  for (size_t i = 0; i < big.size(); i += 65536) big[i] = static_cast<char>('c' + i % 7);
  std::string bytes = first + "\r\n" + big + "\r\n";
  // A CR LF pair split over a 64 KiB boundary, then a Ctrl-Z line whose skipped rest spans a boundary.
  bytes.resize(3 * 65536 - 1 - bytes.size() % 65536 + bytes.size(), 'd');
  bytes += "\r\nz\x1A" + std::string(70000, 'q') + "\nend";
  const Lines lines = ReadLines(bytes, 6);
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[1], big);
  EXPECT_EQ(lines[2], std::string(lines[2].size(), 'd'));
  EXPECT_EQ(lines[3], "z");
  EXPECT_EQ(lines[4], "end");
  EXPECT_EQ(lines[5], "");
}

// The lexical rules written the plain way, byte by byte: the reader's fast paths must agree with it.
Lines ReferenceLines(const std::string& bytes) {
  Lines lines;
  std::string line;
  bool skipping = false, any = false;
  for (char c : bytes) {
    any = true;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      skipping = any = false;
    } else if (c == '\x1A') {
      skipping = true;
    } else if (c != '\r' && !skipping) {
      line += c;
    }
  }
  if (any) lines.push_back(line);
  return lines;
}

// Random scripts rich in the bytes the reader treats specially, with lines short and long, so that every
// kind of line end falls inside words, at word edges, on the edges of the 64-byte blocks the reader scans
// and on the 64 KiB buffer boundaries.
TEST(ReadScriptLine, AgreesWithThePlainRulesOnRandomScripts) {
  std::mt19937 random(20261224);
  const std::string alphabet("ab\r\n\x1A\t\x01\x1B\x19\xC0\xFF\x80 7", 15);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> run_length(0, 40);
  std::uniform_int_distribution<int> long_run_length(41, 200);  // past a block or more
  for (int round = 0; round < 12; ++round) {
    std::string bytes;
    const size_t size = round < 6 ? 3000 : 200000;
    while (bytes.size() < size) {
      // Plain runs between the special bytes, a few of them longer than a block.
      const int run = pick(random) == 0 ? long_run_length(random) : run_length(random);
      bytes.append(static_cast<size_t>(run), static_cast<char>('A' + round));
      bytes += alphabet[pick(random)];
    }
    const Lines expected = ReferenceLines(bytes);
    const Lines lines = ReadLines(bytes, expected.size() + 1);
    ASSERT_EQ(lines.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(lines[i], expected[i]) << "round " << round << ", line " << i;
    EXPECT_EQ(lines.back(), "");
  }
}

// clang-format off
TEST(ReadScriptInteger, ValidForms) {
  const struct {
    std::string line;
    int32_t value;
  } cases[] = {
      {" 12", 12},       {"   -7", -7},     {"+7", 7},          {"007", 7},
      {"0", 0},          {"-0", 0},         {"$FF", 255},       {"$ff", 255},
      {"0x1F", 31},      {"0X1f", 31},      {"x10", 16},        {"X10", 16},
      {"-$FF", -255},    {"+$10", 16},      {"$FFFFFFFF", -1},  {"$80000000", INT32_MIN},
      {"-2147483648", INT32_MIN},           {"2147483647", INT32_MAX},
      {"16777215", 0xFFFFFF},               {"$FFFFFF", 0xFFFFFF},
      {"$00000000FF", 255},                 {"-0x80000000", INT32_MIN},
      {"-x1", -1},       {"0000000000000000000000012", 12},
  };
  // clang-format on
  for (const auto& c : cases) {
    TempFolder folder;
    ScriptReader reader(folder.Write("s.tvk", c.line + "\r\n"));
    reader.OpenScript();
    EXPECT_EQ(reader.ReadScriptInteger(), c.value) << "'" << c.line << "'";
  }
}

TEST(ReadScriptInteger, InvalidFormsRaiseTheConversionErrorWithTheLine) {
  const std::string cases[] = {
      "",
      "   ",
      "12 ",
      "\t12",
      "- 5",
      "+-5",
      "--5",
      "1.5",
      "1e3",
      "12AB",
      "$",
      "0x",
      "x",
      "$-5",
      "2147483648",
      "-2147483649",
      "$100000000",
      "0x1G",
      "$ FF",
      "12\x1B",
      "0x0x1",
      "99999999999999999999",
      std::string("1\0", 2),
  };
  for (const std::string& line : cases) {
    TempFolder folder;
    ScriptReader reader(folder.Write("s.tvk", line + "\r\n" + "next\r\n"));
    reader.OpenScript();
    try {
      reader.ReadScriptInteger();
      ADD_FAILURE() << "accepted '" << line << "'";
    } catch (const ConversionError& error) {
      EXPECT_EQ(error.message(), "'" + line + "' is not a valid integer value");
      EXPECT_EQ(error.line(), line);
    }
    // The failed line has been read: it is in the buffer and the next read gives the next line.
    EXPECT_EQ(reader.LineBuffer(), line);
    reader.ReadScriptLine();
    EXPECT_EQ(reader.LineBuffer(), "next");
  }
}

int OpenErrorCode(ScriptReader& reader) {
  try {
    reader.OpenScript();
  } catch (const InOutError& error) {
    return error.code();
  }
  return 0;
}

TEST(OpenScript, FailuresGiveTheirCodes) {
  TempFolder folder;
  CurrentDirectory cwd(folder.path());

  ScriptReader no_folder;
  EXPECT_EQ(OpenErrorCode(no_folder), 3) << "no Dode folder";
  EXPECT_FALSE(no_folder.Script().IsOpen());

  folder.Write("Dode", "a file where the folder should be");
  ScriptReader file_for_folder;
  EXPECT_EQ(OpenErrorCode(file_for_folder), 3) << "Dode is a file";
  std::filesystem::remove(folder.path() / "Dode");

  std::filesystem::create_directory(folder.path() / "Dode");
  ScriptReader no_file;
  EXPECT_EQ(OpenErrorCode(no_file), 2) << "folder without the script";

  std::filesystem::create_directory(folder.path() / "Dode" / "Dode.tvk");
  ScriptReader folder_for_file;
  EXPECT_EQ(OpenErrorCode(folder_for_file), EISDIR) << "the script is a folder";
  EXPECT_FALSE(folder_for_file.Script().IsOpen());
  std::filesystem::remove(folder.path() / "Dode" / "Dode.tvk");

  // A device is refused before it is opened: reading /dev/zero would never find a line's end.
  for (const char* device : {"/dev/zero", "/dev/null"}) {
    std::filesystem::create_symlink(device, folder.path() / "Dode" / "Dode.tvk");
    ScriptReader on_device;
    EXPECT_EQ(OpenErrorCode(on_device), 5) << "the script is a link to " << device;
    EXPECT_FALSE(on_device.Script().IsOpen());
    std::filesystem::remove(folder.path() / "Dode" / "Dode.tvk");
  }

  // A FIFO is still a script: a lesson may be piped in.
  ASSERT_EQ(::mkfifo((folder.path() / "Dode" / "Dode.tvk").c_str(), 0600), 0);
  ScriptReader on_fifo;
  EXPECT_EQ(OpenErrorCode(on_fifo), 0) << "the script is a FIFO";
  EXPECT_TRUE(on_fifo.Script().IsOpen());
  std::filesystem::remove(folder.path() / "Dode" / "Dode.tvk");

  folder.Write("Dode/Dode.tvk", "Stop\r\n");
  ScriptReader fine;
  EXPECT_EQ(OpenErrorCode(fine), 0);
  EXPECT_TRUE(fine.Script().IsOpen());
}

// Root reads every file, so as root the open is tried in a child that has given up its privileges.
TEST(OpenScript, DeniedAccessIsCode5) {
  TempFolder folder;
  CurrentDirectory cwd(folder.path());
  std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
  const auto script = folder.Write("Dode/Dode.tvk", "Stop\r\n");
  std::filesystem::permissions(folder.path() / "Dode", std::filesystem::perms::all);
  std::filesystem::permissions(script, std::filesystem::perms::none);
  if (::geteuid() != 0) {
    ScriptReader reader;
    EXPECT_EQ(OpenErrorCode(reader), 5);
    return;
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
    ScriptReader reader;
    ::_exit(OpenErrorCode(reader));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
}

TEST(OpenScript, PathIsResolvedAgainstTheCurrentDirectoryAtEachOpen) {
  TempFolder first, second;
  first.Write("Dode/Dode.tvk", "first\r\n");
  second.Write("Dode/Dode.tvk", "second\r\n");
  ScriptReader reader;
  {
    CurrentDirectory cwd(first.path());
    reader.OpenScript();
  }
  reader.ReadScriptLine();
  EXPECT_EQ(reader.LineBuffer(), "first");
  {
    CurrentDirectory cwd(second.path());
    reader.ReopenScript();
  }
  reader.ReadScriptLine();
  EXPECT_EQ(reader.LineBuffer(), "second");
}

int ErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const InOutError& error) {
    return error.code();
  }
  return 0;
}

TEST(ReopenScript, StartsAgainAtTheFirstLineAndKeepsTheBuffer) {
  TempFolder folder;
  ScriptReader reader(folder.Write("s.tvk", "one\r\ntwo\r\nthree\r\n"));
  reader.OpenScript();
  reader.ReadScriptLine();
  reader.ReadScriptLine();
  reader.ReopenScript();
  EXPECT_EQ(reader.LineBuffer(), "two");
  reader.ReadScriptLine();
  EXPECT_EQ(reader.LineBuffer(), "one");
}

TEST(ReopenScript, AScriptThatIsNotOpenFailsWith103AndReadsWith104) {
  TempFolder folder;
  CurrentDirectory cwd(folder.path());
  ScriptReader reader;
  EXPECT_EQ(OpenErrorCode(reader), 3);
  // Even once the script exists, only a new start brings it back: the reopen fails at its close.
  folder.Write("Dode/Dode.tvk", "Stop\r\n");
  EXPECT_EQ(ErrorCodeOf([&] { reader.ReopenScript(); }), 103);
  EXPECT_FALSE(reader.Script().IsOpen());
  EXPECT_EQ(ErrorCodeOf([&] { reader.ReadScriptLine(); }), 104);
  EXPECT_EQ(ErrorCodeOf([&] { reader.ReadScriptInteger(); }), 104);
  EXPECT_EQ(reader.LineBuffer(), "");
}

TEST(ReopenScript, AFailedSecondOpenLeavesTheScriptNotOpen) {
  TempFolder folder;
  CurrentDirectory cwd(folder.path());
  folder.Write("Dode/Dode.tvk", "Line\r\n");
  ScriptReader reader;
  reader.OpenScript();
  reader.ReadScriptLine();
  std::filesystem::remove_all(folder.path() / "Dode");
  EXPECT_EQ(ErrorCodeOf([&] { reader.ReopenScript(); }), 3);
  EXPECT_FALSE(reader.Script().IsOpen());
  EXPECT_EQ(ErrorCodeOf([&] { reader.ReadScriptLine(); }), 104);
  EXPECT_EQ(reader.LineBuffer(), "Line") << "a failed read moves nothing";
}

// The open handle keeps a deleted script readable; a script truncated before it is read reads as ended.
TEST(ReadScriptLine, ScriptChangedWhileOpen) {
  TempFolder folder;
  const auto deleted = folder.Write("deleted.tvk", "one\r\ntwo\r\n");
  ScriptReader reader(deleted);
  reader.OpenScript();
  reader.ReadScriptLine();
  std::filesystem::remove(deleted);
  reader.ReadScriptLine();
  EXPECT_EQ(reader.LineBuffer(), "two");
  reader.ReadScriptLine();
  EXPECT_EQ(reader.LineBuffer(), "");

  const auto truncated = folder.Write("truncated.tvk", "one\r\ntwo\r\n");
  ScriptReader other(truncated);
  other.OpenScript();
  std::filesystem::resize_file(truncated, 0);
  other.ReadScriptLine();
  EXPECT_EQ(other.LineBuffer(), "");
}

// Reading /proc/self/mem at its offset 0, where no memory is mapped, fails with EIO (5) after a good open:
// the box shows the system's number, not the text of its own code 5.
TEST(ReadScriptLine, AReadFailureAfterAGoodOpenShowsTheSystemsNumber) {
  ScriptReader reader("/proc/self/mem");
  reader.OpenScript();
  try {
    reader.ReadScriptLine();
    FAIL() << "the read did not fail";
  } catch (const InOutError& error) {
    EXPECT_EQ(error.code(), EIO);
    EXPECT_EQ(error.message(), "I/O error 5");
  }
}

size_t OpenDescriptors() {
  const auto listing = std::filesystem::directory_iterator("/proc/self/fd");
  return static_cast<size_t>(std::distance(begin(listing), end(listing)));
}

// Opening a script that is already open lets go of the file it holds first, whether the new open works or
// not.
TEST(ScriptFile, OpenLetsGoOfTheFileItHolds) {
  TempFolder folder;
  ScriptFile script(folder.Write("s.tvk", "one\r\n"));
  script.Open();
  const size_t held = OpenDescriptors();
  script.Open();
  script.Open();
  EXPECT_EQ(OpenDescriptors(), held);
  EXPECT_TRUE(script.IsOpen());
  std::filesystem::remove(script.path());
  EXPECT_THROW(script.Open(), InOutError);
  EXPECT_FALSE(script.IsOpen());
  EXPECT_EQ(OpenDescriptors(), held - 1);
}

// Reading on from a place taken earlier gives what reading on gave the first time, line buffer included.
TEST(ReturnTo, ReadsOnFromThePlaceAsTheFirstTime) {
  const std::string long_line(200 * 1024, 'w');  // across several reads of the buffer
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"CR LF lines", "Line\r\n10\r\n20\r\nPause\r\nStop\r\n"},
      {"LF lines and a last line without its end", "a\nb\nPause\nc"},
      {"Ctrl-Z and stray CRs",
       "a\x1A"
       "zz\r\nb\r\r\nPause\r\n\r\nd\r\n"},
      {"lines longer than the read buffer",
       "x\r\n" + long_line + "\r\nPause\r\n" + long_line + "\r\nend\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    ScriptReader reader(folder.Write("s.tvk", c.bytes));
    reader.OpenScript();
    std::vector<ScriptReader::Place> places;
    std::vector<std::string> lines;
    std::vector<int64_t> counts;
    for (int i = 0; i < 8; ++i) {
      places.push_back(reader.Where());
      counts.push_back(reader.Script().LinesRead());
      reader.ReadScriptLine();
      lines.push_back(reader.LineBuffer());
    }
    for (size_t from = places.size(); from-- > 0;) {
      reader.ReturnTo(places[from]);
      EXPECT_EQ(reader.LineBuffer(), places[from].line_buffer) << "back to " << from;
      EXPECT_EQ(reader.Script().LinesRead(), counts[from]);
      for (size_t i = from; i < lines.size(); ++i) {
        reader.ReadScriptLine();
        ASSERT_EQ(reader.LineBuffer(), lines[i]) << "back to " << from << ", line " << i;
      }
    }
  }
}

// After the script was written over or opened again, a byte offset may lie inside a line: the place is then
// found again by counting lines from the top.
TEST(ReturnTo, AScriptChangedOrReopenedSinceIsCountedAgainByLines) {
  TempFolder folder;
  const auto path = folder.Write("s.tvk", "one\r\ntwo\r\nthree\r\nfour\r\n");
  ScriptReader reader(path);
  reader.OpenScript();
  reader.ReadScriptLine();
  reader.ReadScriptLine();
  const ScriptReader::Place after_two = reader.Where();
  reader.ReadScriptLine();

  reader.ReopenScript();
  reader.ReadScriptLine();
  reader.ReturnTo(after_two);
  reader.ReadScriptLine();
  EXPECT_EQ(reader.LineBuffer(), "three") << "after a reopen";

  // Written over in place, with longer lines: the old offset would land inside "second".
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "first line\r\nsecond line\r\nthird line\r\n";
  }
  reader.ReturnTo(after_two);
  EXPECT_EQ(reader.Script().LinesRead(), 2);
  reader.ReadScriptLine();
  EXPECT_EQ(reader.LineBuffer(), "third line");

  // Now shorter than the place: reading is at its end.
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "only\r\n";
  }
  reader.ReturnTo(after_two);
  reader.ReadScriptLine();
  EXPECT_EQ(reader.LineBuffer(), "");
  EXPECT_TRUE(reader.Script().PastEnd());
}

TEST(ReturnTo, AScriptThatIsNotOpenHasNoPlace) {
  TempFolder folder;
  ScriptReader reader(folder.Write("s.tvk", "one\r\n"));
  try {
    (void)reader.Where();
    FAIL() << "a place without an open script";
  } catch (const InOutError& error) {
    EXPECT_EQ(error.code(), 104);
  }
}

}  // namespace
}  // namespace quelvo
