// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "assets/EmbeddedAssets.h"
#include "lesson/Errors.h"
#include "pictures/PictureCatalogue.h"

namespace quelvo {
namespace {

// Colours are written as alpha, red, green, blue from the top byte down, with full alpha, so they
// compare directly with what PixelAt returns.
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kSilver = 0xFFC0C0C0;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kCyan = 0xFF00FFFF;
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kOrange = 0xFFFF8040;

struct Box {
  int left, right, top, bottom;  // inclusive
  bool operator==(const Box&) const = default;
};

// GoogleTest finds this operator when a comparison of boxes fails and prints the columns and rows
// with it.
std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "columns " << b.left << "-" << b.right << ", rows " << b.top << "-" << b.bottom;
}

// Selects the colours that AllowedInk accepts for a slot's picture. A new value needs its own case
// there, or all the ink of that kind is reported as wrong.
enum class Ink {
  kFormula,
  kFormulaWithSmoothedS,
  kOutline,
  kFilledOutline,
  kRegion,
  kFilledRegion,
  kSurface
};

// One slot's expected values. The slot's size and the picture's size are separate because either
// can be the larger: slot 3 is 153 x 57 around a 149 x 54 picture, while slot 12 shows 129 x 105
// of a 150 x 150 one.
struct SlotRow {
  int slot;
  int slot_width, slot_height;
  int width, height;
  // Follows from the picture's size: slot 3 has rows of 447 bytes padded to 448, and 54 + 448 * 54
  // = 24246.
  std::size_t bmp_bytes;
  Box ink;  // of the non-white pixels outside the step number
  Ink kind;
  // Empty where the picture has no step number; all of its ink then counts towards the ink box.
  std::optional<Box> step;
};

// The usual place of the step number, 14 columns by 13 rows. Slots 4 and 5 list the same size of
// box shifted by a few pixels.
constexpr Box kStep{5, 18, 5, 17};

// The catalogue's sizes and contents, slot by slot.
const std::array<SlotRow, 22> kSlots = {{
    {1, 129, 105, 129, 106, 41182, {6, 121, 5, 99}, Ink::kOutline, std::nullopt},
    {2, 129, 105, 129, 106, 41182, {6, 121, 5, 99}, Ink::kOutline, std::nullopt},
    {3, 153, 57, 149, 54, 24246, {23, 142, 11, 47}, Ink::kFormula, kStep},
    {4, 169, 65, 166, 71, 35554, {20, 158, 17, 60}, Ink::kFormula, Box{8, 21, 7, 19}},
    {5, 89, 57, 89, 54, 14526, {26, 82, 13, 47}, Ink::kFormula, Box{7, 20, 6, 18}},
    {6, 353, 73, 356, 72, 76950, {13, 341, 9, 62}, Ink::kFormula, kStep},
    {7, 337, 73, 339, 66, 67374, {17, 330, 4, 57}, Ink::kFormula, kStep},
    {8, 129, 105, 129, 106, 41182, {6, 121, 5, 99}, Ink::kFilledOutline, std::nullopt},
    {9, 257, 65, 264, 65, 51534, {7, 248, 5, 57}, Ink::kFormula, kStep},
    {10, 145, 105, 139, 100, 42054, {20, 131, 10, 92}, Ink::kFormula, kStep},
    {11, 129, 105, 94, 111, 31578, {27, 81, 13, 102}, Ink::kFormula, kStep},
    {12, 129, 105, 150, 150, 67854, {15, 84, 12, 101}, Ink::kRegion, std::nullopt},
    {13, 273, 65, 275, 64, 53046, {16, 264, 12, 56}, Ink::kFormula, kStep},
    {14, 265, 73, 270, 71, 57706, {16, 253, 8, 64}, Ink::kFormulaWithSmoothedS, kStep},
    {15, 121, 65, 150, 150, 67854, {8, 85, 19, 52}, Ink::kFormula, kStep},
    {16, 129, 57, 114, 56, 19318, {24, 105, 15, 50}, Ink::kFormula, kStep},
    {17, 113, 113, 150, 150, 67854, {15, 91, 12, 117}, Ink::kFilledRegion, std::nullopt},
    {18, 129, 41, 100, 100, 30054, {4, 95, 21, 35}, Ink::kFormula, kStep},
    {19, 161, 105, 160, 103, 49494, {16, 153, 9, 97}, Ink::kSurface, std::nullopt},
    {20, 161, 65, 156, 63, 29538, {28, 147, 17, 52}, Ink::kFormula, kStep},
    {21, 297, 65, 292, 64, 56118, {25, 281, 13, 54}, Ink::kFormula, kStep},
    {22, 129, 57, 130, 53, 20830, {28, 121, 11, 44}, Ink::kFormula, kStep},
}};

using Point = std::pair<int, int>;  // column, row

std::string Where(const Point& p) {
  return "(" + std::to_string(p.first) + ", " + std::to_string(p.second) + ")";
}

// Matches the colour exactly and returns the points row by row from the top.
std::vector<Point> PixelsOf(const Picture& picture, std::uint32_t colour) {
  std::vector<Point> out;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (PixelAt(picture, x, y) == colour) out.emplace_back(x, y);
    }
  }
  return out;
}

