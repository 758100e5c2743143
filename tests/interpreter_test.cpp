// SPDX-License-Identifier: GPL-3.0-or-later
#include "lesson/Interpreter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lesson/Errors.h"
#include "lesson/LessonRun.h"
#include "tests/ScriptRun.h"

namespace quelvo {
namespace {

using testing::ScriptOf;
using Calls = std::vector<std::string>;

// Records every operation as a line of text, and keeps the panel text so "MemoAdd" can read it back.
class RecordingStage : public StageOperations {
 public:
  // Calls stand in the order they were made. The tests compare the list whole, so a call too many,
  // too few or out of order fails them.
  Calls calls;
  // Starts non-empty so that an append can be told from a replacement: MemoAdd of "more" must give
  // "welcome\r\nmore". StepCalls does not reset it, so the text carries over between the steps of
  // one lesson.
  std::string panel_text = "welcome";

  void SetPenColor(Colour c) override { Add("Pen.Color " + std::to_string(c)); }
  void SetPenWidth(int32_t w) override { Add("Pen.Width " + std::to_string(w)); }
  void SetBrushStyle(BrushStyle s) override {
    Add(std::string("Brush.Style ") + (s == BrushStyle::bsSolid   ? "bsSolid"
                                       : s == BrushStyle::bsCross ? "bsCross"
                                                                  : "bsDiagCross"));
  }
  void SetBrushColor(Colour c) override { Add("Brush.Color " + std::to_string(c)); }
  void MoveTo(int32_t x, int32_t y) override { Add("MoveTo " + Pair(x, y)); }
  void LineTo(int32_t x, int32_t y) override { Add("LineTo " + Pair(x, y)); }
  void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
    Add("Rectangle " + Pair(x1, y1) + " " + Pair(x2, y2));
  }
  void TextOut(int32_t x, int32_t y, const std::string& text) override {
    Add("TextOut " + Pair(x, y) + " " + text);
  }
  void SetSlotLeft(int slot, int32_t x) override {
    Add("Slot" + std::to_string(slot) + ".Left " + std::to_string(x));
  }
  void SetSlotTop(int slot, int32_t y) override {
    Add("Slot" + std::to_string(slot) + ".Top " + std::to_string(y));
  }
  void SetSlotVisible(int slot, bool v) override {
    Add("Slot" + std::to_string(slot) + ".Visible " + (v ? "true" : "false"));
  }
  void SetPanelFontSize(int32_t points) override { Add("Font.Size " + std::to_string(points)); }
  const std::string& PanelText() const override { return panel_text; }
  // The text is copied, not moved, into panel_text because the record line below still needs it.
  void SetPanelText(std::string text) override {
    panel_text = text;
    Add("Text " + text);
  }

