// SPDX-License-Identifier: GPL-3.0-or-later
// A lesson's own pictures: the PNG decoder, reading a lesson folder's pictures, and what quelvo-check says
// about them.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempLesson.h"
#include "check/PictureCheck.h"
#include "lesson/Errors.h"
#include "pictures/BmpReader.h"
#include "pictures/LessonPictures.h"
#include "pictures/PngDecoder.h"
#include "pictures/PngEncoder.h"
#include "stage/SlotPictures.h"
#include "stage/Stage.h"

namespace quelvo {
namespace {

using testing::TempFolder;

// Written as alpha, red, green, blue. kClear is black at alpha 0, so a format that drops alpha
// turns it into plain black, and the tests can tell.
constexpr QRgb kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kClear = 0x00000000u;

std::string Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format));
  return bytes.toStdString();
}

// A view, not a copy: the string must outlive it. Passing Bytes(Encoded(...)) straight to a call
// is fine, because the temporary lives until that call has returned.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A 4 x 3 picture, white with black, red and (where the format has it) transparent pixels; bottom-left white.
QImage Sample(QImage::Format format) {
  // Drawn in ARGB32 and converted last, because setPixel on an indexed image takes a palette
  // index, not a colour.
  QImage image(4, 3, QImage::Format_ARGB32);
  image.fill(kWhite);
  image.setPixel(1, 0, kBlack);
  image.setPixel(2, 1, kRed);
  image.setPixel(3, 2, kClear);
  return image.convertToFormat(format);
}

std::vector<QRgb> PixelsOf(const Picture& picture) {
  std::vector<QRgb> pixels;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) pixels.push_back(PixelAt(picture, x, y));
  }
  return pixels;
}

// The bottom-left pixel: the colour a slot lets show through.
QRgb Corner(const Picture& picture) { return PixelAt(picture, 0, picture.height - 1); }

TEST(PngDecoder, TakesEveryColourTypeAsRgbWithTransparentPixelsSeeThrough) {
  struct Case {
    const char* name;
    QImage image;
    QRgb transparent_becomes;  // the pixel at (3, 2)
  };
  QImage palette = Sample(QImage::Format_Indexed8);
  const std::vector<Case> cases = {
      {"RGB", Sample(QImage::Format_RGB32), kBlack},  // no alpha: the transparent black stays black
      {"RGBA", Sample(QImage::Format_ARGB32), kWhite},
      {"16-bit RGBA", Sample(QImage::Format_RGBA64), kWhite},
      {"palette with transparency", palette, kWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture picture = DecodePng(Bytes(Encoded(c.image, "PNG")));
    ASSERT_EQ(picture.width, 4);
    ASSERT_EQ(picture.height, 3);
    // Pixels are listed row by row from the top, so (x, y) is at y * 4 + x: index 1 is (1, 0), 6
    // is (2, 1) and 11 is (3, 2), the one transparent in Sample.
    std::vector<QRgb> expected(12, kWhite);
    expected[1] = kBlack;
    expected[6] = kRed;
    expected[11] = c.transparent_becomes;
    EXPECT_EQ(PixelsOf(picture), expected);
    EXPECT_EQ(Corner(picture), kWhite);
  }
  // Grey and one-bit pictures: black and white as they are.
  for (QImage::Format format : {QImage::Format_Grayscale8, QImage::Format_Mono}) {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(kWhite);
    image.setPixel(2, 0, kBlack);
    const Picture picture = DecodePng(Bytes(Encoded(image.convertToFormat(format), "PNG")));
    EXPECT_EQ(PixelsOf(picture), (std::vector<QRgb>{kWhite, kWhite, kBlack, kWhite, kWhite, kWhite}))
        << format;
  }
}

// Alpha below 128 makes a pixel see-through, and it takes the bottom-left colour, or white when
// that corner is see-through itself; from 128 up the pixel shows its own colour, made fully
// opaque. So in the first picture the pixels at alpha 0 and 127 both turn red, and in the second,
// blue at 128 becomes 0xFF0000FF.
TEST(PngDecoder, TransparencyTakesTheCornersColourOrWhiteWhenTheCornerIsTransparent) {
  QImage red_corner(2, 2, QImage::Format_ARGB32);
  red_corner.fill(kWhite);
  red_corner.setPixel(0, 1, kRed);
  red_corner.setPixel(1, 0, kClear);
  red_corner.setPixel(1, 1, qRgba(0, 0, 0, 127));  // less than half opaque
  Picture picture = DecodePng(Bytes(Encoded(red_corner, "PNG")));
  EXPECT_EQ(Corner(picture), kRed);
  EXPECT_EQ(PixelsOf(picture), (std::vector<QRgb>{kWhite, kRed, kRed, kRed}));

  QImage clear_corner(2, 1, QImage::Format_ARGB32);
  clear_corner.setPixel(0, 0, kClear);
  clear_corner.setPixel(1, 0, qRgba(0, 0, 255, 128));  // half opaque: shown, at full strength
  picture = DecodePng(Bytes(Encoded(clear_corner, "PNG")));
  EXPECT_EQ(Corner(picture), kWhite);
  EXPECT_EQ(PixelsOf(picture), (std::vector<QRgb>{kWhite, 0xFF0000FFu}));
}

// The chunk starting at `at` given back its right CRC after its data was changed.
void FixCrc(std::string& png, std::size_t at) {
  // A PNG chunk is a four-byte length, a four-byte type, the data and a CRC, with numbers high
  // byte first. Each char goes through unsigned char because a negative one would spread its sign
  // over the higher bits. The whole chunk has to lie inside the string.
  const auto length = static_cast<std::size_t>(
      static_cast<unsigned char>(png[at]) << 24 | static_cast<unsigned char>(png[at + 1]) << 16 |
      static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]));
  // The CRC covers the type and the data but not the length, hence the start at at + 4 and length
  // + 4 bytes.
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), static_cast<uInt>(length + 4));
  for (int k = 0; k < 4; ++k)
    png[at + 8 + length + static_cast<std::size_t>(k)] = static_cast<char>(crc >> (24 - 8 * k));
}

