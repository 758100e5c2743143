// SPDX-License-Identifier: GPL-3.0-or-later
#include "lesson/Interpreter.h"

#include <stdexcept>

namespace quelvo {
namespace {

using enum Command;
using Kind = ParameterKind;

// Plays a script by matching each command word against an ordered table of keywords. A row gives
// the command, its slot and the parameter lines to read; Step finds the rows, Run reads their
// parameters and picks a handler, and the handlers act on the stage or the player. The reader's
// line buffer is shared along the way: a text parameter replaces the word being matched, and the
// scan goes on with that text. Numbers reach a handler in Arguments, text in text_.
constexpr Parameter kLineParameters[] = {{"x1", Kind::Integer},    {"y1", Kind::Integer},
                                         {"x2", Kind::Integer},    {"y2", Kind::Integer},
                                         {"width", Kind::Integer}, {"colour", Kind::ColourValue}};
constexpr Parameter kRectangleParameters[] = {{"x1", Kind::Integer},          {"y1", Kind::Integer},
                                              {"x2", Kind::Integer},          {"y2", Kind::Integer},
                                              {"fill", Kind::Integer},        {"colour", Kind::ColourValue},
                                              {"border width", Kind::Integer}};
constexpr Parameter kPanelParameters[] = {{"size", Kind::Integer}, {"text", Kind::Text}};
constexpr Parameter kTextParameters[] = {
    {"x", Kind::Integer}, {"y", Kind::Integer}, {"colour", Kind::ColourValue}, {"text", Kind::Text}};
constexpr Parameter kPlaceParameters[] = {{"x", Kind::Integer}, {"y", Kind::Integer}};
constexpr std::span<const Parameter> kNone;

// A shown picture reads its x and y; a hidden one, below, reads nothing.
constexpr Keyword Show(std::string_view word, int slot) { return {word, ShowSlot, slot, kPlaceParameters}; }
constexpr Keyword Hide(std::string_view word, int slot) { return {word, HideSlot, slot, kNone}; }

// The order is part of the language: a text parameter that equals a keyword later in this list runs that
// command in the same step, one that equals an earlier keyword runs nothing more.
constexpr Keyword kKeywords[] = {
    {"Line", Line, 0, kLineParameters},
    {"Rectangle", Rectangle, 0, kRectangleParameters},
    {"Pause", Pause, 0, kNone},
    {"Stop", Stop, 0, kNone},
    {"Clear", Clear, 0, kNone},
    {"Memo", Memo, 0, kPanelParameters},
    {"MemoAdd", MemoAdd, 0, kPanelParameters},
    {"Text", Text, 0, kTextParameters},
    // clang-format off
    Show("Im1V", 1),   Hide("Im1N", 1),   Show("Im2V", 2),   Show("Im10V", 10), Show("Im19V", 19),
    Show("Im20V", 20), Show("Im21V", 21), Show("Im22V", 22), Show("Im17V", 17), Show("Im18V", 18),
    Show("Im16V", 16), Show("Im11V", 11), Show("Im14V", 14), Show("Im15V", 15), Show("Im12V", 12),
    Show("Im13V", 13), Show("Im9V", 9),   Show("Im8V", 8),   Hide("Im2N", 2),   Hide("Im12N", 12),
    Hide("Im16N", 16), Hide("Im17N", 17), Hide("Im19N", 19), Hide("Im20N", 20), Hide("Im21N", 21),
    Hide("Im22N", 22), Hide("Im18N", 18), Hide("Im10N", 10), Hide("Im11N", 11), Hide("Im14N", 14),
    Hide("Im15N", 15), Hide("Im13N", 13), Hide("Im3N", 3),   Hide("Im9N", 9),   Hide("Im8N", 8),
    Hide("Im4N", 4),   Hide("Im5N", 5),   Hide("Im6N", 6),   Hide("Im7N", 7),   Show("Im3V", 3),
    Show("Im4V", 4),   Show("Im5V", 5),   Show("Im6V", 6),   Show("Im7V", 7),
    // clang-format on
    {"Autors", Autors, 0, kNone},
};
// A row added or dropped by accident stops the build; a deliberate change must alter this number
// too.
static_assert(std::size(kKeywords) == 53);

// Checked when the table is built: reading a command's parameters never runs past Arguments.
constexpr bool ParameterListsFit() {
  for (const Keyword& keyword : kKeywords) {
    if (keyword.parameters.size() > kMostParameters) return false;
  }
  return true;
}
// Rectangle has the longest list, seven lines, which fills Arguments exactly. A longer one needs
// kMostParameters raised first, or ReadParameters would write past the array.
static_assert(ParameterListsFit());

constexpr Colour kTextBackground = clWhite;

}  // namespace

std::span<const Keyword> Keywords() { return kKeywords; }

// Gives a handler its first N integers as an array to unpack into names. Text lines are not
// counted, so DrawText asks for 3 although its row lists four parameters.
template <size_t N>
std::array<int32_t, N> Interpreter::Arguments::First() const {
  // A handler that takes more integers than its table row reads is a fault of the program.
  if (N > count) throw std::logic_error("A command takes more parameters than its keyword reads");
  std::array<int32_t, N> first;
  for (size_t i = 0; i < N; ++i) first[i] = integers[i];
  return first;
}

void Interpreter::Step() {
  // Cleared before the read, so that a read that throws does not leave the flag from an earlier
  // step.
  lesson_ended_ = false;
  reader_.ReadScriptLine();
  // Tested before any parameter is read: a script that runs out among a command's parameters does
  // not set the flag in this step.
  lesson_ended_ = reader_.Script().PastEnd();
  // Told even when the word matches no row; CommandStarts follows only for a match.
  if (observer_) observer_->CommandWordRead();
  for (const Keyword& keyword : kKeywords) {
    // The buffer is compared afresh for each row, and a match does not end the loop. If Text reads
    // the line "Im1V", the Im1V row further down matches next and reads its own x and y; a text of
    // "Line" runs nothing, as that row has gone by.
    if (reader_.LineBuffer() != keyword.word) continue;
    if (observer_) observer_->CommandStarts(keyword);
    Run(keyword);
  }
}

// Every command reads all its parameters before it acts, so a failed read leaves no effect behind.
void Interpreter::Run(const Keyword& keyword) {
  const Arguments arguments = ReadParameters(keyword.parameters);
  switch (keyword.command) {
    case Line:
      return DrawLine(arguments);
    case Rectangle:
      return DrawRectangle(arguments);
    case Pause:
      return PauseLesson();
    case Stop:
      return StopLesson();
    case Clear:
      return ClearSurface();
    case Memo:
      return SetPanel(arguments);
    case MemoAdd:
      return AddToPanel(arguments);
    case Text:
      return DrawText(arguments);
    case ShowSlot:
      return ShowPicture(keyword.slot, arguments);
    case HideSlot:
      return HidePicture(keyword.slot);
    case Autors:
      return ShowAuthors();
  }
}

Interpreter::Arguments Interpreter::ReadParameters(std::span<const Parameter> parameters) {
  Arguments arguments;
  for (const Parameter& parameter : parameters) {
    if (parameter.kind == ParameterKind::Text) {
      reader_.ReadScriptLine();
      // Keeps its value until another text parameter is read, so a handler may use it only when
      // its own row lists a text.
      text_ = reader_.LineBuffer();
    } else {
      arguments.integers[arguments.count++] = reader_.ReadScriptInteger();
    }
  }
  return arguments;
}

void Interpreter::DrawLine(const Arguments& arguments) {
  const auto [x1, y1, x2, y2, width, colour] = arguments.First<6>();
  stage_.SetPenColor(colour);
  stage_.SetPenWidth(width);
  stage_.MoveTo(x1, y1);
  stage_.LineTo(x2, y2);
}

void Interpreter::DrawRectangle(const Arguments& arguments) {
  const auto [x1, y1, x2, y2, fill, colour, border] = arguments.First<7>();
  // Any other fill code keeps the brush style the surface has.
  if (fill == 1) stage_.SetBrushStyle(BrushStyle::bsSolid);
  // After a fill of 2, a Rectangle with fill 0 is still drawn with the cross, unless a Clear
  // between them made the brush solid.
  if (fill == 2) stage_.SetBrushStyle(BrushStyle::bsCross);
  if (fill == 3) stage_.SetBrushStyle(BrushStyle::bsDiagCross);
  stage_.SetBrushColor(colour);
  // No pen colour is set here: the border takes the one that the last Line or Text left.
  stage_.SetPenWidth(border);
  stage_.Rectangle(x1, y1, x2, y2);
}

void Interpreter::PauseLesson() { player_.StepTimerOff(); }

void Interpreter::StopLesson() {
  player_.StepTimerOff();
  // Pause leaves the button alone; this call is all that sets Stop apart from it.
  player_.DisableNextButton();
}

void Interpreter::ClearSurface() {
  stage_.SetBrushStyle(BrushStyle::bsSolid);
  stage_.SetBrushColor(clWhite);
  // The pen is not reset, so the outline has whatever colour and width earlier commands left;
  // starting at -5 puts its left and top edges at negative coordinates.
  stage_.Rectangle(-5, -5, 500, 500);
}

void Interpreter::SetPanel(const Arguments& arguments) {
  const auto [size] = arguments.First<1>();
  stage_.SetPanelFontSize(size);
  stage_.SetPanelText(text_);
}

void Interpreter::AddToPanel(const Arguments& arguments) {
  const auto [size] = arguments.First<1>();
  // The panel has a single font size, so the text already in it changes size as well.
  stage_.SetPanelFontSize(size);
  // The one copy of the panel's text that joining needs, made at its final size.
  const std::string& panel = stage_.PanelText();
  std::string joined;
  joined.reserve(panel.size() + kMemoAddSeparator.size() + text_.size());
  // The separator goes in even when the panel is empty: adding "abc" then gives a line break
  // followed by "abc".
  joined.append(panel).append(kMemoAddSeparator).append(text_);
  stage_.SetPanelText(std::move(joined));
}

void Interpreter::DrawText(const Arguments& arguments) {
  const auto [x, y, colour] = arguments.First<3>();
  stage_.SetBrushColor(kTextBackground);
  // The text's colour is set through the pen, so it carries over to the borders of later
  // rectangles.
  stage_.SetPenColor(colour);
  stage_.TextOut(x, y, text_);
}

void Interpreter::ShowPicture(int slot, const Arguments& arguments) {
  const auto [x, y] = arguments.First<2>();
  // The picture is placed before it is made visible, so it does not show at its former position
  // first.
  stage_.SetSlotLeft(slot, x);
  stage_.SetSlotTop(slot, y);
  stage_.SetSlotVisible(slot, true);
}

void Interpreter::HidePicture(int slot) { stage_.SetSlotVisible(slot, false); }

void Interpreter::ShowAuthors() { player_.ShowAboutWindow(); }

}  // namespace quelvo
