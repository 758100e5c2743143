// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPoint>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "lesson/Colour.h"
#include "lesson/StageOperations.h"

namespace quelvo {

// Everything of the stage that a lesson's commands change and the window shows: what Stage::State() gives
// and Stage::Restore() brings back. The pictures, masks and font caches stay with the stage.
struct StageState {
  struct SlotShown {
    QPoint place;
    bool visible = false;
    bool operator==(const SlotShown&) const = default;
  };

  std::optional<QImage> backing;  // absent until the first surface operation
  Colour pen_colour = clBlack;
  int32_t pen_width = 1;
  BrushStyle brush_style = BrushStyle::bsSolid;
  Colour brush_colour = clWhite;
  QPoint position{0, 0};
  std::array<SlotShown, kSlotCount> slot_shown{};
  std::string panel_text;
  int32_t panel_font_size = 8;
};

}  // namespace quelvo
