// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <array>
#include <string_view>

#include "stage/StageAreas.h"

// Header only: the checker and the handout, which link no widgets, use these places too.
namespace quelvo {

struct ControlPlace {
  std::string_view name;
  QRect rect;
};

// Where the player's controls lie in the window, at 96 dpi, in client pixels (player/places.txt).
inline constexpr ControlPlace kControlPlaces[] = {
#include "player/ControlPlaces.inc"
};

inline constexpr ControlPlace kSpeedButton2 = RowNamed(kControlPlaces, "SpeedButton2");
inline constexpr ControlPlace kSpeedButton3 = RowNamed(kControlPlaces, "SpeedButton3");
inline constexpr ControlPlace kSpeedButton4 = RowNamed(kControlPlaces, "SpeedButton4");
inline constexpr ControlPlace kSpeedButton5 = RowNamed(kControlPlaces, "SpeedButton5");
inline constexpr ControlPlace kLabel1 = RowNamed(kControlPlaces, "Label1");
inline constexpr ControlPlace kTrackBar1 = RowNamed(kControlPlaces, "TrackBar1");

// What a picture slot must keep clear of: the buttons and the label it would cover (a slot over a button
// takes the button's clicks) and the speed control, which would cover the slot.
inline constexpr std::array<ControlPlace, 6> kPlayerControls{kSpeedButton2, kSpeedButton3, kSpeedButton4,
                                                             kSpeedButton5, kLabel1,       kTrackBar1};

// The control that is a window of its own and covers the pictures under it: composed as the window's face,
// with the speed control painting itself over that.
inline constexpr QRect kCoveringControlRect = kTrackBar1.rect;

// The speed control's range. The step interval is kStepIntervalBase minus its position, in milliseconds:
// right is faster.
inline constexpr int kTrackBarMin = 250;
inline constexpr int kTrackBarMax = 750;
inline constexpr int kStepIntervalBase = 1000;
constexpr int StepIntervalMs(int position) { return kStepIntervalBase - position; }

}  // namespace quelvo
