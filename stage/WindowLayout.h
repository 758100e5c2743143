// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QSize>
#include <array>
#include <string_view>

#include "stage/PlayerScreen.h"

namespace quelvo {

// Where the stage and the player's controls lie in the player window, at 96 dpi, in client pixels. The
// window is made for a full-screen 800 x 600 display: the exit button reaches below the design height.
inline constexpr QSize kPlayerClientSize{kPlayerScreenWidth, kPlayerScreenHeight};

inline constexpr QRect kSurfaceRect{0, 0, 393, 465};
inline constexpr QRect kPanelRect{392, 0, 409, 465};
// The part of the surface that shows: the text panel covers the columns from its left edge on.
inline constexpr QRect kVisibleSurfaceRect{0, 0, kPanelRect.left() - kSurfaceRect.left(),
                                           kSurfaceRect.height()};

struct ControlPlace {
  std::string_view name;
  QRect rect;
};

inline constexpr ControlPlace kSpeedButton2{"SpeedButton2", QRect(680, 472, 113, 25)};
inline constexpr ControlPlace kSpeedButton3{"SpeedButton3", QRect(680, 504, 113, 25)};
inline constexpr ControlPlace kSpeedButton4{"SpeedButton4", QRect(680, 536, 111, 25)};
inline constexpr ControlPlace kSpeedButton5{"SpeedButton5", QRect(680, 568, 113, 25)};
inline constexpr ControlPlace kLabel1{"Label1", QRect(528, 528, 106, 13)};
inline constexpr ControlPlace kTrackBar1{"TrackBar1", QRect(520, 544, 150, 45)};

// What a picture slot must keep clear of: the buttons and the label it would cover (a slot over a button
// takes the button's clicks) and the speed control, which would cover the slot.
inline constexpr std::array<ControlPlace, 6> kPlayerControls{kSpeedButton2, kSpeedButton3, kSpeedButton4,
                                                             kSpeedButton5, kLabel1,       kTrackBar1};

// The speed control's range. The step interval is kStepIntervalBase minus its position, in milliseconds:
// right is faster.
inline constexpr int kTrackBarMin = 250;
inline constexpr int kTrackBarMax = 750;
inline constexpr int kStepIntervalBase = 1000;
constexpr int StepIntervalMs(int position) { return kStepIntervalBase - position; }

}  // namespace quelvo
