// SPDX-License-Identifier: GPL-3.0-or-later
#include "stage/Fonts.h"

#include <QFontMetrics>
#include <algorithm>
#include <mutex>

namespace quelvo {
namespace {

// Both faces are drawn as the bitmap face they stand for would be: no antialiasing, no glyphs borrowed from
// other fonts, and hinting chosen here rather than by the desktop's settings, so that the same text gives
// the same pixels on every machine with the same font files.
QFont StageFont(int pixels, bool bold) {
  RegisterFontSubstitutes();
  QFont font(QString::fromLatin1(kStageFontFamily));
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setItalic(false);
  font.setStyleStrategy(static_cast<QFont::StyleStrategy>(QFont::NoAntialias | QFont::NoFontMerging));
  font.setHintingPreference(QFont::PreferFullHinting);
  font.setKerning(false);
  return font;
}

int CellHeight(int pixels, bool bold) { return QFontMetrics(StageFont(pixels, bold)).height(); }

// The largest character height whose cell is at most `cell` pixels high (at least 1).
int PixelsForCell(int cell) {
  constexpr int kProbe = 1000;
  const int probe_cell = std::max(1, CellHeight(kProbe, true));
  int pixels = std::clamp(static_cast<int>(int64_t{cell} * kProbe / probe_cell), 1, kMaxFontPixels);
  // Hinting makes cells grow in uneven steps; a few probes either way settle it.
  for (int i = 0; i < 8 && pixels > 1 && CellHeight(pixels, true) > cell; ++i) --pixels;
  for (int i = 0; i < 8 && pixels < kMaxFontPixels && CellHeight(pixels + 1, true) <= cell; ++i) ++pixels;
  return pixels;
}

}  // namespace

void RegisterFontSubstitutes() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    QFont::insertSubstitution(QString::fromLatin1(kStageFontFamily),
                              QString::fromLatin1(kStageFontSubstitute));
  });
}

int PixelsForPoints(int64_t points) {
  const int64_t pixels = (points * 96 + 36) / 72;
  return static_cast<int>(std::clamp<int64_t>(pixels, 1, kMaxFontPixels));
}

QFont SmoothedFont(QFont font) {
  font.setStyleStrategy(QFont::NoFontMerging);
  return font;
}

QFont SurfaceFont() { return StageFont(kSurfaceFontPixels, false); }

QFont PanelFont(int32_t points) {
  if (points > 0) return StageFont(PixelsForPoints(points), true);
  // The face's own default: its 8 point size, as the bitmap face answers a request for height 0.
  if (points == 0) return StageFont(kSurfaceFontPixels, true);
  return StageFont(PixelsForCell(PixelsForPoints(-int64_t{points})), true);
}

}  // namespace quelvo
