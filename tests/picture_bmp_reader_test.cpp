// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lesson/Errors.h"
#include "pictures/BmpReader.h"

namespace quelvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the low 16 bits with the least significant byte first, so 24 becomes the bytes 24 and 0.
// It overwrites in place and never grows the vector, so at + 1 must already lie inside it.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Shifts by 0, 8, 16 and 24 bits, which gives the same least-significant-first order as Put16 over
// four bytes.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The pixel at (x, y) of the fixtures: distinct in every channel, so a swapped channel or row shows.
std::uint32_t FixtureColour(int x, int y) {
  // Red follows x, green follows y and blue follows both: (2, 1) gives 90, 70 and 55, or 0x5A4637.
  // The sums must stay below 256 or they carry into the next channel, which for red limits x to 6.
  return static_cast<std::uint32_t>((10 + 40 * x) << 16 | (20 + 50 * y) << 8 | (30 + 7 * x + 11 * y));
}

// A well-formed file as the slot pictures are stored: bottom-up rows of blue, green, red, zero-padded.
Bytes WellFormedBmp(int width, int height) {
  // Rounds the row up to a multiple of four bytes: width 3 takes 9 bytes and becomes 12, while
  // width 4 takes 12 and stays 12.
  const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  const std::size_t image = row * static_cast<std::size_t>(height);
  // The zero fill supplies the row padding and the header fields not set below, such as the
  // compression method at offset 30. A 3 x 2 picture takes 54 + 24 = 78 bytes.
  Bytes b(54 + image, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<std::uint32_t>(width));
  Put32(b, 22, static_cast<std::uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  Put32(b, 34, static_cast<std::uint32_t>(image));
  for (int y = 0; y < height; ++y) {
    // y counts from the top but the file begins with the bottom row, so with 3 x 2 pixels row 1
    // starts at byte 54 and row 0 at byte 66.
    const std::size_t start = 54 + row * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = FixtureColour(x, y);
      const std::size_t at = start + 3 * static_cast<std::size_t>(x);
      b[at] = static_cast<std::uint8_t>(c);
      b[at + 1] = static_cast<std::uint8_t>(c >> 8);
      b[at + 2] = static_cast<std::uint8_t>(c >> 16);
    }
  }
  return b;
}

