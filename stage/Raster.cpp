// SPDX-License-Identifier: GPL-3.0-or-later
#include "stage/Raster.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace quelvo::raster {
namespace {

// Coordinates are 32-bit, so their doubled differences take 34 bits and products of two of them 68: the
// exact arithmetic runs in 128 bits, and the one comparison of two such products in 256.
__extension__ using Int128 = __int128;
__extension__ using UInt128 = unsigned __int128;

constexpr Int128 kUnbounded = Int128{1} << 100;  // beyond any coordinate, doubled or not

template <typename Int>
Int FloorDiv(Int a, Int b) {
  if (b < 0) a = -a, b = -b;
  Int q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

template <typename Int>
Int CeilDiv(Int a, Int b) {
  if (b < 0) a = -a, b = -b;
  Int q = a / b;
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

// floor(sqrt(n)) for n < 2^62: the double's root is within one of the answer, then made exact.
int64_t ISqrt(int64_t n) {
  auto root = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
  while (root * root > n) --root;
  while ((root + 1) * (root + 1) <= n) ++root;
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
  const UInt128 s = n < (UInt128{1} << 62) ? static_cast<UInt128>(ISqrt(static_cast<int64_t>(n))) : ISqrt(n);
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

template <typename Int>
struct Range {
  Int low, high;
};

// The integers x with lower <= c * 2x <= upper (x a pixel, 2x its doubled coordinate).
template <typename Int>
Range<Int> PixelsWhere(Int c, Int lower, Int upper, Int unbounded) {
  if (c == 0) return lower <= 0 && 0 <= upper ? Range<Int>{-unbounded, unbounded} : Range<Int>{1, 0};
  if (c > 0) return {CeilDiv<Int>(lower, 2 * c), FloorDiv<Int>(upper, 2 * c)};
  return {CeilDiv<Int>(upper, 2 * c), FloorDiv<Int>(lower, 2 * c)};
}

// floor((n0 + step * i) / d) for i = 0, 1, 2, ... (d > 0), one step at a time with no division.
template <typename Int>
class LinearFloor {
 public:
  LinearFloor(Int n0, Int step, Int d) : d_(d) {
    quotient_ = FloorDiv<Int>(n0, d);
    remainder_ = n0 - quotient_ * d;
    step_quotient_ = FloorDiv<Int>(step, d);
    step_remainder_ = step - step_quotient_ * d;
  }
  Int Value() const { return quotient_; }
  void Next() {
    quotient_ += step_quotient_;
    remainder_ += step_remainder_;
    if (remainder_ >= d_) remainder_ -= d_, ++quotient_;
  }

 private:
  Int d_, quotient_, remainder_, step_quotient_, step_remainder_;
};

// PixelsWhere(c, lower0 + slope * i, upper0 + slope * i) for rows i = 0, 1, 2, ..., stepped.
template <typename Int>
class PixelsWhereWalker {
 public:
  PixelsWhereWalker(Int c, Int lower0, Int upper0, Int slope, Int unbounded)
      : c_(c),
        lower_(lower0),
        upper_(upper0),
        slope_(slope),
        unbounded_(unbounded),
        // -floor(-lower / 2|c|) is the least x above the lower bound, floor(upper / 2|c|) the greatest below
        // the upper one; for c < 0 the bounds change places.
        negated_lower_(-lower0, -slope, Denominator(c)),
        upper_floor_(upper0, slope, Denominator(c)) {}

  Range<Int> Value() const {
    if (c_ == 0) return lower_ <= 0 && 0 <= upper_ ? Range<Int>{-unbounded_, unbounded_} : Range<Int>{1, 0};
    if (c_ > 0) return {-negated_lower_.Value(), upper_floor_.Value()};
    return {-upper_floor_.Value(), negated_lower_.Value()};
  }
  void Next() {
    lower_ += slope_;
    upper_ += slope_;
    if (c_ != 0) negated_lower_.Next(), upper_floor_.Next();
  }

 private:
  // 2|c|; with c == 0 the bounds are compared directly and the floors go unused.
  static Int Denominator(Int c) { return c == 0 ? 1 : (c < 0 ? -2 * c : 2 * c); }

  Int c_, lower_, upper_, slope_, unbounded_;
  LinearFloor<Int> negated_lower_, upper_floor_;
};

// A capsule's rows in the integer type `Int`. 128 bits hold every capsule a script can give; 64 bits hold
// those within kSmallCoordinate, which are all that lie near the surface, and run several times faster.
constexpr int64_t kSmallCoordinate = int64_t{1} << 28;

bool FitsSmall(const Capsule& c) {
  for (int64_t v : {c.ax, c.ay, c.bx, c.by, c.r}) {
    if (v < -kSmallCoordinate || v > kSmallCoordinate) return false;
  }
  return true;
}

// A capsule with the constants of its rows worked out once, in `Int` arithmetic (see FitsSmall).
template <typename Int>
class PreparedCapsule {
 public:
  explicit PreparedCapsule(const Capsule& c)
      : c_(c), dx_(Int{c.bx} - c.ax), dy_(Int{c.by} - c.ay), r2_(Int{c.r} * c.r) {
    n_ = dx_ * dx_ + dy_ * dy_;
    k_ = static_cast<Int>(ScaledSqrtFloor(static_cast<UInt128>(c.r), static_cast<UInt128>(n_)));
  }

  int64_t TopRow() const {
    return static_cast<int64_t>(CeilDiv<Int128>(Int128{std::min(c_.ay, c_.by)} - c_.r, 2));
  }
  int64_t BottomRow() const {
    return static_cast<int64_t>(FloorDiv<Int128>(Int128{std::max(c_.ay, c_.by)} + c_.r, 2));
  }

  // The capsule is convex and is the union of its two end discs and its body, so a row's covered pixels are
  // the hull of the three pieces' intervals, each found exactly. Row works one row out on its own; Rows walks
  // consecutive rows and steps the body's bounds instead of dividing, with the very same results.
  Span Row(int64_t y, int64_t clip_left, int64_t clip_right) const {
    Hull hull = Discs(y);
    if (n_ > 0) {
      const Int row = Int{2} * y;
      // |cross| <= r |d| is |cross| <= k, cross being an integer; and the projection lies on the segment.
      const Int cross_rest = dx_ * (row - c_.ay) + dy_ * c_.ax;
      const Range<Int> beside = PixelsWhere<Int>(-dy_, -k_ - cross_rest, k_ - cross_rest, Unbounded());
      const Int dot_rest = -dx_ * c_.ax + dy_ * (row - c_.ay);
      const Range<Int> along = PixelsWhere<Int>(dx_, -dot_rest, n_ - dot_rest, Unbounded());
      hull.Add({std::max(beside.low, along.low), std::min(beside.high, along.high)});
    }
    return hull.Clipped(clip_left, clip_right);
  }

  template <typename PerRow>
  void Rows(int64_t top, int64_t bottom, int64_t clip_left, int64_t clip_right, PerRow per_row) const {
    if (top > bottom) return;
    if (n_ == 0) {
      for (int64_t y = top; y <= bottom; ++y) per_row(y, Discs(y).Clipped(clip_left, clip_right));
      return;
    }
    const Int row = Int{2} * top;
    const Int cross_rest = dx_ * (row - c_.ay) + dy_ * c_.ax;
    const Int dot_rest = -dx_ * c_.ax + dy_ * (row - c_.ay);
    PixelsWhereWalker<Int> beside(-dy_, -k_ - cross_rest, k_ - cross_rest, -2 * dx_, Unbounded());
    PixelsWhereWalker<Int> along(dx_, -dot_rest, n_ - dot_rest, -2 * dy_, Unbounded());
    for (int64_t y = top; y <= bottom; ++y) {
      Hull hull = Discs(y);
      const Range<Int> b = beside.Value(), a = along.Value();
      hull.Add({std::max(b.low, a.low), std::min(b.high, a.high)});
      per_row(y, hull.Clipped(clip_left, clip_right));
      beside.Next();
      along.Next();
    }
  }

  bool Covers(int64_t x, int64_t y) const {
    const Int px = Int{2} * x, py = Int{2} * y;
    const Int vx = px - c_.ax, vy = py - c_.ay;
    const Int t = vx * dx_ + vy * dy_;
    if (n_ == 0 || t <= 0) return vx * vx + vy * vy <= r2_;
    if (t >= n_) {
      const Int wx = px - c_.bx, wy = py - c_.by;
      return wx * wx + wy * wy <= r2_;
    }
    const UInt128 cross = Magnitude(dx_ * vy - dy_ * vx);
    return LessOrEqual(Multiply(cross, cross), Multiply(static_cast<UInt128>(r2_), static_cast<UInt128>(n_)));
  }

 private:
  using RootType = std::conditional_t<std::is_same_v<Int, int64_t>, int64_t, UInt128>;

  // The hull of the intervals added to it.
  class Hull {
   public:
    void Add(Range<Int> piece) {
      if (piece.low > piece.high) return;
      low_ = any_ ? std::min(low_, piece.low) : piece.low;
      high_ = any_ ? std::max(high_, piece.high) : piece.high;
      any_ = true;
    }
    Span Clipped(int64_t clip_left, int64_t clip_right) const {
      if (!any_) return {1, 0};
      return {static_cast<int64_t>(std::max<Int>(low_, clip_left)),
              static_cast<int64_t>(std::min<Int>(high_, clip_right))};
    }

   private:
    bool any_ = false;
    Int low_ = 0, high_ = 0;
  };

  // The end discs' pixels on row y.
  Hull Discs(int64_t y) const {
    Hull hull;
    const Int row = Int{2} * y;
    for (const auto& [cx, cy] : {std::pair{c_.ax, c_.ay}, std::pair{c_.bx, c_.by}}) {
      const Int across = row - cy;
      const Int room = r2_ - across * across;
      if (room < 0) continue;
      const Int s = static_cast<Int>(ISqrt(static_cast<RootType>(room)));
      hull.Add({CeilDiv<Int>(cx - s, 2), FloorDiv<Int>(cx + s, 2)});
    }
    return hull;
  }

  // Beyond any pixel a row can hold.
  static constexpr Int Unbounded() {
    if constexpr (std::is_same_v<Int, int64_t>) {
      return int64_t{1} << 40;
    } else {
      return kUnbounded;
    }
  }

  Capsule c_;
  Int dx_, dy_, r2_, n_ = 0, k_ = 0;
};

// The covered span of every row from top to bottom, in the fastest arithmetic that is exact for `capsule`.
template <typename PerRow>
void ForEachCapsuleRow(const Capsule& capsule, int64_t top, int64_t bottom, int64_t clip_left,
                       int64_t clip_right, PerRow per_row) {
  auto run = [&](const auto& prepared) {
    top = std::max(top, prepared.TopRow());
    bottom = std::min(bottom, prepared.BottomRow());
    prepared.Rows(top, bottom, clip_left, clip_right, per_row);
  };
  if (FitsSmall(capsule) && top >= -kSmallCoordinate && bottom <= kSmallCoordinate) {
    run(PreparedCapsule<int64_t>(capsule));
  } else {
    run(PreparedCapsule<Int128>(capsule));
  }
}

// An image's pixels as one run of rows, taken once per shape (QImage::scanLine checks for sharing at
// every call).
class Pixels {
 public:
  explicit Pixels(QImage& image)
      : bits_(reinterpret_cast<QRgb*>(image.bits())), stride_(image.bytesPerLine() / 4) {}
  QRgb* Row(int64_t y) const { return bits_ + y * stride_; }
  int64_t Stride() const { return stride_; }

 private:
  QRgb* bits_;
  int64_t stride_;
};

// Wide vector stores where the processor has them: a long solid span is bound by the store width.
__attribute__((target_clones("avx512f", "avx2", "default"))) void FillLongRun(QRgb* from, QRgb* to,
                                                                              QRgb colour) {
  // Pixels one at a time up to a cache line's start, so that the wide stores after never straddle two lines
  // (an image's pixels start 16 bytes into an allocation: half as fast otherwise).
  while (from < to && reinterpret_cast<std::uintptr_t>(from) % 64 != 0) *from++ = colour;
  std::fill(from, to, colour);
}

void FillPixels(QRgb* from, QRgb* to, QRgb colour) {
  if (to - from < 32) {
    std::fill(from, to, colour);  // a wide line's few pixels a row: no call worth making
  } else {
    FillLongRun(from, to, colour);
  }
}

// Columns left..right of row y, already clipped.
void PaintSpan(const Pixels& pixels, int64_t y, int64_t left, int64_t right, QRgb colour) {
  QRgb* row = pixels.Row(y);
  FillPixels(row + left, row + right + 1, colour);
}

void PaintHatchSpan(const Pixels& pixels, int64_t y, int64_t left, int64_t right, const HatchPattern& pattern,
                    QRgb colour) {
  QRgb* row = pixels.Row(y);
  const unsigned bits = pattern[static_cast<size_t>(y & 7)];
  if (bits == 0xFFu) {
    FillPixels(row + left, row + right + 1, colour);
    return;
  }
  // A hatch row sets one or two columns in eight: each of them is visited, not every pixel tested.
  for (int64_t column = 0; column < 8; ++column) {
    if (!(bits & (0x80u >> column))) continue;
    for (int64_t x = left + ((column - left) & 7); x <= right; x += 8) row[x] = colour;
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
  return PreparedCapsule<Int128>(capsule).Row(y, clip_left, clip_right);
}

bool CapsuleCovers(const Capsule& capsule, int64_t x, int64_t y) {
  return PreparedCapsule<Int128>(capsule).Covers(x, y);
}

void FillCapsule(QImage& image, const Capsule& capsule, QRgb colour) {
  const Pixels pixels(image);
  ForEachCapsuleRow(capsule, 0, image.height() - 1, 0, image.width() - 1, [&](int64_t y, Span span) {
    if (!span.Empty()) PaintSpan(pixels, y, span.left, span.right, colour);
  });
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
  return static_cast<int64_t>(FloorDiv<Int128>(Int128{2} * i * a.dv + a.du - 1, Int128{2} * a.du));
}

// The first step i >= 0 at which the minor offset reaches k.
int64_t FirstStepReaching(const Axes& a, int64_t k) {
  if (k <= 0) return 0;
  if (a.dv == 0) return a.du;  // never
  return static_cast<int64_t>(CeilDiv<Int128>(Int128{2} * a.du * k - a.du + 1, Int128{2} * a.dv));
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
  const Pixels pixels(image);
  for (int64_t i = first; i <= last; ++i) {
    const int64_t u = a.u0 + a.su * i, v = a.v0 + a.sv * MinorOffset(a, i);
    if (a.x_major) {
      pixels.Row(v)[u] = colour;
    } else {
      pixels.Row(u)[v] = colour;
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
  const Pixels pixels(image);
  if (!pattern && left == 0 && right == pixels.Stride() - 1) {
    // Whole rows of an unpadded image are one run of memory: one fill ("Clear" is exactly this).
    QRgb* first = pixels.Row(top);
    FillPixels(first, first + (bottom - top + 1) * pixels.Stride(), colour);
    return;
  }
  for (int64_t y = top; y <= bottom; ++y) {
    if (pattern) {
      PaintHatchSpan(pixels, y, left, right, *pattern, colour);
    } else {
      PaintSpan(pixels, y, left, right, colour);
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

namespace {

// How far a stroke `width` wide can reach beyond the segment it follows, with a pixel to spare for rounding.
int64_t StrokeReach(int32_t width) { return width <= 1 ? 0 : int64_t{width} / 2 + 1; }

Box Grown(Box box, int64_t by) { return {box.left - by, box.top - by, box.right + by, box.bottom + by}; }

}  // namespace

Box LineReach(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width) {
  return Grown({std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)}, StrokeReach(width));
}

Box RectangleReach(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t pen_width) {
  return Grown({std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)}, StrokeReach(pen_width));
}

}  // namespace quelvo::raster
