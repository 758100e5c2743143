// SPDX-License-Identifier: GPL-3.0-or-later
// Going back through a lesson's halts: what comes back is exactly what was there, and playing on from it
// gives exactly what the first playback gave.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "lesson/Errors.h"
#include "lesson/Interpreter.h"
#include "lesson/ScriptReader.h"
#include "stage/BackgroundHistory.h"
#include "stage/PauseHistory.h"
#include "stage/Stage.h"
#include "tests/ScriptRun.h"
#include "tests/TempLesson.h"
#include "tests/stage_test_support.h"

namespace quelvo {
namespace {

using testing::SameImages;
using testing::ScriptOf;
using testing::TempFolder;

const std::filesystem::path kShippedLesson = std::filesystem::path(QUELVO_SOURCE_DIR) / "Dode" / "Dode.tvk";

std::string LinesOf(const std::vector<std::string>& lines) {
  std::string script;
  for (const std::string& line : lines) script.append(line).append("\r\n");
  return script;
}

// More steps than any lesson here takes between two halts.
constexpr int kMostSteps = 100000;

// Everything a halt shows and where reading stands, with the surface copied out of the stage.
struct Seen {
  StageState stage;
  ScriptReader::Place script;
  int64_t lines_read = 0;
  bool next_enabled = true;
};

// A lesson on a real stage, played from halt to halt as the next button plays it.
class Playback {
 public:
  explicit Playback(const std::filesystem::path& script) : run_(testing::ScriptAt{script}) {}

  // Steps until a step halts; false when the script ends first.
  bool PlayToNextHalt() {
    for (int i = 0; i < kMostSteps; ++i) {
      run_.Steps(1);
      if (run_.Ended()) return false;
      bool halted = false;
      for (; calls_seen_ < run_.player().calls.size(); ++calls_seen_) {
        const std::string& call = run_.player().calls[calls_seen_];
        halted = halted || call == "timer off";
        next_enabled_ = next_enabled_ && call != "next disabled";
      }
      if (halted) return true;
    }
    return false;
  }

  LessonSnapshot Snapshot() { return {run_.stage().State(), run_.reader().Where(), next_enabled_}; }

  Seen Now() {
    Seen seen{run_.stage().State(), run_.reader().Where(), run_.reader().Script().LinesRead(), next_enabled_};
    // A deep copy, so that later drawing cannot reach it.
    if (seen.stage.backing) seen.stage.backing = seen.stage.backing->copy();
    return seen;
  }

  void Restore(LessonSnapshot snapshot) {
    run_.stage().Restore(std::move(snapshot.stage));
    run_.reader().ReturnTo(snapshot.script);
    next_enabled_ = snapshot.next_button_enabled;
  }

