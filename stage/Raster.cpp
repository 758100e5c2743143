#include "stage/Raster.h"

#include <algorithm>

namespace quelvo::raster {
namespace {

// Coordinates are 32-bit, so their doubled differences take 34 bits and products of two of them 68: the
// exact arithmetic runs in 128 bits, and the one comparison of two such products in 256.
__extension__ using Int128 = __int128;
__extension__ using UInt128 = unsigned __int128;

constexpr Int128 kUnbounded = Int128{1} << 100;  // beyond any coordinate, doubled or not

Int128 FloorDiv(Int128 a, Int128 b) {
  if (b < 0) a = -a, b = -b;
  Int128 q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

Int128 CeilDiv(Int128 a, Int128 b) {
  if (b < 0) a = -a, b = -b;
  Int128 q = a / b;
  if (a % b != 0 && a > 0) ++q;
  return q;
}

UInt128 Magnitude(Int128 v) { return static_cast<UInt128>(v < 0 ? -v : v); }

// floor(sqrt(n)), bit by bit.
UInt128 ISqrt(UInt128 n) {
  UInt128 root = 0;
  UInt128 bit = UInt128{1} << 126;
  while (bit > n) bit >>= 2;
  while (bit != 0) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return root;
}

struct U256 {
  UInt128 high, low;
};

U256 Multiply(UInt128 a, UInt128 b) {
  const UInt128 a0 = static_cast<uint64_t>(a), a1 = a >> 64;
  const UInt128 b0 = static_cast<uint64_t>(b), b1 = b >> 64;
  const UInt128 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const UInt128 middle = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
  return {p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64), (middle << 64) | static_cast<uint64_t>(p00)};
}

bool LessOrEqual(const U256& x, const U256& y) { return x.high != y.high ? x.high < y.high : x.low <= y.low; }

// floor(r * sqrt(n)) exactly: the largest k with k * k <= r * r * n.
UInt128 ScaledSqrtFloor(UInt128 r, UInt128 n) {
  const UInt128 s = ISqrt(n);
  UInt128 low = r * s;         // low * low <= r * r * n
  UInt128 high = r * (s + 1);  // high * high > r * r * n when r > 0
  const U256 target = Multiply(r * r, n);
  while (high - low > 1) {
    const UInt128 middle = low + (high - low) / 2;
    if (LessOrEqual(Multiply(middle, middle), target)) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return low;
}

struct Range {
  Int128 low, high;
};

// The integers x with lower <= c * 2x <= upper (x a pixel, 2x its doubled coordinate).
Range PixelsWhere(Int128 c, Int128 lower, Int128 upper) {
  if (c == 0) return lower <= 0 && 0 <= upper ? Range{-kUnbounded, kUnbounded} : Range{1, 0};
  if (c > 0) return {CeilDiv(lower, 2 * c), FloorDiv(upper, 2 * c)};
  return {CeilDiv(upper, 2 * c), FloorDiv(lower, 2 * c)};
}

// A capsule with the constants of its rows worked out once.
class PreparedCapsule {
 public:
  explicit PreparedCapsule(const Capsule& c)
      : c_(c), dx_(Int128{c.bx} - c.ax), dy_(Int128{c.by} - c.ay), r2_(Int128{c.r} * c.r) {
    n_ = dx_ * dx_ + dy_ * dy_;
    k_ = static_cast<Int128>(ScaledSqrtFloor(static_cast<UInt128>(c.r), static_cast<UInt128>(n_)));
  }

  int64_t TopRow() const { return static_cast<int64_t>(CeilDiv(Int128{std::min(c_.ay, c_.by)} - c_.r, 2)); }
  int64_t BottomRow() const {
    return static_cast<int64_t>(FloorDiv(Int128{std::max(c_.ay, c_.by)} + c_.r, 2));
  }

  // The capsule is convex and is the union of its two end discs and its body, so a row's covered pixels are
  // the hull of the three pieces' intervals, each found exactly.
  Span Row(int64_t y, int64_t clip_left, int64_t clip_right) const {
    const Int128 row = Int128{2} * y;
    bool any = false;
    Int128 low = 0, high = 0;
    auto add = [&](Range piece) {
      if (piece.low > piece.high) return;
      low = any ? std::min(low, piece.low) : piece.low;
      high = any ? std::max(high, piece.high) : piece.high;
      any = true;
    };
    for (const auto& [cx, cy] : {std::pair{c_.ax, c_.ay}, std::pair{c_.bx, c_.by}}) {
      const Int128 across = row - cy;
      const Int128 room = r2_ - across * across;
      if (room < 0) continue;
      const Int128 s = static_cast<Int128>(ISqrt(static_cast<UInt128>(room)));
      add({CeilDiv(cx - s, 2), FloorDiv(cx + s, 2)});
    }
    if (n_ > 0) {
      // |cross| <= r |d| is |cross| <= k, cross being an integer; and the projection lies on the segment.
      const Int128 cross_rest = dx_ * (row - c_.ay) + dy_ * c_.ax;
      const Range beside = PixelsWhere(-dy_, -k_ - cross_rest, k_ - cross_rest);
      const Int128 dot_rest = -dx_ * c_.ax + dy_ * (row - c_.ay);
      const Range along = PixelsWhere(dx_, -dot_rest, n_ - dot_rest);
      add({std::max(beside.low, along.low), std::min(beside.high, along.high)});
    }
    if (!any) return {1, 0};
    return {static_cast<int64_t>(std::max<Int128>(low, clip_left)),
            static_cast<int64_t>(std::min<Int128>(high, clip_right))};
  }

  bool Covers(int64_t x, int64_t y) const {
    const Int128 px = Int128{2} * x, py = Int128{2} * y;
    const Int128 vx = px - c_.ax, vy = py - c_.ay;
    const Int128 t = vx * dx_ + vy * dy_;
    if (n_ == 0 || t <= 0) return vx * vx + vy * vy <= r2_;
    if (t >= n_) {
      const Int128 wx = px - c_.bx, wy = py - c_.by;
      return wx * wx + wy * wy <= r2_;
    }
    const UInt128 cross = Magnitude(dx_ * vy - dy_ * vx);
    return LessOrEqual(Multiply(cross, cross), Multiply(static_cast<UInt128>(r2_), static_cast<UInt128>(n_)));
  }

 private:
  Capsule c_;
  Int128 dx_, dy_, r2_, n_ = 0, k_ = 0;
};

QRgb* Row(QImage& image, int64_t y) { return reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y))); }