 private:
  void Add(std::string call) { calls.push_back(std::move(call)); }
  static std::string Pair(int32_t a, int32_t b) { return std::to_string(a) + "," + std::to_string(b); }
};

using Lesson = testing::ScriptRun<RecordingStage>;

// Runs one step; returns the calls it made, the stage's then the player's (no command makes both), and the
// error message if it failed.
Calls StepCalls(Lesson& lesson, std::string* error = nullptr) {
  // With both records emptied, the result holds this step alone. The panel text and the place in
  // the script stay, so later steps build on earlier ones.
  lesson.stage().calls.clear();
  lesson.player().calls.clear();
  if (std::optional<std::string> message = lesson.Step()) {
    // A null pointer means the test expects no failure. On success *error is left as it was, so a
    // string used for two steps can still hold the earlier message.
    if (error == nullptr) {
      ADD_FAILURE() << "unexpected error: " << *message;
    } else {
      *error = *message;
    }
  }
  // Joining the records keeps the order within each, not between them: a player's call made before
  // a stage's one would still be listed after it.
  Calls calls = lesson.stage().calls;
  calls.insert(calls.end(), lesson.player().calls.begin(), lesson.player().calls.end());
  return calls;
}

// Only one step runs per case, so {"", "Stop"} expects nothing: the empty line uses up the step
// and "Stop" stays unread. Parameter order is not call order: Line reads its width before its
// colour, yet sets the colour first. Fill codes 1, 2 and 3 choose a brush style, while 0 and 5
// make no Brush.Style call. "$FF" is read as hexadecimal, 255.
TEST(Interpreter, EachCommandReadsItsParametersThenActs) {
  const struct {
    const char* name;
    std::string script;
    Calls calls;
  } cases[] = {
      {"Line",
       ScriptOf({"Line", "10", "20", "110", "20", "3", "255"}),
       {"Pen.Color 255", "Pen.Width 3", "MoveTo 10,20", "LineTo 110,20"}},
      {"Rectangle with fill code 2",
       ScriptOf({"Rectangle", "10", "10", "50", "50", "2", "65280", "1"}),
       {"Brush.Style bsCross", "Brush.Color 65280", "Pen.Width 1", "Rectangle 10,10 50,50"}},
      {"fill code 1 is solid",
       ScriptOf({"Rectangle", "1", "2", "3", "4", "1", "0", "0"}),
       {"Brush.Style bsSolid", "Brush.Color 0", "Pen.Width 0", "Rectangle 1,2 3,4"}},
      {"fill code 3 is diagonal",
       ScriptOf({"Rectangle", "1", "2", "3", "4", "3", "$FF", "-1"}),
       {"Brush.Style bsDiagCross", "Brush.Color 255", "Pen.Width -1", "Rectangle 1,2 3,4"}},
      {"fill code 0 keeps the style",
       ScriptOf({"Rectangle", "1", "2", "3", "4", "0", "7", "2"}),
       {"Brush.Color 7", "Pen.Width 2", "Rectangle 1,2 3,4"}},
      {"fill code 5 keeps the style",
       ScriptOf({"Rectangle", "1", "2", "3", "4", "5", "7", "2"}),
       {"Brush.Color 7", "Pen.Width 2", "Rectangle 1,2 3,4"}},
      {"Pause", ScriptOf({"Pause"}), {"timer off"}},
      {"Stop", ScriptOf({"Stop"}), {"timer off", "next disabled"}},
      {"Clear keeps the pen",
       ScriptOf({"Clear"}),
       {"Brush.Style bsSolid", "Brush.Color 16777215", "Rectangle -5,-5 500,500"}},
      {"Memo", ScriptOf({"Memo", "12", "Hello, <b>world</b>"}), {"Font.Size 12", "Text Hello, <b>world</b>"}},
      {"MemoAdd starts a new panel line",
       ScriptOf({"MemoAdd", "10", "more"}),
       {"Font.Size 10", "Text welcome\r\nmore"}},
      {"Text",
       ScriptOf({"Text", "5", "6", "255", " a b "}),
       {"Brush.Color 16777215", "Pen.Color 255", "TextOut 5,6  a b "}},
      {"show a slot",
       ScriptOf({"Im13V", "-100", "2147483647"}),
       {"Slot13.Left -100", "Slot13.Top 2147483647", "Slot13.Visible true"}},
      {"hide a slot", ScriptOf({"Im22N"}), {"Slot22.Visible false"}},
      {"Autors", ScriptOf({"Autors"}), {"about shown"}},
      {"lower case is no command", ScriptOf({"line", "1"}), {}},
      {"a trailing blank is no command", ScriptOf({"Line ", "1"}), {}},
      {"a leading blank is no command", ScriptOf({" Stop"}), {}},
      {"an empty line is no command", ScriptOf({"", "Stop"}), {}},
      {"a number is no command", ScriptOf({"42"}), {}},
      {"no slot 23", ScriptOf({"Im23V", "1", "1"}), {}},
  };
  for (const auto& c : cases) {
    Lesson lesson(c.script);
    EXPECT_EQ(StepCalls(lesson), c.calls) << c.name;
  }
}

TEST(Interpreter, EveryKeywordNamesItsCommandAndSlot) {
  // Show and hide words for 22 slots make 44, and the nine other commands bring the table to 53.
  ASSERT_EQ(Keywords().size(), 53u);
  int shows[kSlotCount + 1] = {}, hides[kSlotCount + 1] = {};
  for (const Keyword& keyword : Keywords()) {
    if (keyword.command == Command::ShowSlot) {
      EXPECT_EQ(keyword.word, "Im" + std::to_string(keyword.slot) + "V");
      ++shows[keyword.slot];
    }
    if (keyword.command == Command::HideSlot) {
      EXPECT_EQ(keyword.word, "Im" + std::to_string(keyword.slot) + "N");
      ++hides[keyword.slot];
    }
  }
  // The comparisons above pass over a missing word and accept a repeated one; the counts catch
  // both.
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    EXPECT_EQ(shows[slot], 1) << slot;
    EXPECT_EQ(hides[slot], 1) << slot;
  }
}

