// SPDX-License-Identifier: GPL-3.0-or-later
// The handout's board raster: its stream decodes to the image enlarged pixel by pixel, and a PDF with the
// rasters put in for the writer's placeholders shows them where the placeholders were.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "handout/EnlargedImage.h"
#include "handout/PdfImages.h"
#include "tests/TempLesson.h"
#include "tests/ToolRun.h"

namespace quelvo {
namespace {

using testing::RunShell;
using testing::TempFolder;

// The number after `key` in the dictionary entries, as a reader takes it.
int Entry(const QByteArray& entries, const QByteArray& key) {
  const qsizetype at = entries.indexOf(key + ' ');
  if (at < 0) return -1;
  return entries.mid(at + key.size() + 1).split(' ').front().split('\n').front().toInt();
}

// What a PDF reader makes of the stream: inflated (its Adler-32 checked) and each row's PNG predictor
// undone, whichever of the five it names.
std::optional<QImage> Decoded(const EnlargedImage& image) {
  const QByteArray entries = image.DictionaryEntries();
  if (!entries.contains("/Filter /FlateDecode") || Entry(entries, "/Predictor") < 10 ||
      Entry(entries, "/Colors") != 3 || !entries.contains("/ColorSpace /DeviceRGB"))
    return std::nullopt;
  const int width = Entry(entries, "/Width"), height = Entry(entries, "/Height");
  if (Entry(entries, "/Columns") != width || width <= 0 || height <= 0) return std::nullopt;
  const size_t row_bytes = 3 * static_cast<size_t>(width);
  std::vector<unsigned char> raw((row_bytes + 1) * static_cast<size_t>(height) + 1);
  uLongf size = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(image.data.constData()),
                 static_cast<uLong>(image.data.size())) != Z_OK ||
      size != raw.size() - 1)
    return std::nullopt;
  QImage out(width, height, QImage::Format_RGB32);
  std::vector<int> prior(row_bytes, 0), row(row_bytes, 0);
  for (int y = 0; y < height; ++y) {
    const unsigned char* in = raw.data() + static_cast<size_t>(y) * (row_bytes + 1);
    for (size_t i = 0; i < row_bytes; ++i) {
      const int left = i >= 3 ? row[i - 3] : 0, up = prior[i], up_left = i >= 3 ? prior[i - 3] : 0;
      int predicted = 0;
      switch (in[0]) {
        case 0:
          break;
        case 1:
          predicted = left;
          break;
        case 2:
          predicted = up;
          break;
        case 3:
          predicted = (left + up) / 2;
          break;
        case 4: {
          const int p = left + up - up_left, pa = std::abs(p - left), pb = std::abs(p - up),
                    pc = std::abs(p - up_left);
          predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : up_left;
          break;
        }
        default:
          return std::nullopt;
      }
      row[i] = (in[1 + i] + predicted) & 0xFF;
    }
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const size_t at = 3 * static_cast<size_t>(x);
      line[x] = qRgb(row[at], row[at + 1], row[at + 2]);
    }
    prior = row;
  }
  return out;
}

QImage Noise(int width, int height, unsigned seed, int colours) {
  std::mt19937 random(seed);
  std::vector<QRgb> palette;
  for (int i = 0; i < colours; ++i)
    palette.push_back(qRgb(int(random() % 256), int(random() % 256), int(random() % 256)));
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, palette[random() % palette.size()]);
  }
  return image;
}

