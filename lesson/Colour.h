// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace quelvo {

// A script colour: 0x00BBGGRR when non-negative; a negative value names a system colour by its low byte.
using Colour = int32_t;

constexpr Colour clBlack = 0x000000;
constexpr Colour clWhite = 0xFFFFFF;

// System colours, by their index in the system colour table, as a script writes them.
enum class SystemColour : uint8_t { Window = 5, WindowText = 8, BtnFace = 15, GrayText = 17 };

constexpr Colour SystemColourValue(SystemColour index) {
  return static_cast<Colour>(0x80000000u | static_cast<uint32_t>(index));
}

constexpr Colour clWindow = SystemColourValue(SystemColour::Window);
constexpr Colour clWindowText = SystemColourValue(SystemColour::WindowText);
constexpr Colour clBtnFace = SystemColourValue(SystemColour::BtnFace);
constexpr Colour clGrayText = SystemColourValue(SystemColour::GrayText);

}  // namespace quelvo
