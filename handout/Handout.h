#pragma once

#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include "stage/Stage.h"

class QIODevice;

namespace quelvo {

// The colours a handout is printed in: the window's grey background is the paper's white, and the panel's
// grey text a darker grey that prints clearly. Everything else as on the screen.
SystemColourTable PaperColours();

// A handout of a lesson as a PDF: one landscape A4 page per halt, each with a header (the lesson's file name,
// the page number) and the board as the student sees it there: the window without its controls, at 100
// window pixels an inch. The surface and the slots are one raster, enlarged four times pixel by pixel so that
// no viewer or printer smooths it; the panel's text is text, line for line as the panel lays it out on
// screen.
class HandoutWriter {
 public:
  // `name` heads every page.
  HandoutWriter(QIODevice& device, QString name);
  HandoutWriter(const HandoutWriter&) = delete;
  HandoutWriter& operator=(const HandoutWriter&) = delete;

  // Adds a page with the stage as it shows now: page `number` of `count`.
  void AddPage(const Stage& stage, int number, int count);
  // Ends the document; false when it could not be written.
  bool Finish();

  // Device units: the PDF is laid out at this resolution, a window pixel kUnitsPerPixel units wide.
  static constexpr int kDotsPerInch = 1200;
  static constexpr int kUnitsPerPixel = 12;
  // Each window pixel of the raster is this many pixels square in the PDF.
  static constexpr int kRasterScale = 4;

 private:
  void PaintHeader(int number, int count);
  void PaintBoard(const Stage& stage, QPoint origin);
  void PaintPanelText(const Stage& stage, QPoint origin);

  QPdfWriter writer_;
  QPainter painter_;
  QString name_;
  bool started_ = false;
};

}  // namespace quelvo
