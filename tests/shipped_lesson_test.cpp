// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lesson/Cp1251.h"
#include "lesson/Errors.h"
#include "lesson/Interpreter.h"
#include "lesson/ScriptReader.h"
#include "pictures/PictureCatalogue.h"
#include "player/WindowLayout.h"
#include "stage/Conversions.h"
#include "stage/PanelLayout.h"
#include "stage/SlotPictures.h"
#include "stage/Stage.h"

// The lesson that ships in Dode/, played from its first line to its "Stop" as a student plays it: the next
// button pressed at every halt. Each test below checks one property of that one playback.
namespace quelvo {
namespace {

const std::filesystem::path kShippedLesson = std::filesystem::path(QUELVO_SOURCE_DIR) / "Dode" / "Dode.tvk";

// More steps than any lesson of ours takes; a script that never halts fails instead of hanging.
constexpr int64_t kMostSteps = 100000;

// The most steps a student waits, between two panel texts or halts, with nothing new to read: 7 s at the
// fastest speed, 21 s at the slowest.
constexpr int kMostSilentSteps = 28;
// The most steps from a press of the next button to the next halt, the halt included: 10 s at the fastest
// speed, 30 s at the slowest.
constexpr int kMostRunSteps = 40;

// The step number ([1], [2] or [3]) that heads each formula picture, by slot, as the catalogue gives it;
// the drawings carry none. Checked against the pictures themselves below.
const std::map<int, int> kStepNumbers = [] {
  std::map<int, int> numbers;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    if (SlotStepNumber(slot) != 0) numbers.emplace(slot, SlotStepNumber(slot));
  }
  return numbers;
}();

bool EndsWithText(Command command) {
  return command == Command::Memo || command == Command::MemoAdd || command == Command::Text;
}

// What the student sees at the end of one step.
struct StepRecord {
  int64_t line = 0;  // of the command word
  std::vector<std::string_view> commands;
  std::optional<std::string> error;
  struct ShownSlot {
    int slot;
    QRect rect;
  };
  std::vector<ShownSlot> visible_slots;
};

struct TextParameter {
  int64_t line;
  std::string_view command;
  std::string text;
};

struct PanelPage {
  int64_t line;  // of the command that left this text
  std::string text;
  int32_t size;
};

// Surface drawing, as the box of pixels it may touch.
struct Drawing {
  int64_t line;
  std::string_view command;
  QRect box;
};

// A label on the surface and what later happened to it.
struct Label {
  int64_t line;
  std::string text;
  QRect box;
  QImage drawn;  // the box's pixels at the end of the step that drew it
};

struct LabelFault {
  int64_t label_line;
  std::string text;
  int64_t line;  // of the step that crossed it, or of the label itself for one drawn on earlier drawing
};

struct Playback {
  std::vector<StepRecord> steps;
  std::vector<TextParameter> texts;
  std::vector<PanelPage> panel_pages;
  std::vector<Drawing> drawings;
  std::set<BrushStyle> rectangle_styles;
  std::set<std::string_view> commands_run;
  std::vector<int64_t> halts_without_new_text;  // lines of a "Pause" or "Stop" after no change of the panel
  // Steps that changed nothing the student sees, by the lines of their command words: empty panel lines
  // (they show once the next line comes), pictures hidden on the first page for a restart (hidden already
  // on a fresh start), and any other.
  std::vector<int64_t> blank_panel_lines;
  std::vector<int64_t> restart_hides;
  std::vector<int64_t> idle_steps;
  // The pictures on screen at each halt.
  std::vector<std::vector<std::pair<int, QPoint>>> halt_slots;
  int longest_run = 0;               // steps from a press of the next button to a halt, the halt included
  int longest_silence = 0;           // steps in a row with no new panel text and no halt
  int64_t longest_silence_ends = 0;  // the line of its last step
  std::vector<LabelFault> crossed_labels;     // labels that a later step drew over
  std::vector<LabelFault> labels_on_drawing;  // labels drawn over earlier drawing
  int64_t next_presses = 0;
  bool timer_on = false;
  bool next_enabled = true;
  std::string after_stop;  // the line after the one that stopped the lesson
  bool past_end_after_stop = false;
};

// The stage, telling the playback what the surface operations touch.
class RecordingStage : public Stage {
 public:
  explicit RecordingStage(std::function<void(std::string_view, QRect)> drew,
                          std::function<void(BrushStyle)> styled)
      : drew_(std::move(drew)), styled_(std::move(styled)) {}