Box BoxOf(const std::vector<Point>& points) {
  // Starts inside out so that the first point sets all four sides. With no points it stays that
  // way and equals none of the expected boxes, so missing ink fails a comparison instead of
  // passing unnoticed.
  Box b{1 << 30, -1, 1 << 30, -1};
  for (const auto& [x, y] : points) {
    b = {std::min(b.left, x), std::max(b.right, x), std::min(b.top, y), std::max(b.bottom, y)};
  }
  return b;
}

bool Inside(const Box& b, const Point& p) {
  return p.first >= b.left && p.first <= b.right && p.second >= b.top && p.second <= b.bottom;
}

// The 8-connected groups of non-white pixels.
std::vector<std::vector<Point>> InkComponents(const Picture& picture) {
  std::vector<int> seen(static_cast<std::size_t>(picture.width * picture.height), 0);
  auto index = [&](int x, int y) { return static_cast<std::size_t>(y * picture.width + x); };
  std::vector<std::vector<Point>> components;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      // Each unvisited ink pixel met by the scan starts a new group, and the loop below collects
      // all of that group before the scan goes on.
      if (seen[index(x, y)] || PixelAt(picture, x, y) == kWhite) continue;
      std::vector<Point> component, stack{{x, y}};
      seen[index(x, y)] = 1;
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        component.emplace_back(px, py);
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx, ny = py + dy;
            // The bounds must be tested before the next line, which indexes both seen and the
            // picture with these coordinates.
            if (nx < 0 || ny < 0 || nx >= picture.width || ny >= picture.height) continue;
            if (seen[index(nx, ny)] || PixelAt(picture, nx, ny) == kWhite) continue;
            // Marked when pushed, not when popped. A pixel with several neighbours in the group
            // would otherwise be pushed more than once and appear twice in the component.
            seen[index(nx, ny)] = 1;
            stack.emplace_back(nx, ny);
          }
        }
      }
      components.push_back(std::move(component));
    }
  }
  return components;
}

// The pixels that a closed curve of `wall` pixels encloses: those no 4-connected path from the picture's
// border reaches without stepping on the wall.
std::set<Point> Enclosed(const Picture& picture, const std::set<Point>& wall) {
  std::set<Point> outside;
  std::vector<Point> stack;
  // Starts from the whole border, not one corner, because a wall that touches the border could cut
  // the outside into separate parts. The corners go in twice, which the visited test below
  // absorbs.
  for (int x = 0; x < picture.width; ++x) stack.insert(stack.end(), {{x, 0}, {x, picture.height - 1}});
  for (int y = 0; y < picture.height; ++y) stack.insert(stack.end(), {{0, y}, {picture.width - 1, y}});
  while (!stack.empty()) {
    const Point p = stack.back();
    stack.pop_back();
    const auto [x, y] = p;
    // Points are tested when popped, so the push below may add neighbours that lie off the
    // picture, on the wall or already visited.
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height || wall.count(p) || outside.count(p))
      continue;
    outside.insert(p);
    // Sideways and vertical steps only. A diagonal step would slip between two wall pixels that
    // touch just at their corners, and the inside of a one-pixel curve would leak out.
    stack.insert(stack.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
  }
  std::set<Point> enclosed;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (!wall.count({x, y}) && !outside.count({x, y})) enclosed.insert({x, y});
    }
  }
  return enclosed;
}