// A text parameter equal to a later keyword runs that command in the same step; an earlier one does not.
TEST(Interpreter, TextParametersChainIntoLaterKeywords) {
  // The cases fix the order in which keywords are tried: Pause before Memo, Memo before MemoAdd
  // and Text, Text before the slot words and Autors. In the first case Memo shows its parameter
  // "MemoAdd" as text, then the same word matches the later keyword, so MemoAdd reads 10 and "Next
  // part" and appends to the panel.
  const struct {
    const char* name;
    std::string script;
    Calls calls;
  } cases[] = {
      {"Memo then MemoAdd",
       ScriptOf({"Memo", "12", "MemoAdd", "10", "Next part"}),
       {"Font.Size 12", "Text MemoAdd", "Font.Size 10", "Text MemoAdd\r\nNext part"}},
      {"Text then a slot",
       ScriptOf({"Text", "5", "5", "0", "Im3V", "100", "200"}),
       {"Brush.Color 16777215", "Pen.Color 0", "TextOut 5,5 Im3V", "Slot3.Left 100", "Slot3.Top 200",
        "Slot3.Visible true"}},
      {"Memo of Pause does not pause", ScriptOf({"Memo", "12", "Pause"}), {"Font.Size 12", "Text Pause"}},
      {"Text then Autors",
       ScriptOf({"Text", "5", "5", "0", "Autors"}),
       {"Brush.Color 16777215", "Pen.Color 0", "TextOut 5,5 Autors", "about shown"}},
      {"MemoAdd of Memo runs nothing more",
       ScriptOf({"MemoAdd", "8", "Memo", "9", "x"}),
       {"Font.Size 8", "Text welcome\r\nMemo"}},
      {"Memo of Text of Im1N",
       ScriptOf({"Memo", "8", "Text", "1", "2", "3", "Im1N"}),
       {"Font.Size 8", "Text Text", "Brush.Color 16777215", "Pen.Color 3", "TextOut 1,2 Im1N",
        "Slot1.Visible false"}},
  };
  for (const auto& c : cases) {
    Lesson lesson(c.script);
    EXPECT_EQ(StepCalls(lesson), c.calls) << c.name;
  }
}

TEST(Interpreter, AFailedParameterEndsTheStepAndTheLessonReadsOn) {
  // Line stops at "abc", its second parameter, before it has touched the pen. The four parameters
  // behind it are not skipped: each is read as a command word by a step of its own and does
  // nothing, until the sixth step reaches Pause.
  Lesson lesson(ScriptOf({"Line", "10", "abc", "30", "40", "1", "0", "Pause"}));
  std::string error;
  EXPECT_EQ(StepCalls(lesson, &error), Calls{});
  EXPECT_EQ(error, "'abc' is not a valid integer value");
  for (const char* word : {"30", "40", "1", "0"}) {
    EXPECT_EQ(StepCalls(lesson), Calls{}) << word;
    EXPECT_EQ(lesson.reader().LineBuffer(), word);
  }
  EXPECT_EQ(StepCalls(lesson), Calls{"timer off"});
}

TEST(Interpreter, ALeftoverTextParameterThatIsAKeywordRunsWhenReadAsACommandWord) {
  // Text fails on "x", so "5", "0" and the text "Stop" are left over. The next two steps do
  // nothing, and the third halts the lesson with a word that was meant to be shown.
  Lesson lesson(ScriptOf({"Text", "x", "5", "0", "Stop"}));
  std::string error;
  StepCalls(lesson, &error);
  EXPECT_EQ(error, "'x' is not a valid integer value");
  EXPECT_EQ(StepCalls(lesson), Calls{});
  EXPECT_EQ(StepCalls(lesson), Calls{});
  EXPECT_EQ(StepCalls(lesson), (Calls{"timer off", "next disabled"}));
}

TEST(Interpreter, CommandsBeforeAFailureInTheSameStepKeepTheirEffect) {
  // Memo shows its parameter "Text", which then runs as the Text command; that one reads 1 and
  // fails on "oops" before drawing. Nothing undoes Memo's two calls.
  Lesson lesson(ScriptOf({"Memo", "8", "Text", "1", "oops"}));
  std::string error;
  EXPECT_EQ(StepCalls(lesson, &error), (Calls{"Font.Size 8", "Text Text"}));
  EXPECT_EQ(error, "'oops' is not a valid integer value");
}