  void SetBrushStyle(BrushStyle style) override {
    styled_(style);
    Stage::SetBrushStyle(style);
  }
  void LineTo(int32_t x, int32_t y) override {
    // A wide pen reaches half its width beyond the segment on every side.
    const int reach = std::max(PenWidth(), 1) / 2;
    const QPoint from = PenPosition();
    const QRect box = QRect(QPoint(std::min(from.x(), x), std::min(from.y(), y)),
                            QPoint(std::max(from.x(), x), std::max(from.y(), y)))
                          .adjusted(-reach, -reach, reach, reach);
    drew_("line", box);
    Stage::LineTo(x, y);
  }
  void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
    const int reach = std::max(PenWidth(), 1) / 2;
    drew_("rectangle", QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)).adjusted(-reach, -reach, reach, reach));
    Stage::Rectangle(x1, y1, x2, y2);
  }
  void TextOut(int32_t x, int32_t y, const std::string& text) override {
    const QFontMetrics metrics(SurfaceFont());
    const QRect box(x, y, metrics.horizontalAdvance(Cp1251ToQString(text)), metrics.height());
    drew_("text", box);
    Stage::TextOut(x, y, text);
    wrote_(text, box);
  }
  void OnText(std::function<void(const std::string&, QRect)> wrote) { wrote_ = std::move(wrote); }

 private:
  std::function<void(std::string_view, QRect)> drew_;
  std::function<void(BrushStyle)> styled_;
  std::function<void(const std::string&, QRect)> wrote_;
};

// What the student sees of the stage: the window as it is composed, the surface, the pictures and the
// panel (the buttons, which no step changes, left out).
QImage ScreenOf(const Stage& stage) {
  QImage screen(kPlayerClientSize, QImage::Format_RGB32);
  QPainter painter(&screen);
  stage.Compose(painter, QRegion(screen.rect()), kCoveringControlRect);
  return screen;
}

std::vector<std::pair<int, QPoint>> ShownSlots(const Stage& stage) {
  std::vector<std::pair<int, QPoint>> shown;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    if (stage.Slot(slot).visible) shown.emplace_back(slot, stage.Slot(slot).place);
  }
  return shown;
}

// Whether every pixel of `box` is of one colour.
bool Plain(const QImage& image, QRect box) {
  box = box.intersected(image.rect());
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left(); x <= box.right(); ++x) {
      if (image.pixel(x, y) != image.pixel(box.topLeft())) return false;
    }
  }
  return true;
}

class LessonPlayer : public PlayerOperations, public InterpreterObserver {
 public:
  LessonPlayer()
      : reader_(kShippedLesson),
        stage_([this](std::string_view kind, QRect box) { Drew(kind, box); },
               [this](BrushStyle style) {
                 if (current_ && current_->command == Command::Rectangle)
                   record_.rectangle_styles.insert(style);
               }),
        interpreter_(reader_, stage_, *this) {
    interpreter_.SetObserver(this);
    stage_.OnText([this](const std::string& text, QRect box) { Wrote(text, box); });
    SlotPictures(stage_).LoadBuiltIn();
  }

