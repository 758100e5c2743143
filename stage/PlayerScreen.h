// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

// The screen the player window is made for: it fills it, full screen. Plain C++, for the display-mode switch.
namespace quelvo {

// A named rectangle of an area table, in client pixels.
struct AreaRow {
  struct Box {
    int left, top, width, height;
  };
  std::string_view name;
  Box box;
};

// The stage's areas, from stage/areas.txt.
inline constexpr AreaRow kStageAreas[] = {
#include "stage/StageAreas.inc"
};

// The row of a table named `name`; a name the table lacks does not compile.
template <typename Row, std::size_t N>
consteval Row RowNamed(const Row (&table)[N], std::string_view name) {
  for (const Row& row : table) {
    if (row.name == name) return row;
  }
  throw "no row of that name";
}

inline constexpr int kPlayerScreenWidth = RowNamed(kStageAreas, "window").box.width;
inline constexpr int kPlayerScreenHeight = RowNamed(kStageAreas, "window").box.height;

}  // namespace quelvo
