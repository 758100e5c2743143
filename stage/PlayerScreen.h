// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The screen the player window is made for: it fills it, full screen. Plain C++, for the display-mode switch.
namespace quelvo {

inline constexpr int kPlayerScreenWidth = 800;
inline constexpr int kPlayerScreenHeight = 600;

}  // namespace quelvo
