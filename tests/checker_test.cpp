// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "check/LessonChecker.h"
#include "lesson/Cp1251.h"
#include "tests/TempLesson.h"
#include "tests/ToolRun.h"

namespace quelvo {

// Found by GoogleTest's printer through the argument's namespace.
std::ostream& operator<<(std::ostream& out, const Finding& f) {
  // Prints for instance "3 error: 'abc' is not…". A severity that isn't Error comes out as a
  // warning, so a third severity would need its own case here.
  return out << f.line << (f.severity == Finding::Severity::Error ? " error: " : " warning: ") << f.text;
}

namespace {

using testing::ScriptOf;
using testing::TempFolder;

// One finding a script must produce. Rows list these in the order the checker reports them, since
// the test pairs the two lists by index.
struct Expected {
  int64_t line;
  Finding::Severity severity;
  std::string phrase;  // a part of the text that names the fault
};

constexpr auto W = Finding::Severity::Warning;
constexpr auto E = Finding::Severity::Error;

// "Двойной интеграл по прямоугольнику: площадь области" in both code pages.
const std::string kKoi8rRussian =
    "\xE4\xD7\xCF\xCA\xCE\xCF\xCA \xC9\xCE\xD4\xC5\xC7\xD2\xC1\xCC \xD0\xCF \xD0\xD2\xD1\xCD\xCF\xD5\xC7"
    "\xCF\xCC\xD8\xCE\xC9\xCB\xD5: \xD0\xCC\xCF\xDD\xC1\xC4\xD8 \xCF\xC2\xCC\xC1\xD3\xD4\xC9";
// The same sentence as above, so the two rows using them differ in encoding alone: the KOI8-R
// bytes must give a warning and these must give none. Being at namespace scope, it is encoded
// while the program starts, before main runs.
const std::string kCp1251Russian = EncodeCp1251("Двойной интеграл по прямоугольнику: площадь области");

// ASCII text as Notepad's "Unicode" saves it: UTF-16 little-endian, with or without its byte-order mark.
std::string Utf16(const std::string& ascii, bool mark) {
  // The mark is U+FEFF with its low byte first, as in the text that follows.
  std::string bytes = mark ? "\xFF\xFE" : "";
  // The braces matter: they build a string of the two bytes c and NUL, while std::string(c, '\0')
  // would build c NULs, 77 of them for 'M'. The high byte is fixed at zero, so the argument has to
  // be plain ASCII.
  for (char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

// Puts the bytes on disk unchanged, since CheckLesson takes a path. The report is built before the
// local folder object is destroyed, so the script is still there while it is read. The file name
// plays no part in the findings compared here; FormatFindings and FormatSummary are given a name
// of their own.
CheckReport Check(const std::string& bytes) {
  TempFolder folder;
  return CheckLesson(folder.Write("lesson.tvk", bytes));
}

// Every script ends in "Stop" unless the row is about the missing "Stop", so each row shows its one fault.
TEST(LessonChecker, ReportsEachFaultOnceAtItsLine) {
  const std::string stop = "Stop\r\n";
  // Many rows come in pairs, one past a limit and one just within it. The label that starts at x
  // 300 is cut by the panel at 392, while at 279 it just fits, so it measures 113 pixels. Picture
  // 10 is 105 high, so at y 400 it ends at 505, past the surface's edge at 465. A pen 9 wide
  // centred on x 395 reaches back to about 391, so that line still touches the surface. A change
  // to a font, a picture size or the layout moves these numbers.
  const struct {
    const char* name;
    // Raw file bytes, not text: rows put NULs, lone CRs and other encodings in it. A NUL therefore
    // has to go in through a length or a brace list, because a plain literal converted to
    // std::string ends at its first NUL.
    std::string script;
    // Empty means the script must give no finding whatever, not merely lack a certain one. Colour
    // phrases show the byte order: rgb(0, 128, 255) becomes $FF8000, with blue 255 as FF first,
    // then green 128 as 80, then red 0 as 00.
    std::vector<Expected> expected;
  } cases[] = {
      // clang-format off
      {"a clean script", ScriptOf({"Memo", "10", "Hello", "Line", "1", "2", "3", "4", "1", "0"}) + stop, {}},
      // Numbers and parameters.
      {"a number that will not convert", ScriptOf({"Line", "10", "abc", "30", "40", "1", "0"}) + stop,
       {{3, E, "'abc' is not a valid integer value. It is the 2nd parameter (y1) of \"Line\" at line 1"}}},
      {"a bad number's text decoded for the terminal", ScriptOf({"Im3V", "\xE4\xE5\xF1\xFF\xF2\xFC", "10"}) + stop,
       {{2, E, "'десять' is not a valid integer value."}}},
      {"a NUL in a bad number", ScriptOf({"Memo", std::string{'1', '\0', '2'}, "x"}) + stop,
       {{2, E, "'1\\x002' is not a valid integer value. It is the 1st parameter (size) of \"Memo\""}}},
      {"a very long bad number", ScriptOf({"Line", std::string(1'000'000, '9'), "2", "3", "4", "1", "0"}) + stop,
       {{2, E, "… (1000000 bytes)' is not a valid integer value. It is the 1st parameter (x1)"}}},
      {"a very long line as a command word", ScriptOf({std::string(1'000'000, 'x')}) + stop, {}},
      {"integer parameters missing at the end", stop + ScriptOf({"Rectangle", "1", "2"}),
       {{2, W, "come after the \"Stop\" at line 1"},
        {2, E, "ends before the 3rd parameter (x2) of \"Rectangle\" at line 2: the player shows an error box"}}},
      {"a text parameter missing at the end", stop + "Memo\r\n12\r\n",
       {{2, W, "come after the \"Stop\" at line 1"},
        {2, E, "ends before the 2nd parameter (text) of \"Memo\" at line 2: the text reads as empty"}}},
      {"a parameter missing in the middle", ScriptOf({"Line", "10", "20", "30", "40", "1", "Clear"}) + stop,
       {{7, E, "the 6th parameter (colour) of \"Line\" at line 1, so the command \"Clear\" on it is lost"}}},
      {"a web colour", ScriptOf({"Line", "1", "2", "3", "4", "1", "#FF0000"}) + stop,
       {{7, E, "colours are written $BBGGRR, blue, green, red, in hexadecimal after a $: #FF0000 (red, green, blue) is $0000FF here"}}},
      {"a colour without its $", ScriptOf({"Rectangle", "1", "1", "9", "9", "1", "00FF00", "1"}) + stop,
       {{7, E, "00FF00 needs its $"}}},
      {"an rgb() colour", ScriptOf({"Text", "5", "5", "rgb(0, 128, 255)", "x"}) + stop,
       {{4, E, "rgb(0, 128, 255) is $FF8000"}}},
      // Command words.
      {"lower case", ScriptOf({"clear"}) + stop, {{1, W, "must match in case too; did you mean \"Clear\"?"}}},
      {"case inside a word", ScriptOf({"Memoadd", "10", "x"}) + stop, {{1, W, "did you mean \"MemoAdd\"?"}}},
      {"a trailing blank", ScriptOf({"Line "}) + stop, {{1, W, "no blank or tab before or after it; did you mean \"Line\"?"}}},
      {"a leading tab", ScriptOf({"\tPause"}) + stop, {{1, W, "did you mean \"Pause\"?"}}},
      {"two letters swapped", ScriptOf({"Lnie"}) + stop, {{1, W, "'Lnie' is no command word, so the step skips it: did you mean \"Line\"?"}}},
      {"two letters swapped in a short word", ScriptOf({"Pasue"}) + stop, {{1, W, "did you mean \"Pause\"?"}}},
      {"a letter too many", ScriptOf({"Authors"}) + stop, {{1, W, "did you mean \"Autors\"?"}}},
      {"two letters off", ScriptOf({"Rektangel"}) + stop, {{1, W, "did you mean \"Rectangle\"?"}}},
      {"a Cyrillic look-alike", ScriptOf({"\xD1lear"}) + stop,
       {{1, W, "С is a Cyrillic letter that looks Latin (typed with the keyboard on the Russian layout); did you mean \"Clear\"?"}}},
      {"picture 0", ScriptOf({"Im0V", "10", "10"}) + stop, {{1, W, "there is no picture 0: the pictures are numbered 1 to 22"}}},
      {"picture 23", ScriptOf({"Im23N"}) + stop, {{1, W, "there is no picture 23"}}},
      {"a picture number with a leading zero", ScriptOf({"Im05V", "10", "10"}) + stop, {{1, W, "did you mean \"Im5V\"?"}}},
      {"a command on one line", ScriptOf({"Line 20 262 382 262 1 $000000"}) + stop,
       {{1, W, "a command and its parameters stand on one line; put \"Line\" on a line of its own and each of its 6 parameters"}}},
      {"a command on one line, tab-separated", ScriptOf({"Im6V\t10\t296"}) + stop,
       {{1, W, "'Im6V\\x0910\\x09296' is no command word, so the step skips it: a command and its parameters stand on one line"}}},
      {"words that are not meant as commands", ScriptOf({"Hello", "12", "Lines of text"}) + stop, {}},
      // Text parameters that are command words.
      {"a text that runs a later command", ScriptOf({"Memo", "10", "Autors"}) + stop,
       {{3, W, "it runs \"Autors\" too"}}},
      {"a text that runs nothing", ScriptOf({"Text", "1", "1", "0", "Line"}) + stop,
       {{5, W, "runs nothing, as \"Line\" is tested before \"Text\""}}},
      // Pictures.
      {"a picture under the text panel", ScriptOf({"Im16V", "300", "10", "Im16N"}) + stop, {{1, W, "under the text panel"}}},
      {"a picture over two buttons", ScriptOf({"Im18V", "600", "466", "Im18N"}) + stop,
       {{1, W, "covers the next button, the restart button and takes the mouse clicks"}}},
      {"a picture under the speed control", ScriptOf({"Im5V", "480", "530", "Im5N"}) + stop,
       {{1, W, "covers the speed control's caption"}, {1, W, "under the speed control"}}},
      {"a picture outside the window", ScriptOf({"Im1V", "-2147483648", "2147483647", "Im1N"}) + stop,
       {{1, W, "wholly outside the window"}}},
      {"a picture across the surface's bottom edge", ScriptOf({"Im10V", "10", "400", "Im10N"}) + stop,
       {{1, W, "picture 10 (145 x 105) at (10, 400) runs across the surface's bottom edge (y = 465)"}}},
      {"a picture partly off at the left", ScriptOf({"Im1V", "-10", "10", "Im1N"}) + stop, {{1, W, "runs off the window at the left"}}},
      {"a picture partly off at the top", ScriptOf({"Im3V", "10", "-20", "Im3N"}) + stop, {{1, W, "runs off the window at the top"}}},
      {"a picture in the safe bottom strip", ScriptOf({"Im1V", "8", "472", "Im1N"}) + stop, {}},
      {"a picture that fills the surface's height exactly", ScriptOf({"Im1V", "0", "360", "Im1N"}) + stop, {}},
      // Pages: what a student never reaches, and what a restart or the next page finds on screen.
      {"lines after Stop", ScriptOf({"Memo", "8", "x", "Stop", "Memo", "8", "y"}),
       {{5, W, "this line and those below it come after the \"Stop\" at line 4, which turns the next button off"}}},
      {"empty lines after Stop", stop + "\r\n\r\n", {}},
      {"a picture still shown at the end", ScriptOf({"Im3V", "10", "10"}) + stop,
       {{1, W, "picture 3 is still shown at the lesson's end (\"Stop\" at line 4): the restart button clears nothing"}}},
      {"a picture left over the next page", ScriptOf({"Im3V", "10", "10", "Pause", "Clear", "Im3N"}) + stop,
       {{5, W, "picture 3, shown at line 1, stays on screen over the new page this \"Clear\" begins"}}},
      {"a picture hidden before the next page", ScriptOf({"Im3V", "10", "10", "Pause", "Im3N", "Clear"}) + stop, {}},
      // Steps that change nothing.
      {"hiding a picture that is not shown", ScriptOf({"Memo", "8", "x", "Pause", "Im3N"}) + stop,
       {{5, W, "picture 3 is not shown here, so hiding it is a step that changes nothing"}}},
      {"hiding on the first page a picture a later page shows, for a restart",
       ScriptOf({"Memo", "8", "x", "Im3N", "Pause", "Im3V", "10", "10", "Pause", "Im3N"}) + stop, {}},
      {"hiding on the first page a picture never shown", ScriptOf({"Memo", "8", "x", "Im3N", "Pause"}) + stop,
       {{4, W, "picture 3 is never shown in this lesson, so hiding it is a step that changes nothing"}}},
      // Slot 17 is slot 12's outline filled.
      {"a picture shown over one it covers whole",
       ScriptOf({"Im12V", "258", "14", "Im17V", "258", "14", "Pause", "Im12N", "Im17N"}) + stop,
       {{4, W, "picture 17 at (258, 14) covers picture 12 (shown at line 1) whole: nothing of that one shows"}}},
      {"a picture shown under one that covers it whole",
       ScriptOf({"Im17V", "258", "14", "Im12V", "258", "14", "Pause", "Im12N", "Im17N"}) + stop,
       {{4, W, "picture 12 at (258, 14) lies wholly under picture 17"}}},
      {"a picture over part of another",
       ScriptOf({"Im12V", "258", "14", "Im17V", "258", "60", "Pause", "Im12N", "Im17N"}) + stop, {}},
      // Step numbers and labels.
      {"two [1] at one halt", ScriptOf({"Im6V", "10", "296", "Im7V", "10", "380", "Pause", "Im6N", "Im7N"}) + stop,
       {{7, W, "pictures 6 and 7 are on screen at this halt, each headed by the step number [1]"}}},
      {"[1] beside [2]", ScriptOf({"Im3V", "10", "10", "Im4V", "10", "100", "Pause", "Im3N", "Im4N"}) + stop, {}},
      {"a picture over a label", ScriptOf({"Text", "20", "20", "0", "label", "Im3V", "10", "10", "Im3N"}) + stop,
       {{6, W, "picture 3 at (10, 10) lies over the label 'label' drawn at line 1"}}},
      {"a picture beside a label", ScriptOf({"Text", "200", "200", "0", "label", "Im3V", "10", "10", "Im3N"}) + stop, {}},
      {"a label of the page before", ScriptOf({"Text", "20", "20", "0", "label", "Clear", "Im3V", "10", "10", "Im3N"}) + stop, {}},
      // Drawing.
      {"a text under the panel", ScriptOf({"Text", "300", "10", "0", "A rather long label here"}) + stop,
       {{1, W, "runs under the text panel, which cuts it at x = 392: start it at x 279 or less"}}},
      {"a text that just fits", ScriptOf({"Text", "279", "10", "0", "A rather long label here"}) + stop, {}},
      {"a text off the surface", ScriptOf({"Text", "-5", "460", "0", "ab"}) + stop,
       {{1, W, "the text 'ab' at (-5, 460) runs off the surface at the left and bottom"}}},
      {"a text wholly outside", ScriptOf({"Text", "500", "10", "0", "far"}) + stop,
       {{1, W, "the text 'far' at (500, 10) lies wholly outside the surface"}}},
      {"a line wholly outside", ScriptOf({"Line", "400", "10", "500", "10", "1", "0"}) + stop,
       {{1, W, "the line from (400, 10) to (500, 10) lies wholly outside the surface"}}},
      {"a wide line whose stroke reaches the surface", ScriptOf({"Line", "395", "10", "500", "10", "9", "0"}) + stop, {}},
      {"a rectangle wholly outside", ScriptOf({"Rectangle", "-50", "-50", "-10", "-10", "1", "0", "1"}) + stop,
       {{1, W, "the rectangle from (-50, -50) to (-10, -10) lies wholly outside"}}},
      {"a zero-length line only sets the pen colour", ScriptOf({"Line", "-20", "-20", "-20", "-20", "1", "255"}) + stop, {}},
      // The panel.
      {"a panel text too long for its size", ScriptOf({"Memo", "40", std::string(400, 'w')}) + stop,
       {{1, W, "does not fit at size 40"}}},
      {"an added text that overflows", ScriptOf({"Memo", "12", "a", "MemoAdd", "12", std::string(200, 'x'),
                                                 "MemoAdd", "30", "y"}) + stop,
       {{7, W, "does not fit at size 30"}}},
      {"a NUL ends the panel text", ScriptOf({"Memo", "40", "short" + std::string(1, '\0') + std::string(400, 'w')}) + stop, {}},
      // Bytes and encodings.
      {"a byte-order mark", "\xEF\xBB\xBFMemo\r\n8\r\nx\r\n" + stop, {{1, W, "byte-order mark"}}},
      {"a CR not followed by LF", "Li\rne\r\n1\r\n2\r\n3\r\n4\r\n1\r\n0\r\n" + stop, {{1, W, "CR not followed by LF"}}},
      {"several CRs not followed by LF, one summary", "Li\rne\r\n1\r\n2\r\n3\r\n4\r\n1\r\n0\r\nMe\rmo\r\n8\r\nx\r\n" + stop,
       {{1, W, "reads as one line (so do 1 more further down)"}}},
      {"CR-only line ends", "Memo\r10\rx\rStop\r", {{1, W, "the lines end in CR alone (an old Mac file)"}}},
      {"CR CR LF line ends", "Memo\r\r\n10\r\r\nx\r\r\nStop\r\r\n", {{1, W, "4 lines end in CR CR LF"}}},
      {"a Ctrl-Z inside a line", "Memo\r\n8\r\nab\x1A" "cd\r\n" + stop, {{3, W, "Ctrl-Z"}}},
      {"a Ctrl-Z as the last byte is the end", stop + "\x1A", {}},
      {"UTF-8 text", ScriptOf({"Memo", "8", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"}) + stop,
       {{3, W, "UTF-8, not Windows-1251: its letters would show as litter; convert it with iconv -f UTF-8 -t WINDOWS-1251//TRANSLIT"}}},
      {"UTF-16 with its byte-order mark", Utf16(ScriptOf({"Memo", "8", "x"}) + stop, true),
       {{1, W, "the file is UTF-16 (Notepad's \"Unicode\")"}}},
      {"UTF-16 without a byte-order mark", Utf16(ScriptOf({"Memo", "8", "x"}) + stop, false), {{1, W, "UTF-16"}}},
      {"zero bytes are no text, not UTF-16", std::string(100'000, '\0'), {{1, W, "the file is mostly zero bytes, not text"}}},
      {"a lesson with a NUL in a text is still a lesson", ScriptOf({"Memo", "8", std::string("a\0b", 3)}) + stop, {}},
      {"KOI8-R text", ScriptOf({"Memo", "8", kKoi8rRussian}) + stop, {{3, W, "KOI8-R, not Windows-1251"}}},
      {"Windows-1251 text", ScriptOf({"Memo", "8", "\xCF\xF0\xE8\xE2\xE5\xF2"}) + stop, {}},
      {"the same Russian text in Windows-1251", ScriptOf({"Memo", "8", kCp1251Russian}) + stop, {}},
      // "ОБЪЁМ": its Ъ and Ё happen to form a well-formed UTF-8 pair; the text as a whole is not UTF-8.
      {"Windows-1251 text with a UTF-8-like pair", ScriptOf({"Memo", "8", "\xCE\xC1\xDA\xA8\xCC"}) + stop, {}},
      {"no Stop", ScriptOf({"Pause", "Clear"}), {{2, W, "never reaches \"Stop\": after its last line the step timer runs on idle"}}},
      {"a file cut short in a line", "Memo\r\n10\r\nS = x", {{3, W, "the file ends in the middle of a line: was it cut short?"}}},
      // clang-format on
  };
  // The checks in the loop are EXPECTs, so one failing row does not hide the rows after it; the
  // row's name in the message tells which one failed.
  for (const auto& c : cases) {
    const CheckReport report = Check(c.script);
    // The count is checked as well as the contents, so an extra finding fails the row even when
    // the expected ones are present.
    EXPECT_EQ(report.findings.size(), c.expected.size()) << c.name << ":\n"
                                                         << ::testing::PrintToString(report.findings);
    // The loop below indexes both lists with the same i; with fewer findings than expected it
    // would read past the end of the report.
    if (report.findings.size() != c.expected.size()) continue;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const Finding& found = report.findings[i];
      EXPECT_EQ(found.line, c.expected[i].line) << c.name << ": " << found;
      EXPECT_EQ(found.severity, c.expected[i].severity) << c.name << ": " << found;
      // A substring is enough, so wording outside the phrase may change freely. The row with the
      // million-digit number uses this: its phrase begins at the "…", which leaves open how many
      // digits are shown before it.
      EXPECT_NE(found.text.find(c.expected[i].phrase), std::string::npos) << c.name << ": " << found;
    }
  }
}

// Steps are commands run, not lines. Clear, Im1N and Pause are steps 1 to 3. Memo is step 4, and
// its text "MemoAdd" runs within that same step, taking "9" and "x" as its parameters. Stop is
// step 5 and the last Clear step 6.
TEST(LessonChecker, CountsStepsAndStretchesBetweenPauses) {
  // Three steps, a pause, a command whose text runs another in the same step, then "Stop" and one more line.
  const CheckReport report =
      Check(ScriptOf({"Clear", "Im1N", "Pause", "Memo", "8", "MemoAdd", "9", "x", "Stop", "Clear"}));
  EXPECT_EQ(report.steps, 6);
  // A Pause or Stop belongs to the stretch it ends: Clear, Im1N, Pause make 3; Memo and Stop make
  // 2; the Clear after the "Stop" makes a stretch of 1. The numbers add up to the 6 steps.
  EXPECT_EQ(report.stretches, (std::vector<int64_t>{3, 2, 1}));
  // Stays true although a line follows the "Stop".
  EXPECT_TRUE(report.reaches_stop);
  const std::string summary = FormatSummary("l.tvk", report);
  EXPECT_NE(summary.find("l.tvk: 6 steps"), std::string::npos) << summary;
  // Steps times the timer interval, to one decimal: 3 x 250 ms = 0.75 s and 3 x 750 ms = 2.25 s.
  // Both are exact ties, and the expected 0.8 and 2.2 round them to the even digit. Rounding
  // halves up would give 2.3 and fail here.
  EXPECT_NE(summary.find("stretch 1: steps 1-3 (3 steps): 0.8 s at 250 ms, 1.5 s at 500 ms, 2.2 s at 750 ms"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("stretch 2: steps 4-5 (2 steps): 0.5 s at 250 ms"), std::string::npos) << summary;
}

// A name with a line break in it must not break the FILE:LINE: form a reader (or an editor) parses.
TEST(LessonChecker, AFileNameWithControlCharactersIsQuoted) {
  const CheckReport report = Check(ScriptOf({"Pause", "Clear"}));
  const std::string findings = FormatFindings("two\nlines.tvk", report);
  EXPECT_EQ(findings.find("two\nlines"), std::string::npos) << findings;
  // The break turns into the four characters \x0A and the whole name gets quotes, while the line
  // number stays outside them.
  EXPECT_NE(findings.find("'two\\x0Alines.tvk':2: warning: "), std::string::npos) << findings;
  // One finding, one line end. A raw break in the name would make it two.
  EXPECT_EQ(std::count(findings.begin(), findings.end(), '\n'), 1) << findings;
  // Neither the blank nor the Cyrillic letters, whose UTF-8 bytes are all above 0x7F, count as
  // control characters, so no quotes are added.
  EXPECT_NE(FormatFindings("урок 1.tvk", report).find("урок 1.tvk:2: warning: "), std::string::npos)
      << "a plain name is shown as it is";
  // The summary has to quote names by the same rule as the findings; here a tab becomes \x09.
  EXPECT_NE(FormatSummary("a\tb.tvk", report).find("'a\\x09b.tvk': 2 steps"), std::string::npos);
}

// Reads the lesson straight from the source tree, so an edit to Dode.tvk that brings in even one
// warning fails this test, and so does a new checker rule the lesson breaks.
TEST(LessonChecker, TheShippedLessonIsClean) {
  const CheckReport report = CheckLesson(std::filesystem::path(QUELVO_SOURCE_DIR) / "Dode" / "Dode.tvk");
  EXPECT_TRUE(report.findings.empty()) << ::testing::PrintToString(report.findings);
  EXPECT_TRUE(report.reaches_stop);
  // Stretches are divided at pauses, so this is a lower bound on how often the lesson halts. It
  // would catch a checker that reads the lesson as a few long runs and finds nothing wrong.
  EXPECT_GT(report.stretches.size(), 10u) << "a lesson pauses for its student";
}

// The failure arrives as a finding in an ordinary report, not as an exception, so callers need no
// separate path for it. Here the folder is missing too; the tool's test below, with a missing file
// in a folder that exists, expects "File not found." instead.
TEST(LessonChecker, AScriptThatCannotBeOpenedIsAnError) {
  const CheckReport report = CheckLesson("/nonexistent-folder/lesson.tvk");
  // Fatal, unlike the checks after it, because they index the first finding.
  ASSERT_EQ(report.findings.size(), 1u);
  EXPECT_EQ(report.findings[0].severity, E);
  EXPECT_EQ(report.findings[0].text, "Invalid filename.");
}

// The guide's conversion command, run as an author would: it must not stop at the first character that
// Windows-1251 lacks, and what it writes must check clean.
TEST(AuthorsGuide, TheConversionCommandDoesNotStopAtAMissingCharacter) {
  // If the guide can't be opened, the loop reads no line and the command stays empty, which the
  // ASSERT below reports.
  std::ifstream guide(QUELVO_SOURCE_DIR "/docs/authors-guide.md");
  std::string command;
  for (std::string line; std::getline(guide, line);) {
    // The command must stand whole on one line that begins with "sed " and contains both other
    // marks. If several lines match, the last one is run.
    if (line.find("iconv") != std::string::npos && line.find("//TRANSLIT") != std::string::npos &&
        line.starts_with("sed ")) {
      command = line;
    }
  }
  ASSERT_FALSE(command.empty()) << "no sed ... | iconv ...//TRANSLIT line in the guide";
  TempFolder folder;
  // The names here and below are those the guide's command is run against: it has to find
  // lesson.txt in the current folder and leave its result in Dode/Dode.tvk. Renaming either in the
  // guide means changing it here.
  folder.Write("lesson.txt", "Memo\r\n10\r\nS = x² − 1, x ≤ 2, ∫\r\nStop\r\n");
  // Made beforehand, since a shell redirection creates a file but not the folder it goes in.
  std::filesystem::create_directories(folder.path() / "Dode");
  // The quotes keep a path with blanks in one piece, though not one that itself holds a single
  // quote. With && the command does not run at all if the cd fails, so it can't write into the
  // folder the tests were started from.
  const std::string run = "cd '" + folder.path().string() + "' && " + command;
  // A pipeline normally returns the status of its last command, so a failure earlier in it would
  // show in the bytes compared below rather than here.
  ASSERT_EQ(std::system(run.c_str()), 0) << run;
  std::ifstream converted(folder.path() / "Dode" / "Dode.tvk", std::ios::binary);
  // The extra parentheses round the first iterator are needed: without them the line declares a
  // function named bytes instead of reading the file.
  const std::string bytes((std::istreambuf_iterator<char>(converted)), std::istreambuf_iterator<char>());
  // The minus sign becomes "-", ² becomes "^2" and ≤ becomes "<=", while ∫ has no substitute and
  // ends up as "?". The "Stop" after it proves the conversion went on past that character, and the
  // CR LF line ends must survive.
  EXPECT_EQ(bytes, "Memo\r\n10\r\nS = x^2 - 1, x <= 2, ?\r\nStop\r\n");
  const CheckReport report = CheckLesson(folder.path() / "Dode" / "Dode.tvk");
  EXPECT_TRUE(report.findings.empty()) << ::testing::PrintToString(report.findings);
}

using CheckRun = testing::ToolRun;

// The arguments go into a shell command unquoted, so a path holding a blank or another character
// special to the shell would be split or misread.
CheckRun RunCheck(const std::string& arguments) {
  return testing::RunShell(std::string(QUELVO_CHECK_BINARY) + " " + arguments);
}

// The program's exit status tells a build script whether the lesson is clean; no input makes it abort.
TEST(QuelvoCheck, ExitStatusAndOutput) {
  TempFolder folder;
  const struct {
    // Also the script's file name, so it must be a single word that the shell takes literally.
    const char* name;
    std::string script;
    // 0 for no findings, 1 when there are warnings alone, 2 once there is an error.
    int status;
    std::string phrase;
  } cases[] = {
      {"clean", ScriptOf({"Memo", "8", "x", "Stop"}), 0, "stretch 1"},
      {"warnings", ScriptOf({"stop"}), 1, "did you mean \"Stop\"?"},
      {"errors", ScriptOf({"Line", "x", "Stop"}), 2, "'x' is not a valid integer value."},
  };
  for (const auto& c : cases) {
    const CheckRun run = RunCheck(folder.Write(std::string(c.name) + ".tvk", c.script).string());
    EXPECT_EQ(run.status, c.status) << c.name << ":\n" << run.output;
    EXPECT_NE(run.output.find(c.phrase), std::string::npos) << c.name << ":\n" << run.output;
    // Restricted to the clean row because the output can include the path: the file of the second
    // row is called warnings.tvk and would match by itself.
    if (c.status == 0) {
      EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
    }
  }
}

// These are inputs that give no script to check. The tool must still exit by itself with the
// status for errors, and its message has no line number, as there is no line to point to.
TEST(QuelvoCheck, AFolderOrAnUnreadableFileIsAClearErrorNotAnAbort) {
  TempFolder folder;
  const struct {
    const char* name;
    std::string path;
    // The complete output, line end included, so a summary printed after the error would fail the
    // row too.
    std::string message;
  } cases[] = {
      {"a folder", folder.path().string(),
       folder.path().string() + ": error: is a folder, not a lesson script\n"},
      // Opens, but every read fails with an I/O error.
      {"a file that cannot be read", "/proc/self/mem",
       "/proc/self/mem: error: cannot be read: Input/output error\n"},
      {"a missing file", (folder.path() / "none.tvk").string(),
       (folder.path() / "none.tvk").string() + ": error: File not found.\n"},
  };
  for (const auto& c : cases) {
    const CheckRun run = RunCheck(c.path);
    EXPECT_EQ(run.status, 2) << c.name << ":\n" << run.output;
    EXPECT_EQ(run.output, c.message) << c.name;
  }
}

// A report written through C strings would stop at the NUL carried over from the script. The
// checks therefore look for the escaped NUL and also for what has to follow it: a later finding
// and the summary.
TEST(QuelvoCheck, ANulInAFindingDoesNotEndTheReport) {
  TempFolder folder;
  // A bad number holding a NUL, then a later finding on another line.
  const auto script =
      folder.Write("nul.tvk", ScriptOf({"Memo", std::string{'1', '\0', '2'}, "x", "Stop", "stop"}));
  const CheckRun run = RunCheck(script.string());
  // The script gives an error and a warning together, and the more serious of them decides the
  // status.
  EXPECT_EQ(run.status, 2);
  // Begins at the colon after the file name, which leaves the temporary folder's path out of the
  // comparison.
  EXPECT_NE(run.output.find(":2: error: '1\\x002' is not a valid integer value."), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(":5: warning: 'stop' is no command word"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("stretch 1"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace quelvo