  Playback Play() {
    reader_.OpenScript();
    std::string panel_text = stage_.PanelText();
    int32_t panel_size = stage_.PanelFontSize();
    bool panel_changed = false;
    int silence = 0;
    int run = 0;
    QImage screen = ScreenOf(stage_);
    for (int64_t count = 0; count < kMostSteps; ++count) {
      if (!record_.timer_on) {
        if (!record_.next_enabled) break;
        record_.timer_on = true;  // the student presses the next button
        ++record_.next_presses;
      }
      step_ = StepRecord{};
      const std::string panel_before = stage_.PanelText();
      try {
        interpreter_.Step();
      } catch (const LessonError& error) {
        step_.error = error.message();
      }
      EndCommand();
      if (interpreter_.LessonEnded()) break;
      const bool acts_off_stage = std::any_of(
          step_.commands.begin(), step_.commands.end(),
          [](std::string_view word) { return word == "Pause" || word == "Stop" || word == "Autors"; });
      QImage after = ScreenOf(stage_);
      if (!acts_off_stage && after == screen) {
        if (step_.commands == std::vector<std::string_view>{"MemoAdd"} &&
            stage_.PanelText() == panel_before + std::string(kMemoAddSeparator)) {
          record_.blank_panel_lines.push_back(step_.line);
        } else if (record_.halt_slots.empty() && step_.commands.size() == 1 &&
                   step_.commands[0].ends_with('N')) {
          record_.restart_hides.push_back(step_.line);
        } else {
          record_.idle_steps.push_back(step_.line);
        }
      }
      screen = std::move(after);
      CheckLabels();
      for (int slot = 1; slot <= kSlotCount; ++slot) {
        const SlotState& state = stage_.Slot(slot);
        if (state.visible) {
          step_.visible_slots.push_back({slot, state.Rect(SlotTable()[static_cast<size_t>(slot - 1)])});
        }
      }
      if (stage_.PanelText() != panel_text || stage_.PanelFontSize() != panel_size) {
        panel_text = stage_.PanelText();
        panel_size = stage_.PanelFontSize();
        record_.panel_pages.push_back({step_.line, panel_text, panel_size});
        panel_changed = true;
      }
      const bool halted = !record_.timer_on;
      ++run;
      record_.longest_run = std::max(record_.longest_run, run);
      if (halted) {
        run = 0;
        record_.halt_slots.push_back(ShownSlots(stage_));
      }
      const bool spoke = halted || record_.panel_pages.size() > panel_pages_seen_;
      panel_pages_seen_ = record_.panel_pages.size();
      silence = spoke ? 0 : silence + 1;
      if (silence > record_.longest_silence) {
        record_.longest_silence = silence;
        record_.longest_silence_ends = step_.line;
      }
      if (halted && !panel_changed) record_.halts_without_new_text.push_back(step_.line);
      if (halted) panel_changed = false;
      record_.steps.push_back(std::move(step_));
    }
    if (!record_.timer_on && !record_.next_enabled) {
      reader_.ReadScriptLine();
      record_.after_stop = reader_.LineBuffer();
      record_.past_end_after_stop = reader_.Script().PastEnd();
    }
    return std::move(record_);
  }

 private:
  // PlayerOperations
  void StepTimerOff() override { record_.timer_on = false; }
  void DisableNextButton() override { record_.next_enabled = false; }
  void ShowAboutWindow() override {}

  // InterpreterObserver
  void CommandWordRead() override { step_.line = reader_.Script().LinesRead(); }
  void CommandStarts(const Keyword& keyword) override {
    EndCommand();
    if (keyword.command == Command::Clear) labels_.clear();  // a fresh page
    current_ = &keyword;
    step_.commands.push_back(keyword.word);
    record_.commands_run.insert(keyword.word);
  }

  // The command that ran last has read all its lines; a text parameter is its last one.
  void EndCommand() {
    if (current_ && EndsWithText(current_->command) && !step_.error) {
      record_.texts.push_back({step_.line, current_->word, reader_.LineBuffer()});
    }
    current_ = nullptr;
  }

  // A label goes on plain ground: no line, border or hatching under its box.
  void Drew(std::string_view kind, QRect box) {
    // "Clear" paints its white rectangle from (-5, -5) on purpose.
    if (current_ && current_->command != Command::Clear) {
      record_.drawings.push_back({step_.line, kind, box});
    }
    if (kind == "text" && stage_.BackingImage() && !Plain(*stage_.BackingImage(), box)) {
      record_.labels_on_drawing.push_back({step_.line, reader_.LineBuffer(), step_.line});
    }
  }

  void Wrote(const std::string& text, QRect box) { labels_.push_back({step_.line, text, box, QImage()}); }

  // Every label drawn since the last "Clear" keeps the pixels it had at the end of its own step.
  void CheckLabels() {
    if (!stage_.BackingImage()) return;
    const QImage& surface = *stage_.BackingImage();
    for (auto label = labels_.begin(); label != labels_.end();) {
      if (label->drawn.isNull()) {
        label->drawn = surface.copy(label->box);
      } else if (surface.copy(label->box) != label->drawn) {
        record_.crossed_labels.push_back({label->line, label->text, step_.line});
        label = labels_.erase(label);
        continue;
      }
      ++label;
    }
  }