TEST(PngDecoder, RefusesDamagedFilesWithLibpngsReason) {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(kWhite);
  for (int i = 0; i < 30; ++i) image.setPixel(i, i, kBlack);
  const std::string good = Encoded(image, "PNG");
  // The intact file has to decode, or the refusals below would prove nothing about the damage.
  ASSERT_NO_THROW(DecodePng(Bytes(good)));
  // The type name follows the chunk's length field, so the chunk itself starts four bytes before
  // it.
  const std::size_t idat = good.find("IDAT") - 4;
  ASSERT_NE(good.find("IDAT"), std::string::npos);

  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  std::vector<Case> cases;
  // The signature is 8 bytes and the header chunk 25, so cuts at 8 and 33 fall cleanly after one
  // of them, while 7 and 20 fall inside. idat + 10 stops two bytes into the pixel data, size - 12
  // drops the whole end chunk and size - 1 just its last byte.
  for (std::size_t size : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{20}, std::size_t{33},
                           idat + 10, good.size() - 12, good.size() - 1}) {
    const char* reason = size < 8 ? "no PNG signature" : "truncated";
    cases.push_back({"cut", good.substr(0, size), reason});
  }
  std::string flipped_header = good;
  // Bytes 16 to 19 hold the width, high byte first, so this bit adds 256 to it: 40 becomes 296.
  // The chunk's CRC no longer fits, and that is the reason expected.
  flipped_header[18] ^= 0x01;  // inside IHDR's width
  cases.push_back({"IHDR byte changed", flipped_header, "CRC"});
  std::string flipped_data = good;
  flipped_data[idat + 12] ^= 0x40;
  cases.push_back({"IDAT byte changed", flipped_data, "IDAT"});
  std::string bad_stream = good;
  // Six data bytes behind the two-byte zlib header are overwritten. FixCrc then makes the chunk's
  // checksum agree, so the damage has to be noticed in decompression; the expected text is just
  // the common prefix, which leaves the wording open.
  for (std::size_t k = idat + 10; k < idat + 16; ++k) bad_stream[k] = '\xFF';
  FixCrc(bad_stream, idat);
  cases.push_back({"compressed data damaged under a good CRC", bad_stream, "PNG file"});
  cases.push_back({"bytes after IEND", good + "junk", "4 bytes after its end"});
  std::string signature = good;
  signature[1] = 'Q';
  cases.push_back({"signature", signature, "no PNG signature"});
  QImage wide(kMaxPictureSide + 1, 1, QImage::Format_RGB32);
  wide.fill(kWhite);
  cases.push_back({"wider than the limit", Encoded(wide, "PNG"), "Image width exceeds user limit"});

  for (const Case& c : cases) {
    // The cut files share one name, so the size tells them apart.
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) + " bytes");
    try {
      DecodePng(Bytes(c.bytes));
      ADD_FAILURE() << "decoded";
    } catch (const PictureError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << std::string(error.what());
      // rfind from position 0 can match only at the very start, so this checks for a prefix.
      EXPECT_EQ(std::string(error.what()).rfind("PNG file: ", 0), 0u) << std::string(error.what());
    }
  }
}