QImage Filled(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// A board-like picture: white paper, a black line, a run of one colour and rows that repeat.
QImage Drawing(int width, int height) {
  QImage image = Filled(width, height, qRgb(255, 255, 255));
  for (int x = 0; x < width; ++x) image.setPixel(x, height / 2, qRgb(0, 0, 0));
  for (int y = 0; y < height; y += 3) image.setPixel(width - 1 - y % width, y, qRgb(200, 30, 250));
  for (int x = width / 3; x < width; ++x) image.setPixel(x, 0, qRgb(10, 250, 10));
  return image;
}

// Each pixel as `scale` x `scale` pixels of its colour.
QImage Enlarged(const QImage& image, int scale) {
  QImage enlarged(image.size() * scale, QImage::Format_RGB32);
  for (int y = 0; y < enlarged.height(); ++y) {
    for (int x = 0; x < enlarged.width(); ++x) enlarged.setPixel(x, y, image.pixel(x / scale, y / scale));
  }
  return enlarged;
}

TEST(BoardRaster, DecodesToTheImageEnlargedPixelByPixel) {
  struct Case {
    const char* what;
    QImage image;
    int scale;
  };
  std::vector<Case> cases{
      {"one black pixel: nothing but zeros after its filter byte", Filled(1, 1, qRgb(0, 0, 0)), 7},
      {"one colour", Filled(40, 3, qRgb(12, 200, 7)), 7},
      {"every pixel its own colour, colours falling as well as rising", Noise(37, 23, 1, 1000), 7},
      {"a few colours in long and short runs", Noise(60, 9, 2, 2), 5},
      {"a drawing with repeated rows", Drawing(372, 465), 7},
      {"not enlarged", Noise(30, 20, 3, 4), 1},
  };
  // Sample rows whose runs of zeros end at every place against deflate's longest match, 258.
  for (int width = 80; width <= 100; ++width)
    cases.push_back({"widths near a match's length", Drawing(width, 5), 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.image.width()) + " x " +
                 std::to_string(c.image.height()) + " at " + std::to_string(c.scale));
    const EnlargedImage enlarged = EnlargeForPdf(c.image, c.scale);
    const std::optional<QImage> decoded = Decoded(enlarged);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, Enlarged(c.image, c.scale));
  }
}

// A long run of one colour takes a few bits for every 258 samples' bytes, not a symbol a sample: the whole
// handout's boards would otherwise be many megabytes.
TEST(BoardRaster, RunsAndRepeatedRowsTakeLittleRoom) {
  const EnlargedImage blank = EnlargeForPdf(Filled(400, 460, qRgb(255, 255, 255)), 7);
  const qsizetype raw = qsizetype{blank.width} * blank.height * 3;
  EXPECT_LT(blank.data.size(), raw / 800);
  // A drawing is larger, but its size is still that of its ink, not of its samples.
  const EnlargedImage drawing = EnlargeForPdf(Drawing(400, 460), 7);
  EXPECT_LT(drawing.data.size(), raw / 200);
}

constexpr int kWriterDpi = 150;
constexpr QPoint kPlace(30, 30);

// A PDF of a page for each raster's size, laid out at kWriterDpi, each with a placeholder of
// `placeholder_size` drawn at kPlace as large as its raster, and a line of text.
QByteArray PdfWithPlaceholders(const std::vector<QSize>& rasters, QSize placeholder_size) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setPageLayout(
        QPageLayout(QPageSize(QSizeF(40, 30), QPageSize::Millimeter), QPageLayout::Portrait, QMarginsF()));
    writer.setResolution(kWriterDpi);
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::LosslessImageRendering);
    QFont font = painter.font();
    font.setPixelSize(10);  // clear of the raster above it
    painter.setFont(font);
    for (size_t page = 0; page < rasters.size(); ++page) {
      if (page > 0) writer.newPage();
      QImage placeholder(placeholder_size, QImage::Format_RGB32);
      placeholder.fill(Qt::white);
      painter.drawImage(QRect(kPlace, rasters[page]), placeholder);
      painter.drawText(QPoint(kPlace.x(), kPlace.y() - 10), QStringLiteral("page %1").arg(page + 1));
    }
  }
  return buffer.data();
}