  ScriptReader reader_;
  RecordingStage stage_;
  Interpreter interpreter_;
  Playback record_;
  StepRecord step_;
  const Keyword* current_ = nullptr;
  std::vector<Label> labels_;
  size_t panel_pages_seen_ = 0;
};

class ShippedLessonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::filesystem::exists(kShippedLesson))
      playback_ = std::make_unique<Playback>(LessonPlayer().Play());
  }
  static void TearDownTestSuite() { playback_.reset(); }
  void SetUp() override { ASSERT_NE(playback_, nullptr) << "no lesson at " << kShippedLesson; }
  static const Playback& Lesson() { return *playback_; }

 private:
  static inline std::unique_ptr<Playback> playback_;
};

std::string Describe(QRect rect) {
  std::ostringstream out;
  out << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
  return out.str();
}

TEST_F(ShippedLessonTest, NoStepRaisesAnError) {
  ASSERT_FALSE(Lesson().steps.empty());
  for (const StepRecord& step : Lesson().steps) {
    EXPECT_FALSE(step.error.has_value()) << "line " << step.line << ": " << step.error.value_or("");
  }
}

TEST_F(ShippedLessonTest, EndsStoppedAtItsLastLine) {
  EXPECT_FALSE(Lesson().timer_on);
  EXPECT_FALSE(Lesson().next_enabled) << "the lesson ran out of lines without a \"Stop\"";
  ASSERT_FALSE(Lesson().steps.empty());
  EXPECT_EQ(Lesson().steps.back().commands, std::vector<std::string_view>{"Stop"});
  EXPECT_TRUE(Lesson().past_end_after_stop) << "after \"Stop\" comes " << Lesson().after_stop;
  EXPECT_TRUE(Lesson().after_stop.empty());
}

TEST_F(ShippedLessonTest, EveryCommandWordIsUsed) {
  for (const Keyword& keyword : Keywords()) {
    EXPECT_TRUE(Lesson().commands_run.contains(keyword.word)) << keyword.word << " never runs";
  }
  EXPECT_EQ(Lesson().rectangle_styles,
            (std::set<BrushStyle>{BrushStyle::bsSolid, BrushStyle::bsCross, BrushStyle::bsDiagCross}));
}

// A text equal to a later command word would run that command too; one equal to an earlier word would
// not, but reads as a slip all the same.
TEST_F(ShippedLessonTest, NoTextIsACommandWord) {
  ASSERT_FALSE(Lesson().texts.empty());
  for (const TextParameter& text : Lesson().texts) {
    for (const Keyword& keyword : Keywords()) {
      EXPECT_NE(text.text, keyword.word) << text.command << " at line " << text.line;
    }
  }
  for (const StepRecord& step : Lesson().steps) {
    EXPECT_LE(step.commands.size(), 1u)
        << "line " << step.line << " runs " << step.commands.size() << " commands in one step";
  }
}

TEST_F(ShippedLessonTest, EverySlotIsShownAtSomeStep) {
  std::set<int> shown;
  for (const StepRecord& step : Lesson().steps) {
    for (const StepRecord::ShownSlot& slot : step.visible_slots) shown.insert(slot.slot);
  }
  for (int slot = 1; slot <= kSlotCount; ++slot) EXPECT_TRUE(shown.contains(slot)) << "slot " << slot;
}

// A picture under the text panel or the speed control is hidden by it; one over a button or the label
// hides it and takes the button's clicks.
TEST_F(ShippedLessonTest, ShownSlotsKeepClearOfThePanelAndTheControls) {
  std::vector<ControlPlace> keep_clear(kPlayerControls.begin(), kPlayerControls.end());
  keep_clear.push_back({"Memo1", kPanelRect});
  const QRect client(QPoint(0, 0), kPlayerClientSize);
  for (const StepRecord& step : Lesson().steps) {
    for (const StepRecord::ShownSlot& shown : step.visible_slots) {
      EXPECT_TRUE(client.contains(shown.rect)) << "slot " << shown.slot << " at " << Describe(shown.rect)
                                               << " leaves the window, line " << step.line;
      for (const ControlPlace& control : keep_clear) {
        EXPECT_FALSE(shown.rect.intersects(control.rect))
            << "slot " << shown.slot << " at " << Describe(shown.rect) << " overlaps " << control.name
            << ", line " << step.line;
      }
    }
  }
}