// BMP numbers are stored low byte first, the reverse of PNG. The bytes must already exist, since
// they are overwritten and not appended; bits of value above the sixteenth are dropped.
void PutU16(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 2; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// A 32-bit BMP of 3 x 2 pixels as paint programs write one with alpha: top row black (opaque), red at alpha
// 0x7F, green at alpha 0x80; bottom row white (opaque), blue at alpha 0, black at `fourth`.
std::string Bmp32(std::uint32_t info_size, std::uint32_t compression, std::uint8_t fourth = 0xFF) {
  // The file header is 14 bytes, so pixels start at 54, 122 or 138 for info headers of 40, 108 or
  // 124. The literals below need their lengths spelled out, because a zero byte would otherwise
  // end them. Four bytes a pixel need no row padding: 3 x 2 pixels are 24 bytes.
  const std::size_t headers = 14 + info_size;
  // Blue, green, red, alpha; rows bottom-up.
  const std::string pixels = std::string("\xFF\xFF\xFF\xFF", 4) + std::string("\xFF\x00\x00\x00", 4) +
                             std::string("\x00\x00\x00", 3) + static_cast<char>(fourth) +
                             std::string("\x00\x00\x00\xFF", 4) + std::string("\x00\x00\xFF\x7F", 4) +
                             std::string("\x00\xFF\x00\x80", 4);
  std::string bytes(headers, '\0');
  bytes[0] = 'B';
  bytes[1] = 'M';
  PutU32(bytes, 2, static_cast<std::uint32_t>(headers + pixels.size()));
  PutU32(bytes, 10, static_cast<std::uint32_t>(headers));
  PutU32(bytes, 14, info_size);
  PutU32(bytes, 18, 3);
  // A positive height means the rows run bottom-up, which is why the white, blue and black pixels
  // come first above.
  PutU32(bytes, 22, 2);
  PutU16(bytes, 26, 1);
  PutU16(bytes, 28, 32);
  PutU32(bytes, 30, compression);
  PutU32(bytes, 34, static_cast<std::uint32_t>(pixels.size()));
  // From version 4 on the info header itself holds the masks for red, green, blue and alpha. They
  // match the byte order blue, green, red, alpha when a pixel is read as a little-endian number.
  if (info_size >= 108) {
    PutU32(bytes, 54, 0x00FF0000u);
    PutU32(bytes, 58, 0x0000FF00u);
    PutU32(bytes, 62, 0x000000FFu);
    PutU32(bytes, 66, 0xFF000000u);
  }
  return bytes + pixels;
}

TEST(LessonBmp, TakesThirtyTwoBitPicturesWithTransparentPixelsSeeThrough) {
  constexpr QRgb kGreen = 0xFF00FF00u;
  // Top row: black, then red at 0x7F, which is see-through and takes the white corner, then green
  // at 0x80, which shows. Bottom row: the white corner, blue at alpha 0 turned white, and opaque
  // black.
  const std::vector<QRgb> with_alpha = {kBlack, kWhite, kGreen, kWhite, kWhite, kBlack};
  const struct {
    const char* form;
    std::string file;
    std::vector<QRgb> pixels;
  } cases[] = {
      {"40-byte header, alpha in the fourth byte", Bmp32(40, 0), with_alpha},
      {"version 4 header, bit fields", Bmp32(108, 3), with_alpha},
      {"version 5 header, bit fields", Bmp32(124, 3), with_alpha},
      // The blue pixel at alpha 0 is see-through, not black: the black one at 0x00 in a file with alpha.
      {"version 5, a transparent black",
       Bmp32(124, 3, 0x00),
       {kBlack, kWhite, kGreen, kWhite, kWhite, kWhite}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PixelsOf(ReadLessonBmp(Bytes(c.file))), c.pixels) << c.form;
  }

  // Where no pixel's fourth byte is set, it is no alpha: every pixel shows its own colour.
  std::string unused = Bmp32(40, 0);
  // The first pixel follows 54 bytes of headers and its fourth byte is three further on; steps of
  // four clear that byte in each pixel. Red and blue, white in the cases above, must now keep
  // their colours.
  for (std::size_t at = 54 + 3; at < unused.size(); at += 4) unused[at] = 0;
  EXPECT_EQ(PixelsOf(ReadLessonBmp(Bytes(unused))),
            (std::vector<QRgb>{kBlack, kRed, kGreen, kWhite, 0xFF0000FFu, kBlack}));

  // A 24-bit file reads as the built-in reader reads it.
  const std::string bmp24 = Encoded(Sample(QImage::Format_RGB32), "BMP");
  EXPECT_EQ(ReadLessonBmp(Bytes(bmp24)), ReadBmp(Bytes(bmp24)));
}

// What no reader could show, or what would take more than a picture may: refused with the reason. Fields
// that writers fill in carelessly (the file and image sizes, a pixel offset of 0, any masks) are not.
TEST(LessonBmp, RefusesOnlyWhatCannotBeShownWithTheReason) {
  // The file is taken by value and a changed copy returned, so v5 and plain stay intact and calls
  // can be nested. Planes at 26 and bits per pixel at 28 are two-byte fields: writing four bytes
  // there would spill into the next field, hence size.
  const auto with = [](std::string bytes, std::size_t at, std::uint32_t value, int size = 4) {
    if (size == 2) {
      PutU16(bytes, at, static_cast<std::uint16_t>(value));
    } else {
      PutU32(bytes, at, value);
    }
    return bytes;
  };
  const std::string v5 = Bmp32(124, 3);
  const std::string plain = Bmp32(40, 0);
  // Eight bits a pixel with no room for the palette after the header.
  const std::string no_palette = with(plain, 28, 8, 2);
  // v5 is 138 bytes of headers and 24 of pixels, plain 54 and 24. Cutting four bytes off v5 leaves
  // 20 of 24, and a pixel offset of 200 lies past the end at 162, leaving 0. Separate masks after
  // a 40-byte header would end at 66, beyond the cut at 60. A palette of 256 colours takes 1024
  // bytes; only 24 follow the header, and substr simply stops at the file's end.
  const struct {
    std::string file;
    const char* reason;
  } cases[] = {
      {with(v5, 0, 'B' | 'A' << 8, 2), "signature is not \"BM\""},
      {with(v5, 14, 20), "information header of 20 bytes is of no known version"},
      {with(v5.substr(0, 100), 2, 100), "too short: 100 bytes, its headers take 138"},
      {v5.substr(0, v5.size() - 4), "pixel data is 20 bytes but 3 x 2 rows take 24"},
      {with(v5, 10, 200), "pixel data is 0 bytes but 3 x 2 rows take 24"},
      {with(v5, 18, 0), "width 0 is not positive"},
      {with(v5, 22, 0), "height is 0"},
      {with(v5, 22, 4097), "3 x 4097 pixels, more than 4096 a side"},
      {with(v5, 26, 2, 2), "has 2 planes, not 1"},
      {with(v5, 28, 2, 2), "has 2 bits per pixel, not 1, 4, 8, 16, 24 or 32"},
      {with(with(v5, 28, 8, 2), 30, 1), "run-length compressed (method 1)"},
      {with(with(v5, 28, 4, 2), 30, 2), "run-length compressed (method 2)"},
      {with(with(v5, 28, 24, 2), 30, 4), "with 24 bits per pixel has compression method 4"},
      {with(with(plain, 28, 16, 2), 30, 3).substr(0, 60), "too short for its bit fields"},
      {no_palette.substr(0, 54 + 100), "too short for its palette of 256 colours"},
  };
  for (const auto& c : cases) {
    try {
      ReadLessonBmp(Bytes(c.file));
      ADD_FAILURE() << c.reason << ": read";
    } catch (const PictureError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }

  // The same picture whatever those careless fields say.
  const std::vector<QRgb> pixels = PixelsOf(ReadLessonBmp(Bytes(v5)));
  // In turn the file size, the image size, the pixel offset and the horizontal resolution are
  // changed. With an offset of 0 the reader must take the pixels to start right after the headers,
  // at 138.
  for (const std::string& careless :
       {with(v5, 2, 0), with(v5, 34, 0), with(v5, 10, 0), with(v5, 38, 12345)}) {
    EXPECT_EQ(PixelsOf(ReadLessonBmp(Bytes(careless))), pixels);
  }
}

TEST(LessonPictures, ReadingAFileNamesItInEveryFailure) {
  TempFolder folder;
  const std::filesystem::path bmp = folder.path() / "Im3.bmp";
  ASSERT_TRUE(Sample(QImage::Format_RGB32).save(QString::fromStdString(bmp.string()), "BMP"));
  const Picture picture = ReadLessonPicture(bmp);
  EXPECT_EQ(PixelAt(picture, 1, 0), kBlack);
  EXPECT_EQ(Corner(picture), kWhite);

  const std::filesystem::path sparse = folder.path() / "Im4.png";
  { std::ofstream(sparse) << ""; }
  // One byte over the limit, and all of it zeros. The error names the size and not a missing PNG
  // signature, so the size is judged before the content.
  std::filesystem::resize_file(sparse, kMaxPictureFileBytes + 1);
  std::filesystem::create_directory(folder.path() / "Im5.png");
  QImage tall(1, kMaxPictureSide + 1, QImage::Format_RGB32);
  tall.fill(kWhite);
  ASSERT_TRUE(tall.save(QString::fromStdString((folder.path() / "Im6.bmp").string()), "BMP"));
  // 24-bit pixels under a 32-bit header: too few for its rows.
  std::string bmp32 = Encoded(Sample(QImage::Format_RGB32), "BMP");
  // Byte 28 is the low byte of the bits per pixel. Each row of four 24-bit pixels is 12 bytes, 36
  // in all, while 32 bits would need 4 x 4 x 3 = 48.
  bmp32[28] = 32;
  folder.Write("Im7.bmp", bmp32);

  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"Im2.png", "No such file"},       {"Im4.png", "more than the 64 MiB"},
      {"Im5.png", "not a regular file"}, {"Im6.bmp", "more than 4096 a side"},
      {"Im7.bmp", "4 x 3 rows take 48"},
  };
  for (const auto& c : cases) {
    const std::filesystem::path file = folder.path() / c.name;
    try {
      ReadLessonPicture(file);
      ADD_FAILURE() << c.name << " was read";
    } catch (const PictureError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(file.string() + ": ", 0), 0u) << std::string(error.what());
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << std::string(error.what());
    }
  }
}