 private:
  testing::ScriptRun<Stage> run_;
  size_t calls_seen_ = 0;
  bool next_enabled_ = true;
};

// Backspace's work: the halt before the newest brought back, and the newest let go. False at the first.
template <typename History>
bool GoBack(History& history, Playback& playback) {
  std::optional<LessonSnapshot> previous = history.Previous();
  if (!previous) return false;
  playback.Restore(std::move(*previous));
  history.DropNewest();
  return true;
}

::testing::AssertionResult SameState(const Seen& actual, const Seen& expected, const std::string& name) {
  const StageState& a = actual.stage;
  const StageState& e = expected.stage;
  if (a.backing.has_value() != e.backing.has_value())
    return ::testing::AssertionFailure() << "surface presence";
  if (a.backing) {
    if (a.backing->format() != e.backing->format()) return ::testing::AssertionFailure() << "surface format";
    ::testing::AssertionResult pixels = SameImages(*a.backing, *e.backing, name);
    if (!pixels) return pixels;
  }
  if (a.pen_colour != e.pen_colour || a.pen_width != e.pen_width || a.brush_style != e.brush_style ||
      a.brush_colour != e.brush_colour || a.position != e.position) {
    return ::testing::AssertionFailure() << "pen, brush or position";
  }
  if (a.slot_shown != e.slot_shown) return ::testing::AssertionFailure() << "slots";
  if (a.panel_text != e.panel_text || a.panel_font_size != e.panel_font_size) {
    return ::testing::AssertionFailure() << "panel";
  }
  if (actual.script.script.offset != expected.script.script.offset ||
      actual.lines_read != expected.lines_read || actual.script.line_buffer != expected.script.line_buffer) {
    return ::testing::AssertionFailure()
           << "script place: line " << actual.lines_read << " instead of " << expected.lines_read;
  }
  if (actual.next_enabled != expected.next_enabled) return ::testing::AssertionFailure() << "next button";
  return ::testing::AssertionSuccess();
}

// The shipped lesson played once to its end, every halt remembered as it was seen.
template <typename History>
struct FirstPlayWith {
  explicit FirstPlayWith(const std::filesystem::path& script) : playback(script) {
    while (playback.PlayToNextHalt()) {
      seen.push_back(playback.Now());
      history.Push(playback.Snapshot());
    }
  }
  Playback playback;
  std::vector<Seen> seen;
  History history;
};
using FirstPlay = FirstPlayWith<PauseHistory>;

TEST(PauseHistoryTest, TheShippedLessonGoesBackToEveryHaltAndPlaysOnAsTheFirstTime) {
  FirstPlay first(kShippedLesson);
  ASSERT_GE(first.seen.size(), 20u);
  ASSERT_EQ(first.history.Size(), first.seen.size());
  std::cout << "history of the shipped lesson's " << first.seen.size() << " halts: " << first.history.Bytes()
            << " bytes\n";
  // A whole surface is 731 kB: all the halts together, the newest too, must cost less than one, though the
  // stage has drawn since the last halt.
  EXPECT_LT(first.history.Bytes(), size_t{kSurfaceRect.width() * kSurfaceRect.height() * 4});

  // All the way back, one halt at a time, then forward again to the end.
  Playback& playback = first.playback;
  for (size_t halt = first.seen.size() - 1; halt > 0; --halt) {
    ASSERT_TRUE(GoBack(first.history, playback)) << "halt " << halt;
    ASSERT_TRUE(SameState(playback.Now(), first.seen[halt - 1], "back to halt " + std::to_string(halt)))
        << "back to halt " << halt;
  }
  EXPECT_FALSE(GoBack(first.history, playback)) << "nothing before the first halt";
  for (size_t halt = 1; halt < first.seen.size(); ++halt) {
    ASSERT_TRUE(playback.PlayToNextHalt());
    first.history.Push(playback.Snapshot());
    ASSERT_TRUE(SameState(playback.Now(), first.seen[halt], "forward to halt " + std::to_string(halt + 1)))
        << "forward to halt " << halt + 1;
  }
  EXPECT_FALSE(playback.PlayToNextHalt()) << "the lesson ends after its last halt, as the first time";
}

// Back and forth in a zigzag: each forward step after going back meets the first playback's halt.
TEST(PauseHistoryTest, BackAndForthInAnyOrderMeetsTheFirstPlayback) {
  FirstPlay first(kShippedLesson);
  ASSERT_GE(first.seen.size(), 10u);
  Playback& playback = first.playback;
  size_t at = first.seen.size() - 1;
  const auto back = [&] {
    ASSERT_TRUE(GoBack(first.history, playback));
    --at;
    EXPECT_TRUE(SameState(playback.Now(), first.seen[at], "zigzag back to " + std::to_string(at + 1)));
  };
  const auto forward = [&] {
    ASSERT_TRUE(playback.PlayToNextHalt());
    first.history.Push(playback.Snapshot());
    ++at;
    EXPECT_TRUE(SameState(playback.Now(), first.seen[at], "zigzag forward to " + std::to_string(at + 1)));
  };
  for (int i = 0; i < 3; ++i) back();
  forward();
  for (int i = 0; i < 5; ++i) back();
  for (int i = 0; i < 2; ++i) forward();
  back();
  while (at + 1 < first.seen.size()) forward();
  EXPECT_EQ(first.history.Size(), first.seen.size());
}

// Halts packed on the worker: Backspace at once after each halt, while the worker may still be packing it,
// and the stage drawing on at once after it, while the worker may still be reading its surface.
TEST(BackgroundHistoryTest, BackAtOnceAfterEachHaltAndOnAgainMeetTheFirstPlayback) {
  const FirstPlay expected(kShippedLesson);
  ASSERT_GE(expected.seen.size(), 20u);
  Playback playback(kShippedLesson);
  BackgroundHistory history;
  for (size_t halt = 0; halt < expected.seen.size(); ++halt) {
    ASSERT_TRUE(playback.PlayToNextHalt());
    history.Push(playback.Snapshot());
    if (halt == 0) {
      EXPECT_FALSE(GoBack(history, playback)) << "nothing before the first halt";
      continue;
    }
    ASSERT_TRUE(GoBack(history, playback)) << "halt " << halt + 1;
    ASSERT_TRUE(SameState(playback.Now(), expected.seen[halt - 1], "back from " + std::to_string(halt + 1)))
        << "back from halt " << halt + 1;
    ASSERT_TRUE(playback.PlayToNextHalt());
    history.Push(playback.Snapshot());
    ASSERT_TRUE(SameState(playback.Now(), expected.seen[halt], "on to " + std::to_string(halt + 1)))
        << "on again to halt " << halt + 1;
  }
  EXPECT_FALSE(playback.PlayToNextHalt()) << "the lesson ends after its last halt, as the first time";
  EXPECT_EQ(history.Size(), expected.seen.size());
  EXPECT_EQ(history.Failures(), 0u);

  // All the way back, each halt asked for as soon as the one after it is let go.
  for (size_t halt = expected.seen.size() - 1; halt > 0; --halt) {
    ASSERT_TRUE(GoBack(history, playback)) << "halt " << halt;
    ASSERT_TRUE(SameState(playback.Now(), expected.seen[halt - 1], "all the way back")) << "halt " << halt;
  }
}

// A history let go while its worker packs a halt waits for it, and leaves nothing holding the surface.
TEST(BackgroundHistoryTest, ALetGoHistoryReleasesTheHaltItWasPacking) {
  Playback playback(kShippedLesson);
  for (int halt = 0; halt < 3; ++halt) {
    ASSERT_TRUE(playback.PlayToNextHalt());
    LessonSnapshot snapshot = playback.Snapshot();
    ASSERT_TRUE(snapshot.stage.backing.has_value());
    // A copy of our own: the stage's is shared with it, and the stage draws on.
    const QImage surface = snapshot.stage.backing->copy();
    snapshot.stage.backing = surface;
    {
      BackgroundHistory history;
      history.Push(playback.Snapshot());
      history.Push(std::move(snapshot));
    }
    EXPECT_TRUE(surface.isDetached()) << "halt " << halt + 1 << ": its surface is still held";
  }
}

// Once the worker has let go of a halt's surface, the stage draws on in its own pixels, not a copy of them,
// while the halt may still be packed; going back then gives each halt as it was.
TEST(BackgroundHistoryTest, TheStageDrawsOnInItsOwnPixelsAfterAHalt) {
  TempFolder folder;
  Playback playback(folder.Write(
      "Dode.tvk", LinesOf({"Line", "10", "10", "200", "300", "5", "255", "Pause", "Line", "30", "10", "50", "400",
                           "3", "65280", "Pause", "Rectangle", "20", "40", "200", "300", "2", "65280", "3",
                           "Pause", "Text", "30", "30", "16711680", "three", "Pause", "Stop"})));
  BackgroundHistory history;
  std::vector<Seen> seen;
  const auto bits = [&playback] { return playback.Snapshot().stage.backing->constBits(); };
  ASSERT_TRUE(playback.PlayToNextHalt());
  for (int halt = 1; halt < 4; ++halt) {
    seen.push_back(playback.Now());
    history.Push(playback.Snapshot());
    history.LetGoOfTheSurface();
    const uchar* before = bits();
    ASSERT_TRUE(playback.PlayToNextHalt());
    EXPECT_EQ(bits(), before) << "halt " << halt << ": the stage drew on a copy";
  }
  seen.push_back(playback.Now());
  history.Push(playback.Snapshot());
  for (size_t halt = seen.size() - 1; halt > 0; --halt) {
    ASSERT_TRUE(GoBack(history, playback));
    ASSERT_TRUE(SameState(playback.Now(), seen[halt - 1], "drawn on")) << "back to halt " << halt;
  }
}

// Small lessons for what the shipped one does not show.
struct SmallCase {
  const char* name;
  std::vector<std::string> lines;
};

class PauseHistorySmallTest : public ::testing::TestWithParam<SmallCase> {};

TEST_P(PauseHistorySmallTest, BackToEachHaltThenForwardAgain) {
  TempFolder folder;
  FirstPlay first(folder.Write("Dode.tvk", LinesOf(GetParam().lines)));
  ASSERT_GE(first.seen.size(), 2u);
  Playback& playback = first.playback;
  for (size_t halt = first.seen.size() - 1; halt > 0; --halt) {
    ASSERT_TRUE(GoBack(first.history, playback));
    ASSERT_TRUE(SameState(playback.Now(), first.seen[halt - 1], GetParam().name)) << "back to halt " << halt;
  }
  for (size_t halt = 1; halt < first.seen.size(); ++halt) {
    ASSERT_TRUE(playback.PlayToNextHalt());
    ASSERT_TRUE(SameState(playback.Now(), first.seen[halt], GetParam().name))
        << "forward to halt " << halt + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PauseHistorySmallTest,
    ::testing::Values(SmallCase{"no surface before the second halt: going back takes the surface away",
                                {"Memo", "8", "one", "Pause", "Line", "10", "10", "200", "300", "5", "255",
                                 "Pause", "Clear", "Stop"}},
                      SmallCase{"slots moved, shown and hidden, pen and brush changed between halts",
                                {"Im3V", "10",  "20",    "Pause",     "Im3V",  "50",   "60",
                                 "Im4V", "100", "100",   "Rectangle", "0",     "0",    "100",
                                 "100",  "2",   "65280", "3",         "Pause", "Im3N", "Text",
                                 "5",    "5",   "255",   "hello",     "Stop",  "Im4N", "Pause"}},
                      SmallCase{"a halt that changed nothing, and the panel growing by MemoAdd",
                                {"Clear", "Memo", "12", "a", "Pause", "Pause", "MemoAdd", "10", "b", "Pause",
                                 "MemoAdd", "10", "c", "Stop"}}),
    [](const ::testing::TestParamInfo<SmallCase>& row) { return testing::SafeName(row.param.name); });

TEST(PauseHistoryTest, AHaltThatDrewNothingCostsNoPixels) {
  TempFolder folder;
  const std::string big(100000, 'x');
  FirstPlay first(folder.Write("Dode.tvk", ScriptOf({"Clear", "Memo", "8", big, "Pause", "Pause", "Pause"})));
  ASSERT_EQ(first.history.Size(), 3u);
  const size_t one = first.history.Bytes();
  first.history.Push(first.playback.Snapshot());
  // The same surface and the same text: only the record itself.
  EXPECT_LT(first.history.Bytes() - one, size_t{1000});
  EXPECT_LT(one, size_t{kSurfaceRect.width() * kSurfaceRect.height() * 4} + big.size() + 10000);
}

// The surface Previous() gives is the history's memory only once nobody else holds it.
TEST(PauseHistoryTest, ThePreviousSurfaceCountsWhileOnlyTheHistoryHoldsIt) {
  TempFolder folder;
  FirstPlay first(folder.Write("Dode.tvk", ScriptOf({"Line", "0", "0", "300", "300", "1", "0", "Pause",
                                                     "Line", "0", "300", "300", "0", "1", "0", "Pause"})));
  ASSERT_EQ(first.history.Size(), 2u);
  const size_t packed = first.history.Bytes();
  EXPECT_LT(packed, size_t{100000});
  std::optional<LessonSnapshot> previous = first.history.Previous();
  ASSERT_TRUE(previous && previous->stage.backing);
  const auto surface = static_cast<size_t>(previous->stage.backing->sizeInBytes());
  EXPECT_LT(first.history.Bytes(), packed + surface) << "shared with the snapshot";
  previous.reset();
  EXPECT_GE(first.history.Bytes(), packed + surface) << "held by the history alone";
  first.history.DropNewest();
  EXPECT_LT(first.history.Bytes(), packed) << "one halt, packed";
}

TEST(PauseHistoryTest, PastTheBudgetTheOldestHaltsGoButTheFirstAndTheNewestStay) {
  TempFolder folder;
  std::vector<std::string> lines;
  // Every halt repaints the whole surface in another colour: each costs its own tiles.
  for (int i = 0; i < 40; ++i) {
    lines.insert(lines.end(),
                 {"Rectangle", "-5", "-5", "500", "500", "1", std::to_string(i * 0x030507), "1", "Line", "0",
                  std::to_string(i), "393", std::to_string(400 - i), "1", "0", "Pause"});
  }
  const std::filesystem::path script = folder.Write("Dode.tvk", LinesOf(lines));
  Playback playback(script);
  // Room for the first and the newest halts, packed whole, and for a few of the others' tiles (each here
  // costs about 5.5 kB).
  constexpr size_t kBudget = size_t{64} << 10;
  PauseHistory history(kBudget);
  std::vector<Seen> seen;
  while (playback.PlayToNextHalt()) {
    seen.push_back(playback.Now());
    history.Push(playback.Snapshot());
    EXPECT_LE(history.Bytes(), kBudget);
  }
  ASSERT_EQ(seen.size(), 40u);
  EXPECT_GE(history.Size(), 2u);
  EXPECT_LT(history.Size(), 40u);
  // What is kept still leads back correctly: through the newest halts, then to the very first.
  const size_t kept = history.Size();
  for (size_t i = 1; i + 1 < kept; ++i) {
    ASSERT_TRUE(GoBack(history, playback));
    ASSERT_TRUE(SameState(playback.Now(), seen[seen.size() - 1 - i], "budget")) << i << " back";
  }
  ASSERT_TRUE(GoBack(history, playback));
  ASSERT_TRUE(SameState(playback.Now(), seen.front(), "budget")) << "the first halt is gone";
  EXPECT_FALSE(history.Previous());

  PauseHistory tiny(1);
  for (int i = 0; i < 3; ++i) tiny.Push(playback.Snapshot());
  EXPECT_EQ(tiny.Size(), 2u) << "the first and the newest halts stay whatever the budget";
  tiny.Clear();
  EXPECT_EQ(tiny.Size(), 0u);
  EXPECT_EQ(tiny.Bytes(), 0u);
}

// Going back marks what may look different, so the window repaints it; a slot never shown before gets its
// look then.
TEST(PauseHistoryTest, RestoreMarksWhatChangesAndShowsASlotNeverShownBefore) {
  Stage stage;
  const StageState blank = stage.State();
  stage.TakeMarkedRegion();
  stage.SetSlotLeft(5, 30);
  stage.SetSlotTop(5, 40);
  StageState shown = stage.State();
  shown.slot_shown[4].visible = true;
  ASSERT_TRUE(stage.SlotLook(5).isNull());
  stage.Restore(shown);
  EXPECT_TRUE(stage.Slot(5).visible);
  EXPECT_FALSE(stage.SlotLook(5).isNull());
  EXPECT_TRUE(stage.TakeMarkedRegion().contains(stage.Slot(5).Rect(SlotTable()[4])));

  stage.LineTo(100, 100);
  stage.TakeMarkedRegion();
  stage.Restore(blank);
  EXPECT_FALSE(stage.HasBackingImage());
  EXPECT_FALSE(stage.Slot(5).visible);
  const QRegion marked = stage.TakeMarkedRegion();
  EXPECT_TRUE(marked.contains(kSurfaceRect));
}

TEST(PauseHistoryTest, ARestoreThatCannotHaveASlotsLookChangesNothing) {
  Stage stage;
  stage.SetPenColor(0x0000FF);
  StageState wanted = stage.State();
  wanted.slot_shown[6].visible = true;
  wanted.pen_colour = 0x00FF00;
  wanted.panel_text = "elsewhere";
  stage.SetResourceFailureForTesting(true);
  EXPECT_THROW(stage.Restore(wanted), ResourceError);
  stage.SetResourceFailureForTesting(false);
  EXPECT_FALSE(stage.Slot(7).visible);
  EXPECT_EQ(stage.PenColor(), 0x0000FF);
  EXPECT_EQ(stage.PanelText(), WelcomeText());
}

// Kept tiles that do not unpack to what was packed are damaged, never a shortage of memory.
TEST(PauseHistoryTest, DamagedTilesAreReportedAsDamaged) {
  QByteArray tiles(4096, Qt::Uninitialized);
  for (qsizetype i = 0; i < tiles.size(); ++i) tiles[i] = static_cast<char>(i * 7 % 251);
  const QByteArray packed = qCompress(tiles, 1);
  EXPECT_EQ(UnpackTiles(packed, 4096), tiles);

  QByteArray flipped = packed;
  flipped[packed.size() / 2] = static_cast<char>(flipped[packed.size() / 2] ^ 0x5A);
  const struct {
    const char* name;
    QByteArray packed;
    size_t expected;
  } damaged[] = {
      {"cut short", packed.left(packed.size() / 2), 4096},
      {"a byte changed in the stream", flipped, 4096},
      {"another length than the tiles need", packed, 4000},
      {"shorter than its length field", packed.left(3), 4096},
      {"empty", QByteArray(), 4096},
  };
  for (const auto& c : damaged) {
    try {
      UnpackTiles(c.packed, c.expected);
      ADD_FAILURE() << c.name << ": unpacked without complaint";
    } catch (const DamagedHistoryError& error) {
      EXPECT_FALSE(error.message().empty()) << c.name;
    } catch (const std::exception& error) {
      ADD_FAILURE() << c.name << ": " << typeid(error).name();
    }
  }
}

// The run coding gives back exactly the words it was given, whatever mix of runs and odd words they are.
TEST(PauseHistoryTest, RunsGiveBackTheWordsTheyWereMadeOf) {
  const auto words = [](std::initializer_list<uint32_t> list) {
    return QByteArray(reinterpret_cast<const char*>(std::data(list)), static_cast<qsizetype>(list.size() * 4));
  };
  QByteArray long_run(4 * 100'000, '\0');
  QByteArray mixed;
  for (uint32_t i = 0; i < 3000; ++i) mixed += words({i % 7 == 0 ? i : 0u});
  const struct {
    const char* name;
    QByteArray words;
  } cases[] = {
      {"nothing", QByteArray()},
      {"one word", words({0xFFFFFFFFu})},
      {"two equal words: too short for a run", words({5, 5})},
      {"three equal words: the shortest run", words({5, 5, 5})},
      {"odd words between runs", words({1, 0, 0, 0, 0, 2, 3, 3, 4, 4, 4, 4, 9})},
      {"a run at the very end", words({1, 2, 7, 7, 7, 7})},
      {"a word with the run bit set", words({0x80000001u, 0x80000001u, 0x80000001u, 0x80000002u})},
      {"a long run of zeros", long_run},
      {"zeros with a word now and then", mixed},
  };
  for (const auto& c : cases) {
    const QByteArray runs = RunsOf(c.words);
    EXPECT_EQ(Words(runs, static_cast<size_t>(c.words.size())), c.words) << c.name;
  }
  EXPECT_LE(RunsOf(long_run).size(), 8) << "a run is kept as a header and one word";
}

TEST(PauseHistoryTest, RunsThatDoNotMakeTheExpectedWordsAreDamaged) {
  const auto words = [](std::initializer_list<uint32_t> list) {
    return QByteArray(reinterpret_cast<const char*>(std::data(list)), static_cast<qsizetype>(list.size() * 4));
  };
  const QByteArray good = RunsOf(words({1, 2, 3, 0, 0, 0, 0, 0}));
  ASSERT_EQ(Words(good, 32).size(), 32);
  const struct {
    const char* name;
    QByteArray runs;
    size_t expected;
  } damaged[] = {
      {"fewer words than expected", good, 36},
      {"more words than expected", good, 28},
      {"a run without its word", words({0x80000004u}), 16},
      {"words as they are, cut short", words({3, 1, 2}), 12},
      {"a run past the end", words({0x80000009u, 0}), 32},
      {"not a whole number of words", good.left(good.size() - 1), 32},
      {"an expected length of no whole words", good, 30},
  };
  for (const auto& c : damaged) {
    EXPECT_THROW(Words(c.runs, c.expected), DamagedHistoryError) << c.name;
  }
}

}  // namespace
}  // namespace quelvo