std::set<Point> AsSet(const std::vector<Point>& points) { return {points.begin(), points.end()}; }

// Compares two pixel sets and names a few of the pixels that are in one only, rather than printing both.
::testing::AssertionResult SamePixels(const std::set<Point>& actual, const std::set<Point>& expected) {
  std::vector<std::string> extra, missing;
  for (const Point& p : actual) {
    if (!expected.count(p)) extra.push_back(Where(p));
  }
  for (const Point& p : expected) {
    if (!actual.count(p)) missing.push_back(Where(p));
  }
  if (extra.empty() && missing.empty()) return ::testing::AssertionSuccess();
  auto some = [](const std::vector<std::string>& v) {
    std::string out;
    // Names at most six pixels from each side; the counts in the message still cover all of them.
    for (std::size_t i = 0; i < v.size() && i < 6; ++i) out += " " + v[i];
    return out;
  };
  return ::testing::AssertionFailure() << extra.size() << " pixels too many:" << some(extra) << "; "
                                       << missing.size() << " missing:" << some(missing);
}

// The slot's picture, or null with the catalogue's error recorded, so one missing asset fails only its rows.
std::optional<Picture> Get(int slot) {
  try {
    // Only PictureError becomes an empty result here. Callers test for it and skip the slot, whose
    // failure is then already recorded.
    return DecodeSlotPicture(slot);
  } catch (const PictureError& error) {
    ADD_FAILURE() << "slot " << slot << ": " << error.what();
    return std::nullopt;
  }
}

// Writes the picture where the test run keeps its files, so a failing picture can be looked at.
void SavePicture(const Picture& picture, const std::string& name) {
  // A binary PPM is a short text header followed by red, green and blue bytes in rows from the
  // top, the layout that rgb already has, so the buffer is written unchanged. Opening in binary
  // mode keeps bytes that look like line ends from being translated.
  const std::string path = ::testing::TempDir() + name + ".ppm";
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fprintf(file, "P6\n%d %d\n255\n", picture.width, picture.height);
    std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), file);
    std::fclose(file);
    std::printf("saved %s\n", path.c_str());
  }
}

// Saves the picture when the checks in its scope added a failure.
class SaveIfFailed {
 public:
  SaveIfFailed(const Picture& picture, std::string name)
      : picture_(picture), name_(std::move(name)), before_(::testing::Test::HasFailure()) {}
  // Runs on leaving the scope, including the early return of a failed ASSERT. HasFailure covers
  // the whole test so far, so before_ is needed to keep an earlier failure from being put down to
  // this picture.
  ~SaveIfFailed() {
    if (!before_ && ::testing::Test::HasFailure()) SavePicture(picture_, name_);
  }

 private:
  // A reference, not a copy, so the picture must outlive this object. Declaring the guard after
  // its picture ensures that, since locals are destroyed in reverse order.
  const Picture& picture_;
  std::string name_;
  bool before_;
};

bool AllowedInk(Ink kind, std::uint32_t p) {
  // The shift binds tighter than the mask, so this reads (p >> 16) & 0xFF.
  const std::uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
  switch (kind) {
    case Ink::kFormula:
      // Accepts neutral greys from black up to 12: 0xFF0C0C0C passes, while 0xFF0D0D0D or a tinted
      // dark pixel does not.
      return r == g && g == b && r <= 12;
    // The one smoothed glyph: its edge takes light greys, never white.
    case Ink::kFormulaWithSmoothedS:
      return r == g && g == b && r <= 240;
    case Ink::kOutline:
      return p == kBlack;
    case Ink::kFilledOutline:
      return p == kBlack || p == kSilver;
    case Ink::kRegion:
      return p == kBlue || p == kCyan;
    case Ink::kFilledRegion:
      return p == kBlue || p == kCyan || p == kBlack;
    case Ink::kSurface:
      return p == kRed || p == kOrange;
  }
  // Reached only by a value outside the enumeration; every listed kind returns from the switch.
  return false;
}