// The tools' fast encoder gives back every pixel: odd sizes, rows with padding after them, one pixel.
TEST(PngEncoder, DecodesToTheSamePixels) {
  // QImage pads its rows to a multiple of four bytes: 3 becomes 4, 21 becomes 24 and 2403 becomes
  // 2404, so each size has padding that the encoder has to skip.
  for (const QSize size : {QSize(1, 1), QSize(7, 3), QSize(801, 17)}) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x)
        image.setPixel(x, y, qRgb(x * 37 % 256, y * 91 % 256, (x ^ y) % 256));
    }
    ASSERT_GT(static_cast<size_t>(image.bytesPerLine()), static_cast<size_t>(size.width()) * 3 - 1);
    const std::vector<std::uint8_t> png =
        EncodePng(size.width(), size.height(),
                  std::span<const std::uint8_t>(image.constBits(), static_cast<size_t>(image.sizeInBytes())),
                  static_cast<size_t>(image.bytesPerLine()));
    const Picture decoded = DecodePng(png);
    ASSERT_EQ(decoded.width, size.width());
    ASSERT_EQ(decoded.height, size.height());
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x)
        ASSERT_EQ(PixelAt(decoded, x, y), image.pixel(x, y)) << x << ", " << y;
    }
  }
  // Two rows of 12 bytes are promised and none given; the encoder has to refuse rather than read
  // past the empty span.
  EXPECT_THROW(EncodePng(4, 2, std::span<const std::uint8_t>(), 12), PictureError);
}

