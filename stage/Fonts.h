// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <cstdint>

// The stage's fonts and the one place where the substitute for the missing face is registered.
namespace quelvo {

inline constexpr char kStageFontFamily[] = "MS Sans Serif";
// Metric-compatible with the Windows sans serif faces, and installed on Debian by fonts-liberation2.
inline constexpr char kStageFontSubstitute[] = "Liberation Sans";
// 8 points at 96 pixels per inch.
inline constexpr int kSurfaceFontPixels = 11;
// The largest panel character or cell height in pixels; any point size beyond is held here.
inline constexpr int kMaxFontPixels = 2000;

// Registers the substitute for "MS Sans Serif" with Qt, once; SurfaceFont and PanelFont call it, and so
// does anything else that makes a font of that face. Needs a QGuiApplication.
void RegisterFontSubstitutes();

// The same face smoothed, for text that the toolkit's own widgets draw straight into the window's buffer:
// on a 16-bit screen that buffer is 16-bit, and Qt garbles one-bit glyphs drawn into it (stray copies,
// broken letters). Text drawn into our own 32-bit images keeps the one-bit faces.
QFont SmoothedFont(QFont font);

// The fonts, with a metric-compatible substitute where "MS Sans Serif" is missing. The surface font is
// 8 points (11 pixels), regular, never antialiased. The panel font is bold at `points` (n * 96 / 72 pixels
// rounded; 0 the default; a negative size sets the cell height), clamped so no size can hang the layout.
QFont SurfaceFont();
QFont PanelFont(int32_t points);

// n * 96 / 72 pixels rounded to the nearest, held to 1..kMaxFontPixels, for any 32-bit n > 0.
int PixelsForPoints(int64_t points);

}  // namespace quelvo