// The total adds the shared file of slots 1 and 2 twice, so it is the sum of the table's rows and
// not the size of the distinct files.
TEST(PictureCatalogue, AssetsHaveTheirFileSizes) {
  std::size_t total = 0;
  for (const SlotRow& row : kSlots) {
    SCOPED_TRACE("slot " + std::to_string(row.slot));
    const std::span<const std::uint8_t> file = EmbeddedAsset(SlotAssetName(row.slot));
    EXPECT_EQ(file.size(), row.bmp_bytes) << SlotAssetName(row.slot);
    total += file.size();
  }
  EXPECT_EQ(total, 987028u);
  // A name without an asset gives an empty span, not an exception, so emptiness is what shows that
  // the file is absent.
  EXPECT_TRUE(EmbeddedAsset("slot02.bmp").empty()) << "slot 2 has no file of its own";
  EXPECT_TRUE(EmbeddedAsset("nothing.bmp").empty());
}

TEST(PictureCatalogue, PicturesHaveTheirSizesAndWhiteSeeThrough) {
  for (const SlotRow& row : kSlots) {
    SCOPED_TRACE("slot " + std::to_string(row.slot));
    const std::optional<Picture> got = Get(row.slot);
    if (!got) continue;
    const Picture& picture = *got;
    EXPECT_EQ(picture.width, row.width);
    EXPECT_EQ(picture.height, row.height);
    // Fatal because PixelAt below relies on the buffer holding three bytes for each pixel.
    ASSERT_EQ(picture.rgb.size(), static_cast<std::size_t>(picture.width * picture.height * 3));
    EXPECT_EQ(PixelAt(picture, 0, picture.height - 1), kWhite);
  }
}

TEST(PictureCatalogue, InkLiesInItsBoxInItsColours) {
  for (const SlotRow& row : kSlots) {
    SCOPED_TRACE("slot " + std::to_string(row.slot));
    const std::optional<Picture> got = Get(row.slot);
    if (!got || got->width != row.width || got->height != row.height) continue;  // reported above
    const Picture& picture = *got;
    const SaveIfFailed save(picture, "slot" + std::to_string(row.slot) + "_ink");
    int wrong = 0;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        const std::uint32_t p = PixelAt(picture, x, y);
        // The counter comes last in the condition, so it advances only for wrong ink, and a
        // picture in the wrong colours gives five messages instead of thousands.
        if (p != kWhite && !AllowedInk(row.kind, p) && wrong++ < 5) {
          ADD_FAILURE() << "ink " << std::hex << p << std::dec << " at " << Where({x, y});
        }
      }
    }
    // The step number is the ink that lies wholly in its box; the rest is the formula or drawing.
    std::vector<Point> step, rest;
    // A group must lie entirely within the step box to count as the number. One that crosses the
    // box's edge goes to the rest and stretches its bounds, so a number that touches the formula
    // fails the comparisons below.
    for (const std::vector<Point>& component : InkComponents(picture)) {
      const bool inStep = row.step && std::all_of(component.begin(), component.end(),
                                                  [&](const Point& p) { return Inside(*row.step, p); });
      (inStep ? step : rest).insert((inStep ? step : rest).end(), component.begin(), component.end());
    }
    EXPECT_EQ(BoxOf(rest), row.ink);
    if (row.step) {
      EXPECT_EQ(BoxOf(step), *row.step) << "the step number";
    }
  }
}

TEST(PictureCatalogue, WhatTheSlotCutsAwayIsWhite) {
  for (const SlotRow& row : kSlots) {
    SCOPED_TRACE("slot " + std::to_string(row.slot));
    const std::optional<Picture> got = Get(row.slot);
    if (!got) continue;
    const Picture& picture = *got;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        // Skips what the slot shows. For slot 12 this leaves columns 129-149 and rows 105-149 to
        // check; for slot 3, which is larger than its picture, it leaves nothing.
        if (x < row.slot_width && y < row.slot_height) continue;
        // Slot 17 cuts off the foot of its vertical axis.
        const bool axisFoot = row.slot == 17 && (x == 69 || x == 70) && y >= 113 && y <= 117;
        EXPECT_EQ(PixelAt(picture, x, y), axisFoot ? kBlack : kWhite) << Where({x, y});
      }
    }
  }
}