// A series of pictures, each changed from the one before in some rows, as the window's frames are: every
// file decodes, by our reader and by Qt's, to exactly its own picture, whichever rows were kept compressed
// from the one before (a change in a row also changes how the row below it is filtered).
TEST(PngEncoder, EachPictureOfASeriesDecodesToItself) {
  const QSize size(200, 120);  // several bands of rows, the last one short
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, qRgb(x % 7 * 30, y * 2, 90));
  }
  // A stride with padding after each row: the encoder must read rows where the picture says.
  const int stride = size.width() * 4 + 12;
  const auto expect_encodes = [&](PngSeriesEncoder& encoder, const QImage& picture, const std::string& what) {
    SCOPED_TRACE(what);
    std::vector<std::uint8_t> padded(static_cast<size_t>(stride * picture.height()), 0xAB);
    for (int y = 0; y < picture.height(); ++y)
      std::memcpy(padded.data() + y * stride, picture.constScanLine(y),
                  static_cast<size_t>(size.width()) * 4);
    const std::vector<std::uint8_t> png = encoder.Encode(padded, static_cast<size_t>(stride));
    const Picture decoded = DecodePng(png);
    ASSERT_EQ(decoded.width, picture.width());
    ASSERT_EQ(decoded.height, picture.height());
    const QImage read = QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG");
    ASSERT_FALSE(read.isNull());
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        ASSERT_EQ(PixelAt(decoded, x, y), picture.pixel(x, y)) << x << ", " << y;
        ASSERT_EQ(read.pixel(x, y), picture.pixel(x, y)) << x << ", " << y;
      }
    }
  };
  for (const bool reuse : {true, false}) {
    SCOPED_TRACE(reuse ? "kept from one to the next" : "nothing kept");
    PngSeriesEncoder encoder(size.width(), size.height(), PixelLayout::Xrgb32, reuse);
    expect_encodes(encoder, image, "the first");
    expect_encodes(encoder, image, "the same again");
    // One changed pixel in each row in turn: the first, a band's first and last rows, the picture's last.
    for (int y = 0; y < size.height(); ++y) {
      image.setPixel((y * 13) % size.width(), y, qRgb(255, y, 0));
      expect_encodes(encoder, image, "row " + std::to_string(y) + " changed");
    }
    image.fill(qRgb(10, 200, 30));
    expect_encodes(encoder, image, "every row changed");
  }
  EXPECT_THROW(PngSeriesEncoder(0, 5, PixelLayout::Xrgb32), PictureError);
  PngSeriesEncoder encoder(size.width(), size.height(), PixelLayout::Xrgb32);
  const std::vector<std::uint8_t> short_by_a_row(800 * 119);
  EXPECT_THROW(encoder.Encode(short_by_a_row, 800), PictureError);
  EXPECT_THROW(encoder.Encode(std::vector<std::uint8_t>(800 * 120), 799), PictureError);
}

