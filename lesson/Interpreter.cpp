#include "lesson/Interpreter.h"

#include <array>

namespace quelvo {
namespace {

using enum Command;

// The order is part of the language: a text parameter that equals a keyword later in this list runs that
// command in the same step, one that equals an earlier keyword runs nothing more.
constexpr std::array<Keyword, 53> kKeywords{{
    {"Line", Line, 0},       {"Rectangle", Rectangle, 0}, {"Pause", Pause, 0},     {"Stop", Stop, 0},
    {"Clear", Clear, 0},     {"Memo", Memo, 0},           {"MemoAdd", MemoAdd, 0}, {"Text", Text, 0},
    {"Im1V", ShowSlot, 1},   {"Im1N", HideSlot, 1},       {"Im2V", ShowSlot, 2},   {"Im10V", ShowSlot, 10},
    {"Im19V", ShowSlot, 19}, {"Im20V", ShowSlot, 20},     {"Im21V", ShowSlot, 21}, {"Im22V", ShowSlot, 22},
    {"Im17V", ShowSlot, 17}, {"Im18V", ShowSlot, 18},     {"Im16V", ShowSlot, 16}, {"Im11V", ShowSlot, 11},
    {"Im14V", ShowSlot, 14}, {"Im15V", ShowSlot, 15},     {"Im12V", ShowSlot, 12}, {"Im13V", ShowSlot, 13},
    {"Im9V", ShowSlot, 9},   {"Im8V", ShowSlot, 8},       {"Im2N", HideSlot, 2},   {"Im12N", HideSlot, 12},
    {"Im16N", HideSlot, 16}, {"Im17N", HideSlot, 17},     {"Im19N", HideSlot, 19}, {"Im20N", HideSlot, 20},
    {"Im21N", HideSlot, 21}, {"Im22N", HideSlot, 22},     {"Im18N", HideSlot, 18}, {"Im10N", HideSlot, 10},
    {"Im11N", HideSlot, 11}, {"Im14N", HideSlot, 14},     {"Im15N", HideSlot, 15}, {"Im13N", HideSlot, 13},
    {"Im3N", HideSlot, 3},   {"Im9N", HideSlot, 9},       {"Im8N", HideSlot, 8},   {"Im4N", HideSlot, 4},
    {"Im5N", HideSlot, 5},   {"Im6N", HideSlot, 6},       {"Im7N", HideSlot, 7},   {"Im3V", ShowSlot, 3},
    {"Im4V", ShowSlot, 4},   {"Im5V", ShowSlot, 5},       {"Im6V", ShowSlot, 6},   {"Im7V", ShowSlot, 7},
    {"Autors", Autors, 0},
}};

constexpr Colour kTextBackground = clWhite;

}  // namespace

std::span<const Keyword> Keywords() { return kKeywords; }

void Interpreter::Step() {
  lesson_ended_ = false;
  reader_.ReadScriptLine();
  lesson_ended_ = reader_.Script().PastEnd();
  if (observer_) observer_->CommandWordRead();
  for (const Keyword& keyword : kKeywords) {
    if (reader_.LineBuffer() != keyword.word) continue;
    if (observer_) observer_->CommandStarts(keyword);
    Run(keyword);
  }
}

// Every command reads all its parameters before it acts, so a failed read leaves no effect behind.
void Interpreter::Run(const Keyword& keyword) {
  switch (keyword.command) {
    case Line: {
      const int32_t x1 = reader_.ReadScriptInteger();
      const int32_t y1 = reader_.ReadScriptInteger();
      const int32_t x2 = reader_.ReadScriptInteger();
      const int32_t y2 = reader_.ReadScriptInteger();
      const int32_t width = reader_.ReadScriptInteger();
      const Colour colour = reader_.ReadScriptInteger();
      stage_.SetPenColor(colour);
      stage_.SetPenWidth(width);
      stage_.MoveTo(x1, y1);
      stage_.LineTo(x2, y2);
      break;
    }
    case Rectangle: {
      const int32_t x1 = reader_.ReadScriptInteger();
      const int32_t y1 = reader_.ReadScriptInteger();
      const int32_t x2 = reader_.ReadScriptInteger();
      const int32_t y2 = reader_.ReadScriptInteger();
      const int32_t fill = reader_.ReadScriptInteger();
      const Colour colour = reader_.ReadScriptInteger();
      const int32_t border = reader_.ReadScriptInteger();
      if (fill == 1) stage_.SetBrushStyle(BrushStyle::bsSolid);
      if (fill == 2) stage_.SetBrushStyle(BrushStyle::bsCross);
      if (fill == 3) stage_.SetBrushStyle(BrushStyle::bsDiagCross);
      stage_.SetBrushColor(colour);
      stage_.SetPenWidth(border);
      stage_.Rectangle(x1, y1, x2, y2);
      break;
    }
    case Pause:
      player_.StepTimerOff();
      break;
    case Stop:
      player_.StepTimerOff();
      player_.DisableNextButton();
      break;
    case Clear:
      stage_.SetBrushStyle(BrushStyle::bsSolid);
      stage_.SetBrushColor(clWhite);
      stage_.Rectangle(-5, -5, 500, 500);
      break;
    case Memo:
    case MemoAdd: {
      const int32_t size = reader_.ReadScriptInteger();
      reader_.ReadScriptLine();
      text_ = reader_.LineBuffer();
      stage_.SetPanelFontSize(size);
      if (keyword.command == Memo) {
        stage_.SetPanelText(text_);
      } else {
        // The one copy of the panel's text that joining needs, made at its final size.
        const std::string& panel = stage_.PanelText();
        std::string joined;
        joined.reserve(panel.size() + kMemoAddSeparator.size() + text_.size());
        joined.append(panel).append(kMemoAddSeparator).append(text_);
        stage_.SetPanelText(std::move(joined));
      }
      break;
    }
    case Text: {
      const int32_t x = reader_.ReadScriptInteger();
      const int32_t y = reader_.ReadScriptInteger();
      const Colour colour = reader_.ReadScriptInteger();
      reader_.ReadScriptLine();
      text_ = reader_.LineBuffer();
      stage_.SetBrushColor(kTextBackground);
      stage_.SetPenColor(colour);
      stage_.TextOut(x, y, text_);
      break;
    }
    case ShowSlot: {
      const int32_t x = reader_.ReadScriptInteger();
      const int32_t y = reader_.ReadScriptInteger();
      stage_.SetSlotLeft(keyword.slot, x);
      stage_.SetSlotTop(keyword.slot, y);
      stage_.SetSlotVisible(keyword.slot, true);
      break;
    }
    case HideSlot:
      stage_.SetSlotVisible(keyword.slot, false);
      break;
    case Autors:
      player_.ShowAboutWindow();
      break;
  }
}

}  // namespace quelvo
