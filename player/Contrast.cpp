// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/Contrast.h"

#include <QPalette>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace quelvo {
namespace {

// Each colour is reduced to a luminance from 0 to 1, a weighted sum of its linearised channels,
// and two colours are compared by the ratio of these. Both the high-contrast decision and the
// choice of text colour test that ratio against a threshold of their own.
double RelativeLuminance(QColor colour) {
  const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
         0.0722 * channel(colour.blueF());
}

constexpr double kHighContrastPalette = 20.0;
constexpr double kEnhancedContrast = 7.0;

}  // namespace

double ContrastRatio(QColor a, QColor b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  // The lighter colour goes on top, so argument order does not matter; white and black give 1.05 /
  // 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool HighContrastWanted(const QPalette& palette) {
  const QByteArray asked = qgetenv("QUELVO_CONTRAST");
  if (asked == "high") return true;
  if (asked == "normal") return false;
  // Reached when the variable is unset or holds anything but the two exact words.
  return ContrastRatio(palette.color(QPalette::Active, QPalette::WindowText),
                       palette.color(QPalette::Active, QPalette::Window)) >= kHighContrastPalette;
}

QColor ReadableText(QColor text, QColor background) {
  if (ContrastRatio(text, background) >= kEnhancedContrast) return text;
  const QColor black(Qt::black), white(Qt::white);
  // A tie goes to black.
  return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
}

}  // namespace quelvo