TEST(PictureCatalogue, SlotTwoIsSlotOneAndTheOtherPicturesDiffer) {
  // Two empty results would also compare equal, but Get has by then recorded a failure for each.
  EXPECT_TRUE(Get(1) == Get(2));
  EXPECT_EQ(SlotAssetName(2), SlotAssetName(1));
  for (int a = 1; a <= 22; ++a) {
    for (int b = a + 1; b <= 22; ++b) {
      const std::optional<Picture> pa = Get(a), pb = Get(b);
      if (!pa || !pb || (a == 1 && b == 2)) continue;
      // Pictures of different sizes differ already in buffer length, so the check matters most for
      // those that share a size, such as slots 12, 15 and 17 at 150 x 150.
      EXPECT_NE(pa->rgb, pb->rgb) << "slots " << a << " and " << b;
    }
  }
}

TEST(PictureCatalogue, RejectsSlotNumbersOutsideOneToTwentyTwo) {
  // Takes the first number beyond each end and a negative one. Both functions are called because
  // each has to refuse the number itself.
  for (int slot : {0, 23, -1}) {
    EXPECT_THROW(DecodeSlotPicture(slot), std::out_of_range) << slot;
    EXPECT_THROW(SlotAssetName(slot), std::out_of_range) << slot;
  }
}

// Counts how many of the eight points around p belong to the set, leaving out p itself. It looks
// at membership and not at colour, so it serves the blue outline as well.
int BlackNeighbours(const std::set<Point>& curve, const Point& p) {
  int n = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) n += (dx || dy) && curve.count({p.first + dx, p.second + dy});
  }
  return n;
}

TEST(OutlineDrawing, IsOneClosedThinCurveThroughItsPointsInOrder) {
  const SaveIfFailed save(DecodeSlotPicture(1), "slot1");
  const std::vector<Point> pixels = PixelsOf(DecodeSlotPicture(1), kBlack);
  const std::set<Point> curve = AsSet(pixels);
  ASSERT_FALSE(curve.empty());
  // One pixel thick and closed: every pixel touches exactly two others, its neighbours along the curve.
  for (const Point& p : curve) ASSERT_EQ(BlackNeighbours(curve, p), 2) << Where(p);

  // Walk once round from (119, 51) and note where each listed point comes.
  const std::vector<Point> listed = {{119, 51}, {116, 20}, {90, 5},  {63, 13}, {47, 24}, {26, 31},
                                     {7, 51},   {9, 82},   {36, 97}, {63, 95}, {75, 74}, {87, 66}};
  // At the start two neighbours are free and the scan order decides which way round to go. After
  // that, with exactly two neighbours for each pixel, one is where the walk came from and the
  // other is the next step, so no choice remains.
  std::vector<Point> walk{listed[0]};
  std::set<Point> visited{listed[0]};
  for (bool moved = true; moved;) {
    moved = false;
    for (int dy = -1; dy <= 1 && !moved; ++dy) {
      // Testing moved in both loops ends the search after one step; otherwise the walk would go on
      // from the new pixel with a half-finished scan.
      for (int dx = -1; dx <= 1 && !moved; ++dx) {
        const Point next{walk.back().first + dx, walk.back().second + dy};
        if (curve.count(next) && !visited.count(next)) {
          walk.push_back(next);
          visited.insert(next);
          moved = true;
        }
      }
    }
  }
  // Two separate loops would both pass the neighbour check above, but the walk covers just the one
  // it starts on and comes out shorter than the curve.
  EXPECT_EQ(walk.size(), curve.size()) << "the curve is not one loop";
  std::vector<std::size_t> at;
  for (const Point& p : listed) {
    const auto found = std::find(walk.begin(), walk.end(), p);
    ASSERT_NE(found, walk.end()) << Where(p) << " is not on the curve";
    at.push_back(static_cast<std::size_t>(found - walk.begin()));
  }
  // Either way round, as long as the order holds.
  if (at[1] > at.back()) std::reverse(at.begin() + 1, at.end());
  // The first listed point sits at position 0 in either direction, so only the positions after it
  // are reversed: 0, 300, 200, 100 would become 0, 100, 200, 300. A point out of turn breaks the
  // order both ways.
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));

  // The extremes: where the curve touches each side of its box.
  auto along = [&](auto select) {
    std::vector<Point> s;
    std::copy_if(pixels.begin(), pixels.end(), std::back_inserter(s), select);
    return BoxOf(s);
  };
  // These four lines are the sides of slot 1's ink box in kSlots, columns 6-121 and rows 5-99.
  // They also fix how far the curve runs along each side.
  EXPECT_EQ(along([](const Point& p) { return p.first == 6; }), (Box{6, 6, 52, 54}));
  EXPECT_EQ(along([](const Point& p) { return p.first == 121; }), (Box{121, 121, 31, 33}));
  EXPECT_EQ(along([](const Point& p) { return p.second == 5; }), (Box{78, 98, 5, 5}));
  EXPECT_EQ(along([](const Point& p) { return p.second == 99; }), (Box{42, 54, 99, 99}));
}