// `image` as an interlaced (Adam7) RGBA PNG, which fills each row over several passes.
std::string InterlacedPng(const QImage& image) {
  // RGBA8888 lays out its bytes as red, green, blue, alpha on any machine, the order in which
  // libpng takes them.
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The lambda captures nothing, so it can serve as a C callback; the string to append to reaches
  // it through libpng's io pointer.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t size) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), size);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(rgba.width()), static_cast<png_uint_32>(rgba.height()), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // libpng wants non-const row pointers but only reads through them when writing. They point into
  // rgba, which has to live until png_write_png returns.
  std::vector<png_bytep> rows(static_cast<std::size_t>(rgba.height()));
  for (int y = 0; y < rgba.height(); ++y)
    rows[static_cast<std::size_t>(y)] = const_cast<uchar*>(rgba.constScanLine(y));
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// 40 x 30, every pixel its own colour, a transparent pixel inside the kept corner and a red bottom-left
// pixel, so that a wrong row, column or see-through colour shows.
QImage Patterned() {
  QImage image(40, 30, QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    // Red grows with x to 234 and green with y to 232, so neither wraps at 256 and each pixel's
    // colour tells its place.
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) % 251));
  }
  image.setPixel(2, 1, kClear);
  image.setPixel(0, 29, kRed);
  return image;
}

TEST(LessonPictures, KeepOnlyTheSlotsCornerAndTheBottomLeftPixel) {
  const QImage source = Patterned();
  TempFolder folder;
  folder.Write("Im1.png", Encoded(source, "PNG"));
  folder.Write("Im2.png", InterlacedPng(source));
  ASSERT_TRUE(source.save(QString::fromStdString((folder.path() / "Im3.bmp").string()), "BMP"));
  ASSERT_TRUE(source.convertToFormat(QImage::Format_RGB32)
                  .save(QString::fromStdString((folder.path() / "Im4.bmp").string()), "BMP"));

  // When the bottom row is not among the rows asked for, it is added as one more: 5 rows become 6,
  // and 29 become 30. Asking for 30 already includes it, and a slot of 129 x 105 is trimmed to the
  // picture.
  const struct {
    const char* what;
    PictureKeep keep;
    int width, height;  // of the kept picture
  } keeps[] = {
      {"a corner: 7 x 5 and the bottom row", {7, 5}, 7, 6},
      {"all rows, fewer columns", {9, 30}, 9, 30},
      {"all columns, fewer rows", {40, 29}, 40, 30},
      {"a slot larger than the picture keeps it whole", {129, 105}, 40, 30},
  };
  for (const char* name : {"Im1.png", "Im2.png", "Im3.bmp", "Im4.bmp"}) {
    const Picture whole = ReadLessonPicture(folder.path() / name);
    for (const auto& k : keeps) {
      SCOPED_TRACE(std::string(name) + ", " + k.what);
      const Picture kept = ReadLessonPicture(folder.path() / name, k.keep);
      ASSERT_EQ(kept.width, k.width);
      ASSERT_EQ(kept.height, k.height);
      EXPECT_EQ(Corner(kept), Corner(whole));
      // In the first case the kept picture has a sixth row that comes from row 29 and not row 5,
      // so only the rows asked for are compared at equal positions.
      const int rows = std::min(k.keep.height, whole.height);
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < kept.width; ++x)
          ASSERT_EQ(PixelAt(kept, x, y), PixelAt(whole, x, y)) << x << "," << y;
      }
      EXPECT_EQ(kept, KeptPart(whole, k.keep));
    }
  }
  // The transparent pixel took the corner's red, kept or whole alike.
  EXPECT_EQ(PixelAt(ReadLessonPicture(folder.path() / "Im2.png", {7, 5}), 2, 1), kRed);
}

