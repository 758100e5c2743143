// SPDX-License-Identifier: GPL-3.0-or-later
#include "handout/Handout.h"

#include <QFontMetricsF>
#include <QIODevice>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <algorithm>

#include "handout/PdfImages.h"
#include "stage/Fonts.h"
#include "stage/PanelLayout.h"
#include "player/WindowLayout.h"

namespace quelvo {
namespace {

constexpr int Millimetres(double mm) {
  return static_cast<int>(mm * HandoutWriter::kDotsPerInch / 25.4 + 0.999);
}
constexpr int kMarginUnits = Millimetres(8);
constexpr int kHeaderUnits = Millimetres(8);    // from the top margin to the frame
constexpr int kFrameGapUnits = Millimetres(2);  // the least paper between the frame and the board
constexpr qreal kHeaderPoints = 10;
const QColor kFrameColour(160, 160, 160);

// The board in window pixels: the window's client area, where the surface, the panel and the slots lie.
constexpr QRect kBoard{QPoint(0, 0), kPlayerClientSize};

// The smallest rectangle that holds every pixel of `image` (Format_RGB32) other than `paper`; empty if none.
QRect InkBounds(const QImage& image, QRgb paper) {
  int left = image.width(), right = -1, top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int first = 0;
    while (first < image.width() && row[first] == paper) ++first;
    if (first == image.width()) continue;
    int last = image.width() - 1;
    while (row[last] == paper) --last;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// What the writer is given to draw where a board's raster goes: one pixel, so that it costs nothing to
// encode, and a new image each time, so that the writer does not take two boards for one.
QImage RasterPlaceholder() {
  QImage placeholder(1, 1, QImage::Format_RGB32);
  placeholder.fill(Qt::white);
  return placeholder;
}

}  // namespace

SystemColourTable PaperColours() {
  SystemColourTable colours = FixedSystemColours();
  colours[static_cast<size_t>(SystemColour::BtnFace)] = qRgb(255, 255, 255);
  colours[static_cast<size_t>(SystemColour::Window)] = qRgb(255, 255, 255);
  colours[static_cast<size_t>(SystemColour::WindowText)] = qRgb(0, 0, 0);
  colours[static_cast<size_t>(SystemColour::GrayText)] = qRgb(64, 64, 64);
  return colours;
}

HandoutWriter::HandoutWriter(QIODevice& device, QString title)
    : device_(device), writer_(&buffer_), title_(std::move(title)) {
  buffer_.open(QIODevice::WriteOnly);
  writer_.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
  writer_.setResolution(kDotsPerInch);
  writer_.setTitle(title_);
  writer_.setCreator(QStringLiteral("quelvo-handout"));
  // The largest whole number of units a window pixel that leaves the board, its gap to the frame and the
  // header within the margins.
  const int width = writer_.width() - 2 * kMarginUnits;
  const int height = writer_.height() - 2 * kMarginUnits - kHeaderUnits;
  for (int units = 1;; ++units) {
    // The gap is counted from the frame line's inner edge; the line is half a window pixel wide.
    const int gap = kFrameGapUnits + (units / 2 + 1) / 2;
    const int padding = (gap + units - 1) / units;
    if ((kBoard.width() + 2 * padding) * units > width || (kBoard.height() + 2 * padding) * units > height)
      break;
    units_per_pixel_ = units;
    padding_pixels_ = padding;
  }
  // A raster pixel as a whole number of units, and a window pixel at least four raster pixels: fine enough
  // that a printer at 300 dpi or more shows each window pixel as a sharp square.
  raster_scale_ = units_per_pixel_;
  for (int scale = 4; scale < units_per_pixel_; ++scale) {
    if (units_per_pixel_ % scale == 0) {
      raster_scale_ = scale;
      break;
    }
  }
}

void HandoutWriter::AddPage(const Stage& stage, int number, int count) {
  if (!started_) {
    started_ = painter_.begin(&writer_);
    if (!started_) return;
    // Images go in as they are; the writer would otherwise store them as JPEG.
    painter_.setRenderHint(QPainter::LosslessImageRendering);
  } else {
    writer_.newPage();
  }
  PaintHeader(number, count);
  const int units = units_per_pixel_;
  const QSize framed = (kBoard.size() + QSize(2, 2) * padding_pixels_) * units;
  const int below_header = kMarginUnits + kHeaderUnits;
  // On whole window pixels of the page, so that the raster's pixels fall on whole device units.
  const auto whole = [units](int at) { return at / units * units; };
  const QPoint frame(
      whole((writer_.width() - framed.width()) / 2),
      whole(below_header +
            std::max(0, (writer_.height() - kMarginUnits - below_header - framed.height()) / 2)));
  const QPoint origin = frame + QPoint(padding_pixels_, padding_pixels_) * units;
  PaintBoard(stage, origin);
  PaintPanelText(stage, origin);
  painter_.setPen(QPen(kFrameColour, units / 2));
  painter_.setBrush(Qt::NoBrush);
  painter_.drawRect(QRect(frame, framed));
}

bool HandoutWriter::Finish() {
  if (!started_ || !painter_.end()) return false;
  return rasters_kept_ && WriteWithImages(buffer_.data(), RasterPlaceholder().size(), rasters_, device_);
}

void HandoutWriter::PaintHeader(int number, int count) {
  RegisterFontSubstitutes();
  QFont font{QString::fromLatin1(kStageFontFamily)};
  font.setPointSizeF(kHeaderPoints);
  painter_.setFont(font);
  painter_.setPen(Qt::black);
  const QRect line(kMarginUnits, kMarginUnits, writer_.width() - 2 * kMarginUnits, kHeaderUnits / 2);
  painter_.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, title_);
  painter_.drawText(line, Qt::AlignRight | Qt::AlignVCenter,
                    QStringLiteral("%1 / %2").arg(number).arg(count));
  painter_.setPen(QPen(kFrameColour, units_per_pixel_ / 2));
  painter_.drawLine(line.bottomLeft() + QPoint(0, units_per_pixel_),
                    line.bottomRight() + QPoint(0, units_per_pixel_));
}

void HandoutWriter::PaintBoard(const Stage& stage, QPoint origin) {
  QImage board(kBoard.size(), QImage::Format_RGB32);
  {
    QPainter painter(&board);
    stage.Compose(painter, QRegion(kBoard), kCoveringControlRect);
    // The panel's text is set as text over the raster, not as pixels in it.
    painter.fillRect(kPanelRect, QColor(stage.Resolve(clWindow)));
  }
  // Only the part with ink goes in: the rest is the paper, and the page stays small and quick to write.
  const QRgb paper = QColor(stage.Resolve(clWindow)).rgb();
  // A margin of paper round the ink: renderers may blend an image's outermost pixels with what lies beyond.
  const QRect ink = InkBounds(board, paper).adjusted(-2, -2, 2, 2).intersected(board.rect());
  const int units = units_per_pixel_;
  painter_.fillRect(QRect(origin, board.size() * units), QColor(paper));
  if (!ink.isEmpty()) {
    // The writer places a placeholder, and the raster goes in its place when the file is finished: the
    // same image on the page, enlarged pixel by pixel, at a small part of the writer's cost.
    rasters_kept_ = rasters_kept_ && rasters_.Add(EnlargeForPdf(board.copy(ink), raster_scale_));
    painter_.drawImage(QRect(origin + ink.topLeft() * units, ink.size() * units), RasterPlaceholder());
  }
}

void HandoutWriter::PaintPanelText(const Stage& stage, QPoint origin) {
  // The screen's font sets the lines' places and lengths; the same face at the page's scale draws them, each
  // line stretched a little where the printed face's unhinted advances differ from the screen's.
  const QFont screen = PanelFont(stage.PanelFontSize());
  const QFontMetricsF screen_metrics(screen);
  QFont printed = screen;
  printed.setPixelSize(screen.pixelSize() * units_per_pixel_);
  const QFontMetricsF printed_metrics(printed, &writer_);

  painter_.save();
  painter_.setClipRect(QRect(origin + kPanelRect.topLeft() * units_per_pixel_,
                             kPanelRect.intersected(kBoard).size() * units_per_pixel_));
  painter_.setFont(printed);
  painter_.setPen(QColor(stage.Resolve(clGrayText)));
  const QPointF panel = QPointF(origin) + QPointF(kPanelRect.topLeft()) * units_per_pixel_;
  for (const PanelLayout::Line& line : stage.PanelTextLayout().Lines()) {
    if (line.text.trimmed().isEmpty()) continue;
    const qreal wanted = screen_metrics.horizontalAdvance(line.text) * units_per_pixel_;
    const qreal drawn = printed_metrics.horizontalAdvance(line.text);
    const qreal stretch = drawn > 0 ? std::clamp(wanted / drawn, 0.8, 1.25) : 1.0;
    const QPointF baseline =
        panel + QPointF(line.rect.left(), line.rect.top() + screen_metrics.ascent()) * units_per_pixel_;
    painter_.save();
    painter_.translate(baseline);
    painter_.scale(stretch, 1);
    painter_.drawText(QPointF(0, 0), line.text);
    painter_.restore();
  }
  painter_.restore();
}

}  // namespace quelvo
