// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include "handout/PdfImages.h"
#include "stage/Stage.h"

class QIODevice;

namespace quelvo {

// The colours a handout is printed in: the window's grey background is the paper's white, and the panel's
// grey text a darker grey that prints clearly. Everything else as on the screen.
SystemColourTable PaperColours();

// A handout of a lesson as a PDF: landscape A4 pages, each with a header (the handout's title, the page
// number) and the board as the student sees it at a halt: the window without its controls, as large as the
// page allows at a whole number of device units a window pixel, framed, with 2 mm of paper at least between
// the frame and the board. The surface and the slots are one raster, enlarged pixel by pixel so that no
// viewer or printer smooths it; the panel's text is text, line for line as the panel lays it out on screen.
class HandoutWriter {
 public:
  // `title` heads every page and is the document's title.
  HandoutWriter(QIODevice& device, QString title);
  HandoutWriter(const HandoutWriter&) = delete;
  HandoutWriter& operator=(const HandoutWriter&) = delete;

  // Adds a page with the stage as it shows now: page `number` of `count`.
  void AddPage(const Stage& stage, int number, int count);
  // Ends the document; false when it could not be written.
  bool Finish();
  // Whether a board's raster could not be kept in the temporary folder (QDir::tempPath()) till the end.
  bool TemporaryFolderFailed() const { return !rasters_kept_; }

  // Device units: the PDF is laid out at this resolution.
  static constexpr int kDotsPerInch = 1200;
  // The device units a window pixel takes on the page: the largest whole number that fits the board and
  // its frame on the page.
  int UnitsPerPixel() const { return units_per_pixel_; }

 private:
  void PaintHeader(int number, int count);
  void PaintBoard(const Stage& stage, QPoint origin);
  void PaintPanelText(const Stage& stage, QPoint origin);

  QIODevice& device_;
  QBuffer buffer_;  // the writer's PDF, with a placeholder for each board's raster
  QPdfWriter writer_;
  QPainter painter_;
  ImageSpool rasters_;        // the boards' rasters, in the order they were drawn
  bool rasters_kept_ = true;  // false once one could not be spooled
  QString title_;
  int units_per_pixel_ = 1;
  int padding_pixels_ = 0;  // window pixels of paper between the board and its frame
  int raster_scale_ = 1;    // raster pixels a window pixel
  bool started_ = false;
};

}  // namespace quelvo
