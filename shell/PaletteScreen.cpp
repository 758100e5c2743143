// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/PaletteScreen.h"

#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

// After Qt's headers: Xlib's macros (None, Bool, Status) clash with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "shell/QtDisplay.h"

namespace quelvo {
namespace {

// A colour the screen shows, and the pixel value that shows it.
struct ScreenColour {
  unsigned long pixel;
  QRgb colour;
};

// Of a colour map's cells, what the program may take: the rest stays for the other programs on the screen.
constexpr int kShareOfFreeCells = 4;  // three quarters
// A colour of the picture gets a cell of its own when at least this many pixels have it.
constexpr int kCommonColourPixels = 16;

bool Dynamic(const Visual* visual) {
  return visual->c_class == PseudoColor || visual->c_class == GrayScale || visual->c_class == DirectColor;
}

// The colours of a map with `entries` free cells to ask for, most wanted first: the look's own commonest
// colours, then an even colour cube that every other colour finds a near one in.
std::vector<QRgb> WantedColours(const QImage& look, int entries) {
  const int budget = std::max(2, entries - entries / kShareOfFreeCells);
  int levels = 2;
  while ((levels + 1) * (levels + 1) * (levels + 1) <= budget / 2) ++levels;
  const int cube = levels * levels * levels;

  QHash<QRgb, int> counts;
  for (int y = 0; y < look.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(look.constScanLine(y));
    for (int x = 0; x < look.width(); ++x) ++counts[row[x] | 0xFF000000u];
  }
  std::vector<std::pair<int, QRgb>> common;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() >= kCommonColourPixels) common.emplace_back(it.value(), it.key());
  }
  std::sort(common.begin(), common.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  common.resize(std::min(common.size(), static_cast<size_t>(std::max(0, budget - cube))));

  std::vector<QRgb> wanted;
  for (const auto& [count, colour] : common) wanted.push_back(colour);
  for (int r = 0; r < levels; ++r) {
    for (int g = 0; g < levels; ++g) {
      for (int b = 0; b < levels; ++b) {
        const auto level = [levels](int i) { return i * 255 / (levels - 1); };
        wanted.push_back(qRgb(level(r), level(g), level(b)));
      }
    }
  }
  return wanted;
}

QRgb ColourOf(const XColor& colour) { return qRgb(colour.red >> 8, colour.green >> 8, colour.blue >> 8); }

// What the screen can show: on a visual with a fixed colour map all of it; on one whose map programs fill,
// shared cells for the colours wanted, as many as the map still has room for.
std::vector<ScreenColour> ScreenColours(Display* display, const XWindowAttributes& window,
                                        const QImage& look) {
  std::vector<ScreenColour> colours;
  const Visual* visual = window.visual;
  if (Dynamic(visual)) {
    for (QRgb wanted : WantedColours(look, visual->map_entries)) {
      XColor colour{};
      colour.red = static_cast<unsigned short>(qRed(wanted) * 257);
      colour.green = static_cast<unsigned short>(qGreen(wanted) * 257);
      colour.blue = static_cast<unsigned short>(qBlue(wanted) * 257);
      colour.flags = DoRed | DoGreen | DoBlue;
      if (!XAllocColor(display, window.colormap, &colour)) break;  // the map is full
      colours.push_back({colour.pixel, ColourOf(colour)});
    }
  } else {
    const unsigned long planes = visual->red_mask | visual->green_mask | visual->blue_mask;
    std::vector<XColor> all;
    for (unsigned long pixel = 0; pixel < (1ul << window.depth); ++pixel) {
      // A true-colour pixel is made of its masks' bits alone; a static map lists its entries.
      if (visual->c_class == TrueColor ? (pixel & ~planes) != 0
                                       : pixel >= static_cast<unsigned long>(visual->map_entries)) {
        continue;
      }
      XColor colour{};
      colour.pixel = pixel;
      all.push_back(colour);
    }
    XQueryColors(display, window.colormap, all.data(), static_cast<int>(all.size()));
    for (const XColor& colour : all) colours.push_back({colour.pixel, ColourOf(colour)});
  }
  if (colours.empty()) {
    // Every screen has its black and white, whatever else is taken.
    const int screen = XScreenNumberOfScreen(window.screen);
    for (unsigned long pixel : {BlackPixel(display, screen), WhitePixel(display, screen)}) {
      XColor colour{};
      colour.pixel = pixel;
      XQueryColor(display, window.colormap, &colour);
      colours.push_back({pixel, ColourOf(colour)});
    }
  }
  return colours;
}

// `look` as indexes into `colours`: each pixel the nearest colour once the error its neighbours left over
// is added (Floyd-Steinberg), so that areas keep their average colour.
std::vector<size_t> Dithered(const QImage& look, const std::vector<ScreenColour>& colours) {
  const int width = look.width(), height = look.height();
  QHash<QRgb, size_t> nearest_of;
  const auto nearest = [&](int r, int g, int b) {
    const QRgb key = qRgb(r, g, b);
    if (const auto found = nearest_of.constFind(key); found != nearest_of.cend()) return found.value();
    size_t best = 0;
    long best_distance = -1;
    for (size_t i = 0; i < colours.size(); ++i) {
      const long dr = r - qRed(colours[i].colour), dg = g - qGreen(colours[i].colour),
                 db = b - qBlue(colours[i].colour);
      const long distance = dr * dr + dg * dg + db * db;
      if (best_distance < 0 || distance < best_distance) best = i, best_distance = distance;
    }
    nearest_of.insert(key, best);
    return best;
  };

  // The error carried to this row and the next, per channel, one column of margin on each side.
  std::vector<std::array<int, 3>> here(static_cast<size_t>(width) + 2), below(here.size());
  std::vector<size_t> indexes(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(look.constScanLine(y));
    std::fill(below.begin(), below.end(), std::array<int, 3>{});
    for (int x = 0; x < width; ++x) {
      const auto column = static_cast<size_t>(x) + 1;
      std::array<int, 3> value{qRed(row[x]), qGreen(row[x]), qBlue(row[x])};
      for (size_t c = 0; c < 3; ++c) value[c] = std::clamp(value[c] + here[column][c] / 16, 0, 255);
      const size_t index = nearest(value[0], value[1], value[2]);
      indexes[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = index;
      const QRgb shown = colours[index].colour;
      const std::array<int, 3> error{value[0] - qRed(shown), value[1] - qGreen(shown),
                                     value[2] - qBlue(shown)};
      for (size_t c = 0; c < 3; ++c) {
        here[column + 1][c] += error[c] * 7;
        below[column - 1][c] += error[c] * 3;
        below[column][c] += error[c] * 5;
        below[column + 1][c] += error[c];
      }
    }
    std::swap(here, below);
  }
  return indexes;
}

bool Attributes(QWidget& window, Display*& display, XWindowAttributes& attributes) {
  display = QtDisplay();
  return display && XGetWindowAttributes(display, static_cast<Window>(window.winId()), &attributes);
}

}  // namespace

bool QtCannotPaint(QWidget& window) {
  // Qt gives a window no fewer bits a pixel than its screen's root has: a screen Qt can paint is known
  // without asking the server (two round trips, on the way to the splash's first paint).
  if (const QScreen* screen = window.screen(); screen && screen->depth() >= 15) return false;
  Display* display = nullptr;
  XWindowAttributes attributes{};
  if (!Attributes(window, display, attributes)) return false;
  // What Qt's X11 platform can make a window image of: 8-bit grey, or 15 bits a pixel and more.
  return attributes.depth < 15 && !(attributes.depth == 8 && attributes.visual->c_class == GrayScale);
}

bool ShowAsBackground(QWidget& window, const QImage& look) {
  Display* display = nullptr;
  XWindowAttributes attributes{};
  if (!Attributes(window, display, attributes)) return false;
  const auto id = static_cast<Window>(window.winId());
  // Qt gives each window a colour map of its own, which the screen shows only while some window manager
  // installs it; cells shared in the screen's own map show everywhere, always.
  const int screen = XScreenNumberOfScreen(attributes.screen);
  if (attributes.visual == DefaultVisual(display, screen) &&
      attributes.colormap != DefaultColormap(display, screen)) {
    attributes.colormap = DefaultColormap(display, screen);
    XSetWindowColormap(display, id, attributes.colormap);
  }
  const QImage rgb = look.convertToFormat(QImage::Format_RGB32);
  const std::vector<ScreenColour> colours = ScreenColours(display, attributes, rgb);
  const std::vector<size_t> indexes = Dithered(rgb, colours);

  const unsigned width = static_cast<unsigned>(rgb.width()), height = static_cast<unsigned>(rgb.height());
  XImage* image = XCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap,
                               0, nullptr, width, height, 32, 0);
  if (!image) return false;
  image->data = static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line), height));
  if (!image->data) {
    XDestroyImage(image);
    return false;
  }
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      XPutPixel(image, static_cast<int>(x), static_cast<int>(y), colours[indexes[y * width + x]].pixel);
    }
  }
  const Pixmap pixmap = XCreatePixmap(display, id, width, height, static_cast<unsigned>(attributes.depth));
  const GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, width, height);
  XFreeGC(display, gc);
  XDestroyImage(image);
  // The server keeps the pixmap while it is the background, and the colour cells until the program ends.
  XSetWindowBackgroundPixmap(display, id, pixmap);
  XFreePixmap(display, pixmap);
  XClearWindow(display, id);
  XFlush(display);
  return true;
}

}  // namespace quelvo