TEST(OutlineDrawing, SlotEightIsTheSameCurveFilledSilverInside) {
  const Picture& filled = DecodeSlotPicture(8);
  const SaveIfFailed save(filled, "slot8");
  // The curve comes from slot 1 and is used on slot 8 point for point, which works because both
  // pictures are 129 x 106 with the drawing in the same place.
  const std::set<Point> curve = AsSet(PixelsOf(DecodeSlotPicture(1), kBlack));
  EXPECT_TRUE(SamePixels(AsSet(PixelsOf(filled, kBlack)), curve));
  const std::set<Point> inside = Enclosed(filled, curve);
  // Guards the comparison below: a curve with a gap would enclose nothing, and an equally empty
  // silver set would then match it.
  EXPECT_GT(inside.size(), 6000u);
  EXPECT_TRUE(SamePixels(AsSet(PixelsOf(filled, kSilver)), inside));
}

TEST(RegionDrawing, SlotTwelveOutlinesTheRegionWithTwoCyanPixelsAtItsTip) {
  const Picture& region = DecodeSlotPicture(12);
  const SaveIfFailed save(region, "slot12");
  const std::vector<Point> blue = PixelsOf(region, kBlue);
  const std::set<Point> outline = AsSet(blue);
  // At least two, not exactly two as for slot 1, so the line may be thicker in places. Fewer than
  // two would mean a loose end.
  for (const Point& p : outline) EXPECT_GE(BlackNeighbours(outline, p), 2) << Where(p);
  for (const Point& p : std::vector<Point>{{15, 12}, {16, 12}, {84, 90}, {55, 90}}) {
    EXPECT_TRUE(outline.count(p)) << Where(p);
  }
  std::vector<Point> top, bottom;
  std::copy_if(blue.begin(), blue.end(), std::back_inserter(top),
               [](const Point& p) { return p.second == 12; });
  std::copy_if(blue.begin(), blue.end(), std::back_inserter(bottom),
               [](const Point& p) { return p.second == 101; });
  EXPECT_EQ(BoxOf(top), (Box{15, 16, 12, 12})) << "the tip";
  EXPECT_EQ(BoxOf(bottom), (Box{68, 72, 101, 101})) << "the lowest row";

  const std::set<Point> tip_cyan = {{18, 16}, {18, 17}};
  EXPECT_TRUE(SamePixels(AsSet(PixelsOf(region, kCyan)), tip_cyan));
  // The outline alone is the wall, so the cyan pixels count as inside by their position and not by
  // their colour.
  const std::set<Point> inside = Enclosed(region, outline);
  for (const Point& p : tip_cyan) EXPECT_TRUE(inside.count(p)) << Where(p) << " lies outside the outline";
}

