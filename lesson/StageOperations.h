// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "lesson/Colour.h"

namespace quelvo {

enum class BrushStyle { bsSolid, bsCross, bsDiagCross };

constexpr int kSlotCount = 22;

// The index 0..21 of picture slot 1..22. Slot numbers come from the program's own keyword table, never from
// a script's text, so any other number is a fault of the program: std::out_of_range, wherever a slot is
// named.
inline size_t SlotIndex(int slot) {
  if (slot < 1 || slot > kSlotCount)
    throw std::out_of_range("There is no picture slot " + std::to_string(slot));
  return static_cast<size_t>(slot - 1);
}

// What a lesson step may do to the stage: the drawing surface, the picture slots (1 to 22) and the text
// panel. An operation may raise a LessonError when a graphics resource cannot be had.
class StageOperations {
 public:
  virtual ~StageOperations() = default;

  virtual void SetPenColor(Colour colour) = 0;
  virtual void SetPenWidth(int32_t width) = 0;
  virtual void SetBrushStyle(BrushStyle style) = 0;
  virtual void SetBrushColor(Colour colour) = 0;
  virtual void MoveTo(int32_t x, int32_t y) = 0;
  virtual void LineTo(int32_t x, int32_t y) = 0;
  virtual void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
  // `text` is Windows-1251 bytes.
  virtual void TextOut(int32_t x, int32_t y, const std::string& text) = 0;

  virtual void SetSlotLeft(int slot, int32_t x) = 0;
  virtual void SetSlotTop(int slot, int32_t y) = 0;
  virtual void SetSlotVisible(int slot, bool visible) = 0;

  virtual void SetPanelFontSize(int32_t points) = 0;
  virtual const std::string& PanelText() const = 0;
  virtual void SetPanelText(std::string text) = 0;
};

}  // namespace quelvo