// The lesson has ended once a step finds the end of the script where its command word should be; a
// command whose parameters run out has not ended it yet.
TEST(Interpreter, TheEndOfTheScript) {
  {
    // No line break follows "20", which still counts as a whole line. The parameter after it is
    // read past the end and comes back empty, which is no number.
    Lesson lesson("Line\r\n10\r\n20");
    std::string error;
    EXPECT_EQ(StepCalls(lesson, &error), Calls{});
    EXPECT_EQ(error, "'' is not a valid integer value") << "the third parameter reads an empty line";
    EXPECT_FALSE(lesson.Ended());
    EXPECT_EQ(StepCalls(lesson), Calls{});
    EXPECT_TRUE(lesson.Ended());
  }
  {
    // The same shortage is no error for a text parameter, since an empty text is valid: it
    // replaces "welcome".
    Lesson lesson("Memo\r\n12");
    EXPECT_EQ(StepCalls(lesson), (Calls{"Font.Size 12", "Text "})) << "the text reads as empty";
    EXPECT_EQ(lesson.stage().panel_text, "");
    EXPECT_FALSE(lesson.Ended());
  }
  {
    Lesson lesson(ScriptOf({"Pause"}));
    StepCalls(lesson);
    EXPECT_FALSE(lesson.Ended());
    // Steps past the end can be repeated: they give no error, make no call and leave the lesson
    // ended.
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(StepCalls(lesson), Calls{}) << "idle step " << i;
      EXPECT_TRUE(lesson.Ended()) << "idle step " << i;
    }
    // Reopening puts the reader back at the first line, so the step finds Pause again and the
    // lesson no longer counts as ended.
    lesson.reader().ReopenScript();
    StepCalls(lesson);
    EXPECT_FALSE(lesson.Ended()) << "after a restart";
  }
}

TEST(Interpreter, StepsOnAScriptThatIsNotOpenFailWith104) {
  // Building the reader on a path that cannot be opened does not throw; the failure shows at the
  // first step. The interpreter is driven directly here because the test needs the error's code,
  // and Lesson's Step() returns only a message.
  ScriptReader reader("/nonexistent/Dode.tvk");
  RecordingStage stage;
  testing::RecordingPlayer player;
  Interpreter interpreter(reader, stage, player);
  for (int i = 0; i < 3; ++i) {
    try {
      interpreter.Step();
      ADD_FAILURE() << "step " << i << " did not fail";
    } catch (const InOutError& error) {
      EXPECT_EQ(error.code(), 104);
    }
  }
  EXPECT_TRUE(stage.calls.empty());
  EXPECT_TRUE(player.calls.empty());
}

TEST(Interpreter, RestartPlaysFromTheFirstLine) {
  Lesson lesson(ScriptOf({"Im1N", "Stop", "Im2N"}));
  EXPECT_EQ(StepCalls(lesson), Calls{"Slot1.Visible false"});
  EXPECT_EQ(StepCalls(lesson), (Calls{"timer off", "next disabled"}));
  // "Im2N" is still unread at this point, so the next step tells a restart from reading on.
  lesson.reader().ReopenScript();
  EXPECT_EQ(StepCalls(lesson), Calls{"Slot1.Visible false"});
}

TEST(Interpreter, LongTextParametersPassWhole) {
  const std::string text(3 * 1024 * 1024, 'x');
  Lesson lesson(ScriptOf({"Memo", "8", text}));
  const Calls calls = StepCalls(lesson);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(lesson.stage().panel_text, text);
}

// A lesson driven by PlayOn: its step timer goes off at "Pause" and "Stop" (off at the start too, as in the
// player) and comes on again when the next button works.
class TimerPlay : public LessonPlay {
 public:
  TimerPlay(Lesson& lesson, bool next_works) : lesson_(lesson), next_works_(next_works) {}