TEST(RegionDrawing, SlotSeventeenFillsItCyanUnderTwoBlackAxes) {
  const Picture& filled = DecodeSlotPicture(17);
  const SaveIfFailed save(filled, "slot17");
  const std::set<Point> outline = AsSet(PixelsOf(DecodeSlotPicture(12), kBlue));
  EXPECT_TRUE(SamePixels(AsSet(PixelsOf(filled, kBlue)), outline)) << "the same outline";

  std::set<Point> axes;
  // Both axes are two pixels thick: rows 89-90 across columns 48-91, and columns 69-70 down rows
  // 71-117.
  for (int x = 48; x <= 91; ++x) axes.insert({{x, 89}, {x, 90}});
  for (int y = 71; y <= 117; ++y) axes.insert({{69, y}, {70, y}});
  std::set<Point> black, cyan;
  for (const Point& p : axes) {
    if (!outline.count(p)) black.insert(p);  // the outline lies on top
  }
  // The expected picture is built in layers: outline on top, then the axes, then cyan. Enclosed
  // ignores the axes, so their pixels have to be taken out of the cyan area here.
  for (const Point& p : Enclosed(filled, outline)) {
    if (!axes.count(p)) cyan.insert(p);
  }
  EXPECT_TRUE(SamePixels(AsSet(PixelsOf(filled, kBlack)), black));
  EXPECT_TRUE(SamePixels(AsSet(PixelsOf(filled, kCyan)), cyan));

  // Within the 113 x 113 slot the vertical axis shows from row 71 to the slot's bottom edge: 42 rows.
  int shown_rows = 0;
  for (int y = 0; y < 113; ++y) {
    // Blue counts as ink along with black because the outline covers the axis where they cross;
    // white and cyan mean that the axis is absent.
    const bool ink = PixelAt(filled, 69, y) != kWhite && PixelAt(filled, 70, y) != kWhite &&
                     PixelAt(filled, 69, y) != kCyan && PixelAt(filled, 70, y) != kCyan;
    if (y >= 71) {
      EXPECT_TRUE(ink) << "row " << y;
    }
    // The condition adds 0 or 1 for each row, and rows 71 to 112 make the expected 42.
    shown_rows += ink && y >= 71;
  }
  EXPECT_EQ(shown_rows, 42);
}

TEST(SurfaceDrawing, RedEdgesAndOrangeArcsMeetWhereTheyShould) {
  const Picture& surface = DecodeSlotPicture(19);
  const SaveIfFailed save(surface, "slot19");
  const std::set<Point> red = AsSet(PixelsOf(surface, kRed));
  const std::set<Point> orange = AsSet(PixelsOf(surface, kOrange));
  for (const Point& p : std::vector<Point>{{17, 97}, {109, 97}, {153, 25}, {113, 73}, {121, 49}, {132, 33}}) {
    EXPECT_TRUE(red.count(p)) << "corner or edge point " << Where(p);
  }
  for (const Point& p : std::vector<Point>{{84, 22}, {16, 97}, {105, 9}, {152, 25}}) {
    EXPECT_TRUE(orange.count(p)) << "arc point " << Where(p);
  }
  // The front edge peaks on row 82 at columns 60-64; nothing red lies above it between the side edges.
  std::vector<Point> peak;
  // The window runs from row 60 down to row 82 itself, so red ink above the expected peak would
  // enlarge the box and fail the check below.
  for (int x = 30; x <= 100; ++x) {
    for (int y = 60; y <= 82; ++y) {
      if (red.count({x, y})) peak.emplace_back(x, y);
    }
  }
  EXPECT_EQ(BoxOf(peak), (Box{60, 64, 82, 82}));
  // The back edges are dashed: apart from the solid edges (which the first and last dash touch at the
  // corners), the red ink falls into short dashes of 2 to 9 pixels, the highest on rows 9-10.
  Picture red_only = surface;
  // Turns everything but red to white, because InkComponents groups pixels of any colour and an
  // orange arc would join dashes that it touches. It works on a copy, so the saved picture keeps
  // its arcs.
  for (int y = 0; y < surface.height; ++y) {
    for (int x = 0; x < surface.width; ++x) {
      if (!red.count({x, y})) {
        // Three bytes for each pixel: at 160 pixels wide, (2, 1) starts at (160 + 2) * 3 = 486.
        const std::size_t at = static_cast<std::size_t>((y * surface.width + x) * 3);
        red_only.rgb[at] = red_only.rgb[at + 1] = red_only.rgb[at + 2] = 255;
      }
    }
  }
  std::vector<std::vector<Point>> parts = InkComponents(red_only);
  // Largest first, which puts the solid edges at index 0; the loop below starts at 1 to look at
  // the dashes alone.
  std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  ASSERT_GE(parts.size(), 2u);
  EXPECT_EQ(parts.size(), 18u) << "17 free dashes beside the solid edges";
  std::vector<Point> dash_pixels;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    EXPECT_GE(parts[i].size(), 2u);
    EXPECT_LE(parts[i].size(), 9u);
    dash_pixels.insert(dash_pixels.end(), parts[i].begin(), parts[i].end());
  }
  // Only the top is compared, as the highest dash is the one side of the box stated above.
  EXPECT_EQ(BoxOf(dash_pixels).top, 9);
}

}  // namespace
}  // namespace quelvo