// Bytes this process has read through read() and its kind since it started.
std::uint64_t BytesReadSoFar() {
  // Linux counts in rchar the bytes returned by read calls even when they come from the page
  // cache, so a repeated read still shows. Reading this file adds a little too, so comparisons
  // need some slack.
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

TEST(SlotPictures, ARestartReadsOnlyThePicturesWhoseFilesChanged) {
  TempFolder folder;
  const std::filesystem::path script = folder.Write("lesson/lesson.tvk", "Stop\r\n");
  QImage big(1500, 1500, QImage::Format_RGB32);
  big.fill(kWhite);
  // At i = 0 this puts black at (0, 0), and row 0 gets no other pixel, so (1, 0) stays white; both
  // are checked below.
  for (int i = 0; i < 1500; ++i) big.setPixel(i, (i * 7) % 1500, qRgb(i % 256, 0, 0));  // not all white
  const std::string bytes = Encoded(big, "PNG");
  for (int slot : {1, 6, 17}) folder.Write("lesson/Im" + std::to_string(slot) + ".png", bytes);

  Stage stage;
  SlotPictures pictures(stage);
  // Done before the first count, so loading the built-in pictures is not part of it.
  pictures.LoadBuiltIn();
  const std::uint64_t before_first = BytesReadSoFar();
  pictures.LoadLesson(script);
  const std::uint64_t first = BytesReadSoFar() - before_first;
  EXPECT_GE(first, 3 * bytes.size());
  // What the slots keep is their own size (and the bottom row), not the 1500 x 1500 pictures.
  EXPECT_EQ(stage.Slot(6).picture.size(), QSize(353, 74));
  EXPECT_EQ(stage.Slot(1).picture.pixel(0, 0), kBlack);
  EXPECT_EQ(stage.Slot(1).picture.pixel(1, 0), kWhite);

  const std::uint64_t before_second = BytesReadSoFar();
  pictures.LoadLesson(script);
  // Less than one file's length means that none of the three was read through, while small reads
  // such as /proc/self/io are allowed for.
  EXPECT_LT(BytesReadSoFar() - before_second, bytes.size()) << "an unchanged picture was read again";

  // A file written again is read again, and its slot shows the new picture; the others stay unread.
  QImage red(20, 10, QImage::Format_RGB32);
  red.fill(kRed);
  const std::string red_bytes = Encoded(red, "PNG");
  folder.Write("lesson/Im6.png", red_bytes);
  const std::uint64_t before_third = BytesReadSoFar();
  pictures.LoadLesson(script);
  EXPECT_LT(BytesReadSoFar() - before_third, bytes.size());
  EXPECT_EQ(stage.Slot(6).picture.size(), QSize(20, 10));
  EXPECT_EQ(stage.Slot(6).picture.pixel(0, 0), kRed);

  // A picture taken away gives its slot back its built-in picture.
  std::filesystem::remove(folder.path() / "lesson/Im17.png");
  pictures.LoadLesson(script);
  EXPECT_EQ(stage.Slot(17).picture.size(), QSize(DecodeSlotPicture(17).width, DecodeSlotPicture(17).height));
}

TEST(LessonPictures, AFolderGivesEachSlotItsPngOrBmpAndListsWhatCouldNotBeRead) {
  TempFolder folder;
  const std::filesystem::path script = folder.Write("lesson/lesson.tvk", "Stop\r\n");
  const std::filesystem::path dir = script.parent_path();
  const auto save = [&](const QImage& image, const char* name, const char* format) {
    ASSERT_TRUE(image.save(QString::fromStdString((dir / name).string()), format));
  };
  save(Sample(QImage::Format_RGB32), "Im3.png", "PNG");
  save(Sample(QImage::Format_RGB32).mirrored(true, false), "Im8.png", "PNG");
  save(Sample(QImage::Format_RGB32), "Im8.bmp", "BMP");  // passed over: the PNG comes first
  save(Sample(QImage::Format_RGB32), "Im22.bmp", "BMP");
  save(Sample(QImage::Format_RGB32), "im4.png", "PNG");  // not a slot's name
  save(Sample(QImage::Format_RGB32), "Im23.png", "PNG");
  // Forty bytes are the signature, the header chunk and the start of the next one: enough to be
  // taken for a PNG, which then fails.
  folder.Write("lesson/Im5.png", Encoded(Sample(QImage::Format_RGB32), "PNG").substr(0, 40));

  const LessonPictures pictures = ReadLessonPictures(script);
  std::vector<int> given;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    if (pictures.by_slot[static_cast<size_t>(slot - 1)]) given.push_back(slot);
  }
  // Slot 5 has a file but no picture; it appears among the failures instead. Im23.png and im4.png
  // count as neither, since they name no slot.
  EXPECT_EQ(given, (std::vector<int>{3, 8, 22}));
  // Mirroring moves black from (1, 0) to (2, 0) in a picture four wide; the BMP has white there.
  EXPECT_EQ(PixelAt(*pictures.by_slot[7], 2, 0), kBlack);  // the mirrored PNG, not the BMP
  ASSERT_EQ(pictures.failures.size(), 1u);
  EXPECT_EQ(pictures.failures[0].rfind((dir / "Im5.png").string() + ": PNG file:", 0), 0u)
      << pictures.failures[0];

  // A script in the current folder looks there.
  EXPECT_EQ(LessonFolder("lesson.tvk"), std::filesystem::path("."));
}

