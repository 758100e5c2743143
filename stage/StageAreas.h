// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QSize>

#include "stage/PlayerScreen.h"

namespace quelvo {

constexpr QRect RectOf(AreaRow::Box box) { return QRect(box.left, box.top, box.width, box.height); }

// Where the stage lies in the player window, at 96 dpi, in client pixels (stage/areas.txt).
inline constexpr QSize kPlayerClientSize{kPlayerScreenWidth, kPlayerScreenHeight};

inline constexpr QRect kSurfaceRect = RectOf(RowNamed(kStageAreas, "surface").box);
inline constexpr QRect kPanelRect = RectOf(RowNamed(kStageAreas, "panel").box);
// The part of the surface that shows: the text panel covers the columns from its left edge on.
inline constexpr QRect kVisibleSurfaceRect{0, 0, kPanelRect.left() - kSurfaceRect.left(),
                                           kSurfaceRect.height()};

}  // namespace quelvo
