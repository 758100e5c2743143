// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>

class QPalette;

namespace quelvo {

// The contrast ratio of two colours as the accessibility guidelines reckon it: 1 (the same) to 21 (black on
// white).
double ContrastRatio(QColor a, QColor b);

// Whether the student wants high contrast: QUELVO_CONTRAST=high or =normal decides; otherwise a palette
// whose window text is as far from its window colour as colours go (black on white, white on black: at
// least 20:1; Qt's own Fusion palette, black on #efefef, is 18.3:1) is a high-contrast theme's.
bool HighContrastWanted(const QPalette& palette);

// `text` when it reads at 7:1 or better on `background`, else black or white, whichever reads better.
QColor ReadableText(QColor text, QColor background);

}  // namespace quelvo