// Columns left..right of row y, already clipped.
void PaintSpan(QImage& image, int64_t y, int64_t left, int64_t right, QRgb colour) {
  QRgb* row = Row(image, y);
  std::fill(row + left, row + right + 1, colour);
}

void PaintHatchSpan(QImage& image, int64_t y, int64_t left, int64_t right, const HatchPattern& pattern,
                    QRgb colour) {
  QRgb* row = Row(image, y);
  const unsigned bits = pattern[static_cast<size_t>(y & 7)];
  for (int64_t x = left; x <= right; ++x) {
    if (bits & (0x80u >> (x & 7))) row[x] = colour;
  }
}

constexpr HatchPattern kCross{0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08};
constexpr HatchPattern kDiagCross{0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};

}  // namespace

std::optional<HatchPattern> HatchPatternOf(BrushStyle style) {
  switch (style) {
    case BrushStyle::bsSolid:
      return std::nullopt;
    case BrushStyle::bsCross:
      return kCross;
    case BrushStyle::bsDiagCross:
      return kDiagCross;
  }
  return std::nullopt;
}

Capsule StrokeOf(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width) {
  const int64_t shift = width % 2 == 0 ? 1 : 0;
  return {2 * int64_t{x0} - shift, 2 * int64_t{y0} - shift, 2 * int64_t{x1} - shift, 2 * int64_t{y1} - shift,
          width};
}

Span CapsuleRow(const Capsule& capsule, int64_t y, int64_t clip_left, int64_t clip_right) {
  return PreparedCapsule(capsule).Row(y, clip_left, clip_right);
}

bool CapsuleCovers(const Capsule& capsule, int64_t x, int64_t y) {
  return PreparedCapsule(capsule).Covers(x, y);
}

void FillCapsule(QImage& image, const Capsule& capsule, QRgb colour) {
  const PreparedCapsule prepared(capsule);
  const int64_t top = std::max<int64_t>(prepared.TopRow(), 0);
  const int64_t bottom = std::min<int64_t>(prepared.BottomRow(), image.height() - 1);
  for (int64_t y = top; y <= bottom; ++y) {
    const Span span = prepared.Row(y, 0, image.width() - 1);
    if (!span.Empty()) PaintSpan(image, y, span.left, span.right, colour);
  }
}

// Bresenham's line as a closed formula: along the major axis step i goes one pixel, and the minor axis has
// moved by m(i) = floor((2 i dv + du - 1) / (2 du)), i.e. i dv / du rounded to the nearest integer with
// exact ties (a half) rounded towards the start point. This is the error term of the incremental form
// (error = 2 i dv + du - 1 - 2 du m(i), step the minor axis once it reaches 2 du), evaluated at any i, so a
// clipped line enters the surface at exactly the pixel the unclipped one would reach. When |dx| == |dy|
// the x axis is the major one.
namespace {

struct Axes {
  bool x_major;
  int64_t u0, v0;  // start on the major and minor axis
  int64_t su, sv;  // directions, +1 or -1
  int64_t du, dv;  // lengths, du >= dv >= 0
};

Axes AxesOf(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
  const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  const int64_t ax = dx * sx, ay = dy * sy;
  if (ax >= ay) return {true, x0, y0, sx, sy, ax, ay};
  return {false, y0, x0, sy, sx, ay, ax};
}

int64_t MinorOffset(const Axes& a, int64_t i) {
  return static_cast<int64_t>(FloorDiv(Int128{2} * i * a.dv + a.du - 1, Int128{2} * a.du));
}

// The first step i >= 0 at which the minor offset reaches k.
int64_t FirstStepReaching(const Axes& a, int64_t k) {
  if (k <= 0) return 0;
  if (a.dv == 0) return a.du;  // never
  return static_cast<int64_t>(CeilDiv(Int128{2} * a.du * k - a.du + 1, Int128{2} * a.dv));
}

}  // namespace