  const ScriptFile& Script() const override { return lesson_.reader().Script(); }
  void Step() override {
    ++steps_run;
    // The player's calls are not cleared here as they are in StepCalls. Looking only at entries
    // added from this point on keeps an old "timer off" from halting the lesson again after each
    // Resume.
    const size_t calls_before = lesson_.player().calls.size();
    // A failed step is noted and returns normally, so PlayOn goes on after it unless the step read
    // no line.
    if (std::optional<std::string> message = lesson_.Step()) errors.push_back(*message);
    for (size_t i = calls_before; i < lesson_.player().calls.size(); ++i)
      halted_ = halted_ || lesson_.player().calls[i] == "timer off";
  }
  bool LessonEnded() const override { return lesson_.Ended(); }
  bool Halted() const override { return halted_; }
  // With next_works_ false the lesson stays halted, which PlayOn must report as NotResumed instead
  // of stepping on.
  void Resume() override {
    if (next_works_) halted_ = false;
  }

  int steps_run = 0;
  std::vector<std::string> errors;

 private:
  Lesson& lesson_;
  bool next_works_;
  // True from the start, so PlayOn has to resume before the first step; that is why a dead next
  // button gives no steps at all.
  bool halted_ = true;
};

// In the first case Pause, Line and Stop are steps 1 to 3 and a fourth Step() call finds the end
// without reading a line, hence 3 steps but 4 calls. In the second, Line fails on "abc" as step 1,
// yet it read lines, so play goes on to Stop as step 2.
TEST(PlayOn, PlaysAsAStudentWhoPressesNextAtEveryHalt) {
  const struct {
    const char* name;
    std::string script;
    // Rows are filled by position, so these flags are written out in each row in spite of their
    // defaults; errors, being last, can be left out.
    bool next_works = true;
    bool stop_at_first_halt = false;
    bool close_script = false;
    RunEnd end;
    int64_t steps;               // that read a line
    int steps_run;               // Step() calls, the last one included
    std::vector<int64_t> halts;  // the steps that halted
    size_t errors = 0;
  } cases[] = {
      {"to the end, pressing next at each halt",
       ScriptOf({"Pause", "Line", "1", "2", "3", "4", "1", "0", "Stop"}),
       true,
       false,
       false,
       RunEnd::LessonEnded,
       3,
       4,
       {1, 3}},
      {"a step whose error read lines is not stuck",
       ScriptOf({"Line", "10", "abc", "Stop"}),
       true,
       false,
       false,
       RunEnd::LessonEnded,
       2,
       3,
       {2},
       1},
      {"a parameter read past the last line ends the lesson with that step",
       "Memo\n12\n",
       true,
       false,
       false,
       RunEnd::LessonEnded,
       1,
       1,
       {}},
      {"the caller stops it",
       ScriptOf({"Clear", "Pause", "Clear"}),
       true,
       true,
       false,
       RunEnd::Stopped,
       2,
       2,
       {2}},
      {"a next button that cannot start the timer",
       ScriptOf({"Clear"}),
       false,
       false,
       false,
       RunEnd::NotResumed,
       0,
       0,
       {}},
      {"a script that cannot be read: the first step reads nothing",
       ScriptOf({"Clear"}),
       true,
       false,
       true,
       RunEnd::Stuck,
       0,
       1,
       {},
       1},
  };
  for (const auto& c : cases) {
    Lesson lesson(c.script);
    if (c.close_script) {
      // Reopening a script that has gone leaves it not open.
      std::filesystem::remove(lesson.Script());
      // The reader is left without an open script, so the first Step() fails and reads nothing:
      // one call, one error, no counted step, and RunEnd::Stuck.
      EXPECT_THROW(lesson.reader().ReopenScript(), LessonError) << c.name;
    }
    TimerPlay play(lesson, c.next_works);
    std::vector<int64_t> halts;
    int64_t last = 0;
    const RunResult result = PlayOn(play, [&](int64_t step, bool halted) {
      EXPECT_EQ(step, last + 1) << c.name;
      last = step;
      if (halted) halts.push_back(step);
      // False asks PlayOn to stop. In the case "the caller stops it" that happens at Pause, step
      // 2, and the last Clear is never run.
      return !(halted && c.stop_at_first_halt);
    });
    EXPECT_EQ(result.end, c.end) << c.name;
    EXPECT_EQ(result.steps, c.steps) << c.name;
    EXPECT_EQ(play.steps_run, c.steps_run) << c.name;
    EXPECT_EQ(halts, c.halts) << c.name;
    EXPECT_EQ(play.errors.size(), c.errors) << c.name;
  }
}

}  // namespace
}  // namespace quelvo