TEST(BoardRaster, ThePdfShowsEachRasterWhereItsPlaceholderWas) {
  if (RunShell("pdftoppm -v").status != 0) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  const std::vector<QImage> boards{Noise(31, 17, 4, 5), Drawing(50, 40)};
  constexpr int kScale = 3;
  ImageSpool rasters;
  std::vector<QSize> sizes;
  for (const QImage& board : boards) {
    ASSERT_TRUE(rasters.Add(EnlargeForPdf(board, kScale)));
    sizes.push_back(board.size() * kScale);
  }
  TempFolder folder;
  const std::string pdf = (folder.path() / "boards.pdf").string();
  {
    QFile file(QString::fromStdString(pdf));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(WriteWithImages(PdfWithPlaceholders(sizes, QSize(1, 1)), QSize(1, 1), rasters, file));
  }
  // Each sample shown as 4 x 4 device pixels: a renderer may smooth an image it enlarges less (poppler does),
  // and would blur the comparison.
  constexpr int kZoom = 4;
  ASSERT_EQ(RunShell("pdftoppm -r " + std::to_string(kWriterDpi * kZoom) + " -png '" + pdf + "' '" +
                     (folder.path() / "page").string() + "'")
                .status,
            0);
  for (size_t page = 0; page < boards.size(); ++page) {
    SCOPED_TRACE(page + 1);
    const QImage shown = QImage(QString::fromStdString(
                                    (folder.path() / ("page-" + std::to_string(page + 1) + ".png")).string()))
                             .convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shown.isNull());
    const QRect place(kPlace * kZoom, sizes[page] * kZoom);
    EXPECT_EQ(shown.copy(place), Enlarged(boards[page], kScale * kZoom));
    // Paper round it: the raster is no larger than its place. (poppler fills one device pixel more at the
    // right and the bottom, as it rounds an image's far edges outwards; the ring is drawn beyond that.)
    const QRect around = place.adjusted(-1, -1, 2, 2);
    int off_paper = 0;
    for (int x = around.left(); x <= around.right(); ++x) {
      off_paper += shown.pixel(x, around.top()) != qRgb(255, 255, 255);
      off_paper += shown.pixel(x, around.bottom()) != qRgb(255, 255, 255);
    }
    for (int y = around.top(); y <= around.bottom(); ++y) {
      off_paper += shown.pixel(around.left(), y) != qRgb(255, 255, 255);
      off_paper += shown.pixel(around.right(), y) != qRgb(255, 255, 255);
    }
    EXPECT_EQ(off_paper, 0);
  }
  // The text and the rest of the file are still there: pdftotext reads each page's text.
  const auto text = RunShell("pdftotext '" + pdf + "' -");
  EXPECT_NE(text.output.find("page 1"), std::string::npos);
  EXPECT_NE(text.output.find("page 2"), std::string::npos);
}

// `pdf` with its first object's place in the cross-reference table two bytes on.
QByteArray Misplaced(QByteArray pdf) {
  const qsizetype table = pdf.lastIndexOf("\nxref\n");
  const qsizetype first = pdf.indexOf('\n', table + 6) + 1 + 20;
  const QByteArray moved = QByteArray::number(pdf.mid(first, 10).toLongLong() + 2).rightJustified(10, '0');
  return pdf.replace(first, 10, moved);
}

TEST(BoardRaster, AFileThatDoesNotMatchItsRastersIsNotWritten) {
  const std::vector<EnlargedImage> two{EnlargeForPdf(Filled(2, 2, qRgb(1, 2, 3)), 2),
                                       EnlargeForPdf(Filled(3, 1, qRgb(4, 5, 6)), 2)};
  const QByteArray pdf = PdfWithPlaceholders({QSize(4, 4), QSize(6, 2)}, QSize(1, 1));
  struct Case {
    const char* what;
    QByteArray pdf;
    QSize placeholder;
    std::vector<EnlargedImage> images;
  };
  const std::vector<Case> cases{
      {"a raster too few", pdf, QSize(1, 1), {two[0]}},
      {"a raster too many", pdf, QSize(1, 1), {two[0], two[1], two[1]}},
      {"an image of another size than the placeholder",
       PdfWithPlaceholders({QSize(4, 4), QSize(6, 2)}, QSize(2, 1)), QSize(1, 1), two},
      {"no cross-reference table", pdf.left(pdf.lastIndexOf("xref")), QSize(1, 1), two},
      {"a table that points beside its objects", Misplaced(pdf), QSize(1, 1), two},
      {"not a PDF", QByteArray("hello"), QSize(1, 1), two},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ImageSpool spool;
    for (const EnlargedImage& image : c.images) ASSERT_TRUE(spool.Add(image));
    EXPECT_FALSE(WriteWithImages(c.pdf, c.placeholder, spool, out));
  }
  // And the file as made is taken.
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  ImageSpool spool;
  for (const EnlargedImage& image : two) ASSERT_TRUE(spool.Add(image));
  EXPECT_TRUE(WriteWithImages(pdf, QSize(1, 1), spool, out));
}

}  // namespace
}  // namespace quelvo