LinePixel ThinLineStep(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int64_t i) {
  const Axes a = AxesOf(x0, y0, x1, y1);
  const int64_t u = a.u0 + a.su * i, v = a.v0 + a.sv * MinorOffset(a, i);
  return a.x_major ? LinePixel{u, v} : LinePixel{v, u};
}

void DrawThinLine(QImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, QRgb colour) {
  const Axes a = AxesOf(x0, y0, x1, y1);
  if (a.du == 0) return;
  const int64_t u_size = a.x_major ? image.width() : image.height();
  const int64_t v_size = a.x_major ? image.height() : image.width();
  // Steps whose major coordinate lies on the surface.
  int64_t first = 0, last = a.du - 1;
  if (a.su > 0) {
    first = std::max(first, -a.u0);
    last = std::min(last, u_size - 1 - a.u0);
  } else {
    first = std::max(first, a.u0 - (u_size - 1));
    last = std::min(last, a.u0);
  }
  // ... and whose minor coordinate does: m(i) in [m_low, m_high], m being non-decreasing.
  const int64_t m_low = a.sv > 0 ? -a.v0 : a.v0 - (v_size - 1);
  const int64_t m_high = a.sv > 0 ? v_size - 1 - a.v0 : a.v0;
  if (m_high < 0) return;
  first = std::max(first, FirstStepReaching(a, m_low));
  last = std::min(last, FirstStepReaching(a, m_high + 1) - 1);
  for (int64_t i = first; i <= last; ++i) {
    const int64_t u = a.u0 + a.su * i, v = a.v0 + a.sv * MinorOffset(a, i);
    if (a.x_major) {
      Row(image, v)[u] = colour;
    } else {
      Row(image, u)[v] = colour;
    }
  }
}

void DrawWideLine(QImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, QRgb colour) {
  FillCapsule(image, StrokeOf(x0, y0, x1, y1, width), colour);
}

void FillBox(QImage& image, int64_t left, int64_t top, int64_t right, int64_t bottom, BrushStyle style,
             QRgb colour) {
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, image.width() - 1);
  bottom = std::min<int64_t>(bottom, image.height() - 1);
  if (left > right || top > bottom) return;
  const std::optional<HatchPattern> pattern = HatchPatternOf(style);
  for (int64_t y = top; y <= bottom; ++y) {
    if (pattern) {
      PaintHatchSpan(image, y, left, right, *pattern, colour);
    } else {
      PaintSpan(image, y, left, right, colour);
    }
  }
}

void DrawRectangle(QImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t pen_width,
                   QRgb pen_colour, BrushStyle brush_style, QRgb brush_colour) {
  if (x1 == x2 || y1 == y2) return;
  // The covered area, inclusive.
  const int64_t left = std::min(x1, x2), right = int64_t{std::max(x1, x2)} - 1;
  const int64_t top = std::min(y1, y2), bottom = int64_t{std::max(y1, y2)} - 1;
  FillBox(image, left + 1, top + 1, right - 1, bottom - 1, brush_style, brush_colour);
  if (pen_width <= 1) {
    FillBox(image, left, top, right, top, BrushStyle::bsSolid, pen_colour);
    FillBox(image, left, bottom, right, bottom, BrushStyle::bsSolid, pen_colour);
    FillBox(image, left, top, left, bottom, BrushStyle::bsSolid, pen_colour);
    FillBox(image, right, top, right, bottom, BrushStyle::bsSolid, pen_colour);
    return;
  }
  // The strokes' path in doubled coordinates: through the border pixels' centres for an odd width, along
  // the covered area's boundary (the pixels' outer corners) for an even one.
  const int64_t shift = pen_width % 2 == 0 ? 1 : 0;
  const int64_t l = 2 * left - shift, r = 2 * right + shift, t = 2 * top - shift, b = 2 * bottom + shift;
  for (const Capsule& edge : {Capsule{l, t, r, t, pen_width}, Capsule{r, t, r, b, pen_width},
                              Capsule{r, b, l, b, pen_width}, Capsule{l, b, l, t, pen_width}}) {
    FillCapsule(image, edge, pen_colour);
  }
}

}  // namespace quelvo::raster