TEST(BmpReader, ReadsRowsFromTheTopInRedGreenBlueWithoutPadding) {
  // Widths 1, 2, 3 and 4 need 1, 2, 3 and 0 padding bytes a row.
  for (const auto& [width, height] : {std::pair{1, 1}, std::pair{2, 3}, std::pair{3, 2}, std::pair{4, 2}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const Picture picture = ReadBmp(WellFormedBmp(width, height));
    // The size checks are fatal because the loops below would otherwise index a buffer of the
    // wrong length.
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    ASSERT_EQ(picture.rgb.size(), static_cast<std::size_t>(width * height * 3));
    for (int y = 0; y < height; ++y) {
      // PixelAt gives an opaque pixel with alpha in the top byte, so the fixture's 24-bit colour
      // needs 0xFF000000 added before comparing.
      for (int x = 0; x < width; ++x) EXPECT_EQ(PixelAt(picture, x, y), 0xFF000000u | FixtureColour(x, y));
    }
  }
}

struct Malformed {
  const char* name;
  std::function<void(Bytes&)> damage;
  const char* message;  // a part of the error's message
};

// Makes the size field agree again after a resize, so that a case gets past that check and reaches
// the one it is meant for.
void FixSizeField(Bytes& b) { Put32(b, 2, static_cast<std::uint32_t>(b.size())); }

// The expected text also fixes which check answers when a file breaks several rules. Cutting off
// the last byte leaves both the size field and the pixel data wrong, and the size field must be
// the one reported.
TEST(BmpReader, RejectsEveryDepartureFromTheStoredForm) {
  const Malformed cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, "too short: 0 bytes"},
      {"cut inside the headers", [](Bytes& b) { b.resize(53); }, "too short: 53 bytes"},
      {"no BM signature", [](Bytes& b) { b[1] = 'A'; }, "signature is not \"BM\""},
      {"size field one short", [](Bytes& b) { Put32(b, 2, static_cast<std::uint32_t>(b.size() - 1)); },
       "file size field says 77 bytes but the file has 78"},
      {"a last row cut short", [](Bytes& b) { b.resize(b.size() - 1); }, "file size field"},
      {"pixels after a colour table", [](Bytes& b) { Put32(b, 10, 58); }, "pixel offset is 58, not 54"},
      {"OS/2 core header", [](Bytes& b) { Put32(b, 14, 12); }, "information header is 12 bytes, not 40"},
      {"V5 header", [](Bytes& b) { Put32(b, 14, 124); }, "information header is 124 bytes"},
      {"zero width", [](Bytes& b) { Put32(b, 18, 0); }, "width 0 is not positive"},
      {"negative width", [](Bytes& b) { Put32(b, 18, 0xFFFFFFFD); }, "width -3 is not positive"},
      {"zero height", [](Bytes& b) { Put32(b, 22, 0); }, "height 0 is not positive"},
      {"top-down rows", [](Bytes& b) { Put32(b, 22, 0xFFFFFFFE); }, "height -2 is not positive"},
      {"two planes", [](Bytes& b) { Put16(b, 26, 2); }, "has 2 planes, not 1"},
      {"palette picture", [](Bytes& b) { Put16(b, 28, 8); }, "has 8 bits per pixel, not 24"},
      {"32 bits per pixel", [](Bytes& b) { Put16(b, 28, 32); }, "has 32 bits per pixel"},
      {"run-length coded", [](Bytes& b) { Put32(b, 30, 1); }, "is compressed (method 1)"},
      {"bit fields", [](Bytes& b) { Put32(b, 30, 3); }, "is compressed (method 3)"},
      {"image size left 0", [](Bytes& b) { Put32(b, 34, 0); },
       "image size field says 0 bytes but 3 x 2 rows take 24"},
      {"image size of unpadded rows", [](Bytes& b) { Put32(b, 34, 18); }, "image size field says 18 bytes"},
      {"a row missing",
       [](Bytes& b) {
         // Drops one padded row of 12 bytes. The image size field still says the right 24, so the
         // fault shows only when the bytes present are counted.
         b.resize(b.size() - 12);
         FixSizeField(b);
       },
       "pixel data is 12 bytes but 3 x 2 rows take 24"},
      {"bytes after the last row",
       [](Bytes& b) {
         b.resize(b.size() + 4);
         FixSizeField(b);
       },
       "pixel data is 28 bytes but 3 x 2 rows take 24"},
      {"rows stored unpadded, sizes agreeing",
       [](Bytes& b) {
         // Two rows of 9 bytes make 18, and both size fields agree with that. What remains to
         // reject the file is the row length worked out from the width.
         b.resize(54 + 18);
         FixSizeField(b);
         Put32(b, 34, 18);
       },
       "image size field says 18 bytes but 3 x 2 rows take 24"},
      // The largest dimensions: the checks must not wrap around or allocate for them.
      {"huge dimensions",
       [](Bytes& b) {
         // The padded rows would take about 1.38e19 bytes, which fits an unsigned 64-bit number
         // but not a signed one.
         Put32(b, 18, 0x7FFFFFFF);
         Put32(b, 22, 0x7FFFFFFF);
       },
       "image size field says 24 bytes but 2147483647 x 2147483647 rows take"},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.name);
    // Built afresh for each case, so one case's damage cannot carry over into the next.
    Bytes file = WellFormedBmp(3, 2);  // rows of 9 pixel bytes and 3 padding bytes
    c.damage(file);
    try {
      ReadBmp(file);
      ADD_FAILURE() << "accepted";
    } catch (const PictureError& error) {
      const std::string message = error.what();
      // Searching backwards from position 0 can match only at the very start, which makes this a
      // prefix test.
      EXPECT_EQ(message.rfind("Bitmap ", 0), 0u) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace quelvo
