// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "assets/EmbeddedAssets.h"
#include "lesson/Errors.h"
#include "pictures/JpegDecoder.h"
#include "pictures/PictureCatalogue.h"

namespace quelvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// These tests check the embedded splash.jpg first as raw bytes, then through DecodeJpeg.
// SegmentsUpToScan splits the stream into marker segments, and the structure test compares them
// with fixed header bytes and with Huffman tables taken from libjpeg itself. The decoding test
// samples pixels of the result. The last two tests damage copies of the same stream and accept a
// PictureError with a message as the failure. The stream is returned as an owned vector, so a test
// can overwrite or shorten its copy.
Bytes SplashStream() {
  const std::span<const std::uint8_t> bytes = EmbeddedAsset("splash.jpg");
  return Bytes(bytes.begin(), bytes.end());
}

// With the marker at `offset`, the length field fills offset + 2 and offset + 3, and the body
// starts at offset + 4.
struct Segment {
  std::uint8_t marker;
  std::size_t offset;  // of the 0xFF
  Bytes body;          // after the length field
};

// The marker segments up to the first scan, then the scan's header; EOI is checked on its own.
std::vector<Segment> SegmentsUpToScan(const Bytes& s) {
  std::vector<Segment> segments;
  // SOI is a bare two-byte marker with no length field, so the walk starts just after it.
  std::size_t at = 2;
  while (at + 4 <= s.size()) {
    if (s[at] != 0xFF) {
      ADD_FAILURE() << "no marker at " << at;
      break;
    }
    const std::uint8_t marker = s[at + 1];
    // The length is big-endian and counts its own two bytes: 00 10 gives 16, which is a body of 14
    // bytes.
    const std::size_t length = static_cast<std::size_t>(s[at + 2] << 8 | s[at + 3]);
    // A length below 2 would put the body's end before its start, and one past the stream would
    // read outside the buffer.
    if (length < 2 || at + 2 + length > s.size()) {
      ADD_FAILURE() << "bad segment length at " << at;
      break;
    }
    segments.push_back({marker, at,
                        Bytes(s.begin() + static_cast<std::ptrdiff_t>(at + 4),
                              s.begin() + static_cast<std::ptrdiff_t>(at + 2 + length))});
    // Entropy-coded data follows the scan header and has no length fields, so the walk cannot go
    // on. The header is already stored, which makes it the last segment.
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return segments;
}

// The four tables of the JPEG standard's Annex K, as libjpeg's compressor sets them by default.
std::map<int, Bytes> StandardHuffmanTables() {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error manager has to be set before jpeg_create_compress, which reports its own failures
  // through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  info.in_color_space = JCS_RGB;
  info.input_components = 3;
  // The defaults depend on the input colour space, so that is set first. No compression is
  // started, so no destination is needed.
  jpeg_set_defaults(&info);
  std::map<int, Bytes> tables;
  auto add = [&](int key, const JHUFF_TBL* table) {
    // bits[0] is unused in libjpeg's table; bits[1] to bits[16] count the codes of each length.
    // Their sum is the number of symbols to append from huffval.
    Bytes b(table->bits + 1, table->bits + 17);
    int count = 0;
    for (std::uint8_t n : b) count += n;
    b.insert(b.end(), table->huffval, table->huffval + count);
    tables[key] = b;
  };
  for (int id = 0; id < 2; ++id) {
    add(id, info.dc_huff_tbl_ptrs[id]);
    // The key is built like the first byte of a table in the stream: high digit 1 for AC, low
    // digit the table number. The keys are 0x00, 0x01, 0x10 and 0x11.
    add(0x10 | id, info.ac_huff_tbl_ptrs[id]);
  }
  // This frees the tables, so their bytes must have been copied by now.
  jpeg_destroy_compress(&info);
  return tables;
}

TEST(SplashStream, IsBaselineJfifWithStandardTablesAndNothingElse) {
  const Bytes s = SplashStream();
  ASSERT_GT(s.size(), 4u) << "splash.jpg is not embedded";
  EXPECT_EQ(s[0], 0xFF);
  EXPECT_EQ(s[1], 0xD8) << "no SOI";
  EXPECT_EQ(s[s.size() - 2], 0xFF);
  EXPECT_EQ(s[s.size() - 1], 0xD9) << "no EOI at the end";
  // About 11,483 bytes: the quality was picked to give that size.
  EXPECT_NEAR(static_cast<double>(s.size()), 11483.0, 11483.0 * 0.05);

  const std::vector<Segment> segments = SegmentsUpToScan(s);
  ASSERT_FALSE(segments.empty());
  ASSERT_EQ(segments.front().marker, 0xE0) << "APP0 must follow SOI";
  const Bytes jfif = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  EXPECT_EQ(segments.front().body, jfif) << "JFIF 1.01, no unit, density 1:1, no thumbnail";

  std::map<int, Bytes> tables;
  int frames = 0;
  for (const Segment& seg : segments) {
    SCOPED_TRACE("marker 0x" + std::to_string(seg.marker) + " at " + std::to_string(seg.offset));
    EXPECT_NE(seg.marker, 0xFE) << "a comment";
    EXPECT_FALSE(seg.marker >= 0xE1 && seg.marker <= 0xEF) << "an application segment besides JFIF";
    // C4, C8 and CC lie within the range of frame markers but do not start frames; C4 carries the
    // Huffman tables checked below.
    EXPECT_FALSE(seg.marker >= 0xC1 && seg.marker <= 0xCF && seg.marker != 0xC4 && seg.marker != 0xC8 &&
                 seg.marker != 0xCC)
        << "a frame other than baseline";
    if (seg.marker == 0xC0) {
      ++frames;
      // Sizes are big-endian, so 1, 137 is 256 + 137 = 393 columns. Each component takes three
      // bytes: its id, its sampling factors and its quantization table.
      const Bytes sof = {8, 0, 210, 1, 137, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
      EXPECT_EQ(seg.body, sof) << "8 bits, 210 rows, 393 columns, Y 2x2, Cb and Cr 1x1";
    }
    if (seg.marker == 0xC4) {
      // One segment may hold several tables back to back, each a key byte, 16 counts and then the
      // symbols, so the next one starts where the symbols end.
      for (std::size_t at = 0; at + 17 <= seg.body.size();) {
        const int key = seg.body[at];
        int count = 0;
        for (std::size_t i = 1; i <= 16; ++i) count += seg.body[at + i];
        const std::size_t end = at + 17 + static_cast<std::size_t>(count);
        ASSERT_LE(end, seg.body.size());
        // The key byte is left out, so the value has the same layout as those from
        // StandardHuffmanTables.
        tables[key] = Bytes(seg.body.begin() + static_cast<std::ptrdiff_t>(at + 1),
                            seg.body.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
      }
    }
  }
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(segments.back().marker, 0xDA);
  EXPECT_EQ(tables, StandardHuffmanTables()) << "optimized or missing Huffman tables";
}

TEST(SplashStream, DecodesToTheChartAtFullSize) {
  const Picture picture = DecodeJpeg(SplashStream());
  ASSERT_EQ(picture.width, 393);
  ASSERT_EQ(picture.height, 210);
  ASSERT_EQ(picture.rgb.size(), 393u * 210u * 3u);
  EXPECT_EQ(SplashPicture().rgb, picture.rgb);

  // Colours within the format's blur of what the chart holds there.
  auto near = [&](int x, int y, int r, int g, int b, int tolerance) {
    // The pixel comes packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
    const std::uint32_t p = PixelAt(picture, x, y);
    const int pr = static_cast<int>(p >> 16 & 0xFF), pg = static_cast<int>(p >> 8 & 0xFF),
              pb = static_cast<int>(p & 0xFF);
    EXPECT_TRUE(std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance &&
                std::abs(pb - b) <= tolerance)
        << "(" << x << ", " << y << ") is " << pr << ", " << pg << ", " << pb;
  };
  near(3, 3, 255, 255, 255, 8);       // the white field
  // Thin lines get a wide tolerance because compression smears sharp edges, and colour is stored
  // at half resolution in both directions.
  near(200, 16, 0, 0, 0, 60);         // the frame's top edge
  near(107, 140, 0, 0, 0, 60);        // its left edge at 0
  near(234, 117, 0, 0, 0, 60);        // the zero line
  near(284, 100, 251, 127, 130, 16);  // inside the bar at x = 7
  near(309, 27, 17, 6, 199, 70);      // the curve's peak at t = 8
}

TEST(JpegDecoder, FailsCleanlyOnDamagedStreams) {
  const Bytes good = SplashStream();
  ASSERT_GT(good.size(), 1000u);
  // Where the first segment with this marker starts (at its 0xFF).
  auto first = [&](std::uint8_t marker) {
    for (const Segment& seg : SegmentsUpToScan(good)) {
      if (seg.marker == marker) return seg.offset;
    }
    ADD_FAILURE() << "no marker " << int{marker};
    // ADD_FAILURE does not stop the test, so the lambda still needs a value to return.
    return std::size_t{0};
  };
  const std::size_t scan = first(0xDA);
  // From the frame's 0xFF, +4 is the sample precision, +5 to +8 are height and width, and +9 is
  // the number of components.
  const std::size_t frame = first(0xC0);
  // Here +4 is the table's key and +5 its count of 1-bit codes; 200 is far more than one bit can
  // encode.
  const std::size_t huffman = first(0xC4);
  struct Damaged {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* message;  // libjpeg's, or a part of it
  };
  const Damaged cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, "Empty input file"},
      {"not a JPEG", [](Bytes& b) { b[0] = 'B', b[1] = 'M'; }, "Not a JPEG file"},
      {"SOI only", [](Bytes& b) { b.resize(2); }, "Premature end of JPEG file"},
      {"cut in the headers", [&](Bytes& b) { b.resize(scan / 2); }, "Premature end of JPEG file"},
      {"cut at the scan", [&](Bytes& b) { b.resize(scan); }, "Premature end of JPEG file"},
      {"cut in the middle", [](Bytes& b) { b.resize(b.size() / 2); }, "Premature end of JPEG file"},
      {"EOI missing", [](Bytes& b) { b.resize(b.size() - 2); }, "Premature end of JPEG file"},
      {"12-bit precision", [&](Bytes& b) { b[frame + 4] = 12; }, "precision 12"},
      {"zero components", [&](Bytes& b) { b[frame + 9] = 0; }, "Empty JPEG image"},
      {"bogus Huffman counts", [&](Bytes& b) { b[huffman + 5] = 200; }, "Huffman"},
      {"EOI inside the scan",
       [&](Bytes& b) {
         // Inside scan data a literal FF is followed by 00, so FF D9 is read as a real end marker
         // and the remaining blocks have no data.
         b[scan + 400] = 0xFF;
         b[scan + 401] = 0xD9;
       },
       "Corrupt JPEG data"},
  };
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an undamaged copy, so the offsets found in `good` still hold.
    Bytes stream = good;
    c.damage(stream);
    try {
      DecodeJpeg(stream);
      ADD_FAILURE() << "decoded";
    } catch (const PictureError& error) {
      const std::string message = error.what();
      EXPECT_FALSE(message.empty());
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
}

// Random damage anywhere: a stream either still decodes to the full picture or fails with a message, and
// never crashes or leaks (the sanitizer build runs this too).
TEST(JpegDecoder, RandomDamageDecodesOrFailsCleanly) {
  const Bytes good = SplashStream();
  ASSERT_FALSE(good.empty());
  // The fixed seed makes a failing round repeatable with the same standard library.
  std::mt19937 random(20240601);
  // Both bounds are inclusive. An empty stream would make size() - 1 wrap around, hence the
  // assertion above.
  std::uniform_int_distribution<std::size_t> position(0, good.size() - 1);
  std::uniform_int_distribution<int> value(0, 255);
  int failures = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes stream = good;
    // One to four bytes are overwritten, four in round 7 for example. This comes before the cut
    // because positions range over the full length.
    for (int i = 0; i <= round % 4; ++i) stream[position(random)] = static_cast<std::uint8_t>(value(random));
    if (round % 3 == 0) stream.resize(position(random));
    try {
      const Picture picture = DecodeJpeg(stream);
      // The size is checked against the picture's own dimensions, since damage to the header may
      // change them.
      EXPECT_EQ(picture.rgb.size(), static_cast<std::size_t>(picture.width * picture.height * 3));
    } catch (const PictureError& error) {
      EXPECT_GT(std::string(error.what()).size(), 0u);
      ++failures;
    }
  }
  // Only 100 of the 300 rounds shorten the stream, so at least one failure must come from
  // overwritten bytes alone.
  EXPECT_GT(failures, 100);
}

}  // namespace
}  // namespace quelvo
