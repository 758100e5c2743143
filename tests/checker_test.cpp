#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/TempLesson.h"
#include "tools/check/LessonChecker.h"

namespace quelvo {

// Found by GoogleTest's printer through the argument's namespace.
std::ostream& operator<<(std::ostream& out, const Finding& f) {
  return out << f.line << (f.severity == Finding::Severity::Error ? " error: " : " warning: ") << f.text;
}

namespace {

using testing::ScriptOf;
using testing::TempFolder;

struct Expected {
  int64_t line;
  Finding::Severity severity;
  std::string phrase;  // a part of the text that names the fault
};

constexpr auto W = Finding::Severity::Warning;
constexpr auto E = Finding::Severity::Error;

CheckReport Check(const std::string& bytes) {
  TempFolder folder;
  return CheckLesson(folder.Write("lesson.tvk", bytes));
}

// Every script ends in "Stop" unless the row is about the missing "Stop", so each row shows its one fault.
TEST(LessonChecker, ReportsEachFaultOnceAtItsLine) {
  const std::string stop = "Stop\r\n";
  const struct {
    const char* name;
    std::string script;
    std::vector<Expected> expected;
  } cases[] = {
      {"a clean script", ScriptOf({"Memo", "10", "Hello", "Line", "1", "2", "3", "4", "1", "0"}) + stop, {}},
      {"a number that will not convert", ScriptOf({"Line", "10", "abc", "30", "40", "1", "0"}) + stop,
       {{3, E, "'abc' is not a valid integer value."}}},
      {"integer parameters missing at the end", stop + ScriptOf({"Rectangle", "1", "2"}),
       {{2, E, "ends before this command's parameters"}}},
      {"a text parameter missing at the end", stop + "Memo\r\n12\r\n", {{2, E, "ends before this command's parameters"}}},
      {"lower case", ScriptOf({"clear"}) + stop, {{1, W, "\"Clear\" is"}}},
      {"a trailing blank", ScriptOf({"Line "}) + stop, {{1, W, "\"Line\" is"}}},
      {"a leading tab", ScriptOf({"\tPause"}) + stop, {{1, W, "\"Pause\" is"}}},
      {"a byte-order mark", "\xEF\xBB\xBFMemo\r\n8\r\nx\r\n" + stop, {{1, W, "byte-order mark"}}},
      {"a text that runs a later command", ScriptOf({"Memo", "10", "Autors"}) + stop,
       {{3, W, "it runs \"Autors\" too"}}},
      {"a text that runs nothing", ScriptOf({"Text", "1", "1", "0", "Line"}) + stop,
       {{5, W, "runs nothing, as \"Line\" is tested before \"Text\""}}},
      {"a picture under the text panel", ScriptOf({"Im16V", "300", "10"}) + stop, {{1, W, "under the text panel"}}},
      {"a picture over two buttons", ScriptOf({"Im18V", "600", "466"}) + stop,
       {{1, W, "covers SpeedButton2, SpeedButton3 and takes the mouse clicks"}}},
      {"a picture under the speed control", ScriptOf({"Im5V", "480", "530"}) + stop,
       {{1, W, "covers Label1"}, {1, W, "under the speed control"}}},
      {"a picture outside the window", ScriptOf({"Im1V", "-2147483648", "2147483647"}) + stop,
       {{1, W, "wholly outside the window"}}},
      {"a picture in the safe bottom strip", ScriptOf({"Im1V", "8", "472"}) + stop, {}},
      {"a panel text too long for its size", ScriptOf({"Memo", "40", std::string(400, 'w')}) + stop,
       {{1, W, "does not fit at size 40"}}},
      {"an added text that overflows", ScriptOf({"Memo", "12", "a", "MemoAdd", "12", std::string(200, 'x'),
                                                 "MemoAdd", "30", "y"}) + stop,
       {{7, W, "does not fit at size 30"}}},
      {"a CR not followed by LF", "Li\rne\r\n1\r\n2\r\n3\r\n4\r\n1\r\n0\r\n" + stop, {{1, W, "CR not followed by LF"}}},
      {"a Ctrl-Z inside a line", "Memo\r\n8\r\nab\x1A" "cd\r\n" + stop, {{3, W, "Ctrl-Z"}}},
      {"a Ctrl-Z as the last byte is the end", stop + "\x1A", {}},
      {"UTF-8 text", ScriptOf({"Memo", "8", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"}) + stop,
       {{3, W, "UTF-8, not Windows-1251"}}},
      {"Windows-1251 text", ScriptOf({"Memo", "8", "\xCF\xF0\xE8\xE2\xE5\xF2"}) + stop, {}},
      // "ОБЪЁМ": its Ъ and Ё happen to form a well-formed UTF-8 pair; the text as a whole is not UTF-8.
      {"Windows-1251 text with a UTF-8-like pair", ScriptOf({"Memo", "8", "\xCE\xC1\xDA\xA8\xCC"}) + stop, {}},
      {"no Stop", ScriptOf({"Pause", "Clear"}), {{2, W, "never reaches \"Stop\""}}},
  };
  for (const auto& c : cases) {
    const CheckReport report = Check(c.script);
    ASSERT_EQ(report.findings.size(), c.expected.size()) << c.name << ":\n"
                                                        << ::testing::PrintToString(report.findings);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const Finding& found = report.findings[i];
      EXPECT_EQ(found.line, c.expected[i].line) << c.name << ": " << found;
      EXPECT_EQ(found.severity, c.expected[i].severity) << c.name << ": " << found;
      EXPECT_NE(found.text.find(c.expected[i].phrase), std::string::npos) << c.name << ": " << found;
    }
  }
}

TEST(LessonChecker, CountsStepsAndStretchesBetweenPauses) {
  // Three steps, a pause, a command whose text runs another in the same step, then "Stop" and one more line.
  const CheckReport report =
      Check(ScriptOf({"Clear", "Im1N", "Pause", "Memo", "8", "MemoAdd", "9", "x", "Stop", "Clear"}));
  EXPECT_EQ(report.steps, 6);
  EXPECT_EQ(report.stretches, (std::vector<int64_t>{3, 2, 1}));
  EXPECT_TRUE(report.reaches_stop);
  const std::string summary = FormatSummary("l.tvk", report);
  EXPECT_NE(summary.find("l.tvk: 6 steps"), std::string::npos) << summary;
  EXPECT_NE(summary.find("stretch 1: steps 1-3 (3 steps): 0.8 s at 250 ms, 1.5 s at 500 ms, 2.2 s at 750 ms"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("stretch 2: steps 4-5 (2 steps): 0.5 s at 250 ms"), std::string::npos) << summary;
}

TEST(LessonChecker, TheShippedLessonIsClean) {
  const CheckReport report = CheckLesson(std::filesystem::path(QUELVO_SOURCE_DIR) / "Dode" / "Dode.tvk");
  EXPECT_TRUE(report.findings.empty()) << ::testing::PrintToString(report.findings);
  EXPECT_TRUE(report.reaches_stop);
  EXPECT_GT(report.stretches.size(), 10u) << "a lesson pauses for its student";
}

TEST(LessonChecker, AScriptThatCannotBeOpenedIsAnError) {
  const CheckReport report = CheckLesson("/nonexistent-folder/lesson.tvk");
  ASSERT_EQ(report.findings.size(), 1u);
  EXPECT_EQ(report.findings[0].severity, E);
  EXPECT_EQ(report.findings[0].text, "Invalid filename.");
}

// The program's exit status tells a build script whether the lesson is clean.
TEST(QuelvoCheck, ExitStatusAndOutput) {
  TempFolder folder;
  const struct {
    const char* name;
    std::string script;
    int status;
  } cases[] = {
      {"clean", ScriptOf({"Memo", "8", "x", "Stop"}), 0},
      {"warnings", ScriptOf({"stop"}), 1},
      {"errors", ScriptOf({"Line", "x", "Stop"}), 2},
  };
  for (const auto& c : cases) {
    const auto script = folder.Write(std::string(c.name) + ".tvk", c.script);
    const std::string command = std::string(QUELVO_CHECK_BINARY) + " " + script.string() + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name << ":\n" << output;
    if (c.status == 0) {
      EXPECT_EQ(output.find("warning"), std::string::npos) << output;
      EXPECT_NE(output.find("stretch 1"), std::string::npos) << output;
    }
  }
}

}  // namespace
}  // namespace quelvo