// Lines below the panel's bottom edge are never seen: the panel has no scroll bars.
TEST_F(ShippedLessonTest, EveryPanelTextFitsThePanel) {
  ASSERT_FALSE(Lesson().panel_pages.empty());
  constexpr int kUnbounded = 1 << 20;
  for (const PanelPage& page : Lesson().panel_pages) {
    const PanelLayout layout(Cp1251ToQString(page.text), PanelFont(page.size),
                             QSize(kPanelRect.width(), kUnbounded));
    ASSERT_FALSE(layout.Lines().empty()) << "line " << page.line;
    EXPECT_LE(layout.Lines().back().rect.bottom(), kPanelRect.height())
        << "the panel text left by line " << page.line << " takes " << layout.Lines().size()
        << " lines and ends below the panel:\n"
        << Cp1251ToQString(page.text).toStdString();
  }
}

// The panel breaks a word that is wider than itself between any two characters, and it breaks after a
// minus even before a no-break space; every line of a lesson's text should end at a blank.
TEST_F(ShippedLessonTest, NoPanelLineBreaksAWord) {
  constexpr int kUnbounded = 1 << 20;
  for (const PanelPage& page : Lesson().panel_pages) {
    for (const QString& paragraph : Cp1251ToQString(page.text).split(QStringLiteral("\r\n"))) {
      const PanelLayout layout(paragraph, PanelFont(page.size), QSize(kPanelRect.width(), kUnbounded));
      const std::vector<PanelLayout::Line>& lines = layout.Lines();
      for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].text.endsWith(u' '))
            << "line " << page.line << " breaks after \"" << lines[i].text.toStdString() << "\"";
      }
    }
  }
}

TEST_F(ShippedLessonTest, SurfaceDrawingStaysOnTheSurface) {
  ASSERT_FALSE(Lesson().drawings.empty());
  // The panel covers the surface's last column.
  const QRect visible = kSurfaceRect.intersected(QRect(0, 0, kPanelRect.left(), kSurfaceRect.height()));
  for (const Drawing& drawing : Lesson().drawings) {
    EXPECT_TRUE(visible.contains(drawing.box))
        << drawing.command << " at " << Describe(drawing.box) << ", line " << drawing.line;
  }
}

// Every halt gives the student something new to read.
TEST_F(ShippedLessonTest, EveryHaltFollowsNewPanelText) {
  EXPECT_GE(Lesson().next_presses, 2);
  EXPECT_TRUE(Lesson().halts_without_new_text.empty())
      << "the halt at line " << Lesson().halts_without_new_text.front() << " comes after no new text";
}

// A step that changes nothing on screen (hiding a picture that is not shown or that another covers, say)
// is a tick in which the next button seems dead. Halting and opening the about window are changes of their
// own. Two kinds are needed: an empty panel line before a paragraph, and on the first page, while the
// student reads the plan, the hiding of every picture the lesson shows, for a restart.
TEST_F(ShippedLessonTest, EveryStepChangesWhatTheStudentSees) {
  ASSERT_FALSE(Lesson().steps.empty());
  for (const int64_t line : Lesson().idle_steps)
    ADD_FAILURE() << "the step at line " << line << " changes nothing on screen";
  EXPECT_FALSE(Lesson().blank_panel_lines.empty());
  std::set<int> shown_anywhere;
  for (const auto& at_halt : Lesson().halt_slots) {
    for (const auto& [slot, place] : at_halt) shown_anywhere.insert(slot);
  }
  EXPECT_EQ(Lesson().restart_hides.size(), shown_anywhere.size());
}

TEST_F(ShippedLessonTest, NoLongStretchWithNothingNewToRead) {
  EXPECT_GT(Lesson().longest_silence, 0);
  EXPECT_LE(Lesson().longest_silence, kMostSilentSteps)
      << Lesson().longest_silence << " steps without a new panel text or a halt, up to line "
      << Lesson().longest_silence_ends;
  EXPECT_LE(Lesson().longest_run, kMostRunSteps) << "steps from the next button to a halt";
}