TEST(PictureCheck, ReportsWhatThePlayerWouldCutHideOrPassOver) {
  TempFolder folder;
  const std::filesystem::path script = folder.Write("l/l.tvk", "Stop\r\n");
  const std::filesystem::path dir = script.parent_path();
  const auto save = [&](const QImage& image, const char* name) {
    ASSERT_TRUE(image.save(QString::fromStdString((dir / name).string())));
  };
  QImage fits(153, 57, QImage::Format_RGB32);  // slot 3's size exactly
  fits.fill(kWhite);
  fits.setPixel(100, 30, kBlack);
  save(fits, "Im3.png");
  // Columns 129 and 130 and rows 105 to 109 fall outside the slot. One black pixel lies in each
  // part, giving the 2 in the message, and (0, 109) stays white, so no corner warning is added.
  QImage wide(131, 110, QImage::Format_RGB32);  // slot 1 is 129 x 105
  wide.fill(kWhite);
  wide.setPixel(130, 0, kBlack);
  wide.setPixel(0, 107, kBlack);
  save(wide, "Im1.png");
  QImage blank_cut(160, 10, QImage::Format_RGB32);  // slot 2 is 129 wide; what is cut is all white
  blank_cut.fill(kWhite);
  save(blank_cut, "Im2.bmp");
  QImage corner(10, 10, QImage::Format_RGB32);
  corner.fill(kWhite);
  corner.setPixel(0, 9, kRed);
  save(corner, "Im4.png");
  folder.Write("l/Im5.png", "not a picture");
  // From here on the names are what matters: a BMP beside a PNG, a zero before the slot number and
  // a slot that does not exist. notes.png gives no finding.
  save(fits, "Im3.bmp");
  save(fits, "Im07.png");
  save(fits, "Im40.png");
  save(fits, "notes.png");

  const std::vector<PictureFinding> findings = CheckLessonPictures(script);
  const std::string d = dir.string() + "/";
  // Findings are expected in order of file name, compared character by character, so Im40.png
  // comes before Im5.png. Im3.png, which fits exactly, has none.
  EXPECT_EQ(
      FormatPictureFindings(findings),
      d + "Im07.png: warning: is not read: slot 7's picture is named Im7.png or Im7.bmp\n" + d +
          "Im1.png: warning: 131 x 110 pixels, larger than slot 1 (129 x 105): columns 129-130 and rows "
          "105-109 never show, and 2 of their pixels are not see-through\n" +
          d +
          "Im2.bmp: warning: 160 x 10 pixels, larger than slot 2 (129 x 105): columns 129-159 never show "
          "(all of them see-through)\n" +
          d + "Im3.bmp: warning: is not read: Im3.png is slot 3's picture\n" + d +
          "Im4.png: warning: its bottom-left pixel is (255, 0, 0), not white: that colour is the see-through "
          "one, and the picture's white hides what lies beneath\n" +
          d + "Im40.png: warning: is not read: there is no slot 40 (slots 1 to 22)\n" + d +
          "Im5.png: error: cannot be read, slot 5 keeps its built-in picture: PNG file: no PNG signature\n");
}

TEST(PictureCheck, ALessonWithoutPicturesHasNothingToReport) {
  TempFolder folder;
  EXPECT_TRUE(CheckLessonPictures(folder.Write("a/a.tvk", "Stop\r\n")).empty());
}

}  // namespace
}  // namespace quelvo