// The restart button reopens the script and clears nothing: pressed at any halt, the lesson must come to
// its first halt with the first page's pictures alone on screen.
TEST_F(ShippedLessonTest, ARestartAtAnyHaltComesToACleanFirstPage) {
  ASSERT_GT(Lesson().halt_slots.size(), 1u);
  const auto first_page = Lesson().halt_slots.front();
  for (size_t halt = 0; halt < Lesson().halt_slots.size(); ++halt) {
    Stage stage;
    for (const auto& [slot, place] : Lesson().halt_slots[halt]) {
      stage.SetSlotLeft(slot, place.x());
      stage.SetSlotTop(slot, place.y());
      stage.SetSlotVisible(slot, true);
    }
    ScriptReader reader(kShippedLesson);
    reader.OpenScript();
    struct : PlayerOperations {
      bool halted = false;
      void StepTimerOff() override { halted = true; }
      void DisableNextButton() override {}
      void ShowAboutWindow() override {}
    } player;
    Interpreter interpreter(reader, stage, player);
    for (int64_t step = 0; step < kMostSteps && !player.halted && !interpreter.LessonEnded(); ++step)
      interpreter.Step();
    EXPECT_EQ(ShownSlots(stage), first_page) << "after a restart at halt " << halt + 1;
  }
}

// The catalogue's step numbers are what the pictures show: the same number is the same bitmap in its
// 14 x 13 box, different numbers differ, and 16 pictures carry one.
TEST(ShippedLessonPictures, StepNumbersAreThoseThePicturesShow) {
  std::map<int, std::vector<bool>> bitmaps;  // by step number
  EXPECT_EQ(kStepNumbers.size(), 16u);
  for (const auto& [slot, number] : kStepNumbers) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    const Picture& picture = DecodeSlotPicture(slot);
    const QPoint corner = slot == 4 ? QPoint(8, 7) : slot == 5 ? QPoint(7, 6) : QPoint(5, 5);
    const uint32_t paper = PixelAt(picture, 0, picture.height - 1);  // white, see-through in a slot
    std::vector<bool> bitmap;
    for (int y = corner.y(); y < corner.y() + 13; ++y) {
      for (int x = corner.x(); x < corner.x() + 14; ++x) bitmap.push_back(PixelAt(picture, x, y) != paper);
    }
    ASSERT_GT(std::count(bitmap.begin(), bitmap.end(), true), 20) << "no step number at its place";
    const auto [known, added] = bitmaps.emplace(number, bitmap);
    EXPECT_EQ(known->second, bitmap) << "slot " << slot << " is not headed [" << number << "]";
  }
  EXPECT_EQ(bitmaps.size(), 3u);
  for (const auto& [number, bitmap] : bitmaps) {
    for (const auto& [other, other_bitmap] : bitmaps) {
      if (other != number) {
        EXPECT_NE(bitmap, other_bitmap) << "[" << number << "] looks like [" << other << "]";
      }
    }
  }
}

// Two pictures headed by the same step number at once leave the student guessing which [1] the panel means.
TEST_F(ShippedLessonTest, NoTwoShownPicturesShareAStepNumber) {
  std::set<std::pair<int, int>> reported;  // each pair of slots once, at the first step that shows both
  for (const StepRecord& step : Lesson().steps) {
    std::map<int, int> shown;  // step number: slot
    for (const StepRecord::ShownSlot& slot : step.visible_slots) {
      const auto number = kStepNumbers.find(slot.slot);
      if (number == kStepNumbers.end()) continue;
      const auto [other, added] = shown.emplace(number->second, slot.slot);
      if (!added && reported.emplace(other->second, slot.slot).second) {
        ADD_FAILURE() << "slots " << other->second << " and " << slot.slot << " both show [" << number->second
                      << "] after line " << step.line;
      }
    }
  }
}

// A label is drawn on plain ground, after whatever would run through it, and nothing drawn later crosses it.
TEST_F(ShippedLessonTest, LabelsStandClearOfTheDrawing) {
  ASSERT_FALSE(Lesson().drawings.empty());
  for (const LabelFault& fault : Lesson().labels_on_drawing) {
    ADD_FAILURE() << "the label \"" << Cp1251ToQString(fault.text).toStdString() << "\" at line "
                  << fault.label_line << " is drawn over earlier drawing";
  }
  for (const LabelFault& fault : Lesson().crossed_labels) {
    ADD_FAILURE() << "the label \"" << Cp1251ToQString(fault.text).toStdString() << "\" at line "
                  << fault.label_line << " is drawn over by the step at line " << fault.line;
  }
}

}  // namespace
}  // namespace quelvo
