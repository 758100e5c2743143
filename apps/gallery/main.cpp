// SPDX-License-Identifier: GPL-3.0-or-later
// quelvo-gallery: the 22 slot pictures as the player shows them in their slots, on one sheet for the
// authors' guide.
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <string>

#include "apps/ToolCommandLine.h"
#include "lesson/Colour.h"
#include "pictures/PictureCatalogue.h"
#include "stage/SlotPictures.h"
#include "play/Offscreen.h"
#include "stage/Stage.h"

namespace {

// Renders each slot on a stage of its own, lays the slots out in three columns by their sizes and
// writes the sheet as a PNG. main makes the application object before it calls Gallery, which
// measures and draws text. Gallery settles the tops of all rows before it creates the sheet, then
// takes the content of one cell after another from Caption and ShownSlot. Slots are numbered from
// 1, while the slot table is indexed from 0.
const quelvo::ToolUsage kUsage{
    .program = "quelvo-gallery",
    .synopsis = "OUTPUT.png",
    .operands = "OUTPUT.png",
    .description =
        R"(Draws the 22 slot pictures as the player shows them: each on the white drawing surface, cut to its slot,
its slot's rectangle framed, captioned with the slot number, the command words, the slot size, the picture
size where it differs and the step number the picture carries. The authors' guide shows the result,
docs/picture-gallery.png; a test checks that the file is what this program draws.
)",
    .options = {},
    .epilogue = R"(Exit status: 0 written, 2 a wrong command line or OUTPUT.png cannot be written.
)",
    .min_operands = 1,
    .max_operands = 1,
};

constexpr int kColumns = 3;
constexpr int kCellWidth = 372;  // the widest slot (353) with its frame and a margin
constexpr int kGap = 12;
constexpr int kCaptionLines = 2;
const QColor kSheet(236, 236, 236);
const QColor kFrame(255, 96, 0);

// Slot `slot` as the window shows it at the surface's top-left corner, on a white surface.
QImage ShownSlot(int slot) {
  quelvo::Stage stage;
  stage.SetPenColor(quelvo::clBlack);  // makes the white backing image
  stage.SetSlotPicture(slot, quelvo::BuiltInSlotImage(slot));
  stage.SetSlotLeft(slot, 0);
  stage.SetSlotTop(slot, 0);
  stage.SetSlotVisible(slot, true);
  const QRect place(QPoint(0, 0), quelvo::SlotTable()[static_cast<size_t>(slot - 1)].size);
  // A QImage made this way starts with undefined pixels. Only the area handed to Compose is copied
  // out, so both calls have to use the same rectangle.
  QImage window(quelvo::kPlayerClientSize, QImage::Format_RGB32);
  QPainter painter(&window);
  stage.Compose(painter, QRegion(place));
  painter.end();
  return window.copy(place);
}

QString Caption(int slot, int line) {
  const QSize size = quelvo::SlotTable()[static_cast<size_t>(slot - 1)].size;
  if (line == 0) {
    // Each arg call replaces every occurrence of the lowest-numbered marker left, so the slot
    // number fills three places before width and height follow: slot 7 starts "7   Im7V / Im7N".
    return QStringLiteral("%1   Im%1V / Im%1N   slot %2 x %3").arg(slot).arg(size.width()).arg(size.height());
  }
  const QSize picture = quelvo::BuiltInSlotImage(slot).size();
  QString text = quelvo::SlotStepNumber(slot) == 0 ? QStringLiteral("no step number")
                                             : QStringLiteral("step number [%1]").arg(quelvo::SlotStepNumber(slot));
  if (picture != size) {
    text += QStringLiteral(";  picture %1 x %2").arg(picture.width()).arg(picture.height());
    // One side is enough: a 100 x 50 picture in a 90 x 60 slot is marked as cut, while an 80 x 50
    // one only has its size added.
    if (picture.width() > size.width() || picture.height() > size.height())
      text += QStringLiteral(", cut by the slot");
  }
  return text;
}

QImage Gallery() {
  const QFont font = quelvo::SurfaceFont();
  QFont bold = font;
  bold.setBold(true);
  const int line_height = QFontMetrics(bold).height() + 2;
  const int caption = kCaptionLines * line_height + 4;

  // Rows as tall as their tallest slot.
  int rows = (quelvo::kSlotCount + kColumns - 1) / kColumns;
  // One entry more than there are rows: 22 slots in 3 columns give (22 + 2) / 3 = 8 rows, and the
  // ninth entry, where a further row would start, is the sheet's height.
  std::vector<int> row_top(static_cast<size_t>(rows) + 1, kGap);
  for (int row = 0; row < rows; ++row) {
    int tallest = 0;
    for (int column = 0; column < kColumns; ++column) {
      const int slot = row * kColumns + column + 1;
      // The last row is not full: row 7 holds slot 22, and its other two columns would be slots 23
      // and 24.
      if (slot <= quelvo::kSlotCount)
        tallest = std::max(tallest, quelvo::SlotTable()[static_cast<size_t>(slot - 1)].size.height());
    }
    // The 2 is the frame's one pixel above and one below the slot.
    row_top[static_cast<size_t>(row) + 1] = row_top[static_cast<size_t>(row)] + caption + tallest + 2 + kGap;
  }

  QImage sheet(kGap + kColumns * (kCellWidth + kGap), row_top.back(), QImage::Format_RGB32);
  sheet.fill(kSheet);
  QPainter painter(&sheet);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  for (int slot = 1; slot <= quelvo::kSlotCount; ++slot) {
    const int row = (slot - 1) / kColumns, column = (slot - 1) % kColumns;
    const int left = kGap + column * (kCellWidth + kGap), top = row_top[static_cast<size_t>(row)];
    painter.setPen(Qt::black);
    painter.setFont(bold);
    painter.drawText(QRect(left, top, kCellWidth, line_height), Qt::AlignLeft | Qt::AlignVCenter,
                     Caption(slot, 0));
    painter.setFont(font);
    painter.drawText(QRect(left, top + line_height, kCellWidth, line_height),
                     Qt::AlignLeft | Qt::AlignVCenter, Caption(slot, 1));
    const QImage shown = ShownSlot(slot);
    // The frame is filled as a solid block, so the slot has to be drawn after it; only the
    // one-pixel rim keeps the frame's colour.
    const QPoint at(left + 1, top + caption + 1);
    // The frame lies just outside the slot, so every pixel the slot shows stays visible.
    painter.fillRect(QRect(at - QPoint(1, 1), shown.size() + QSize(2, 2)), kFrame);
    painter.drawImage(at, shown);
  }
  painter.end();
  return sheet;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string output = quelvo::ToolCommandLineOrExit(kUsage, argc, argv).operands[0];
  quelvo::PrepareOffscreenTool();
  // The toolkit sees no argument: the command line is the tool's own.
  int toolkit_argc = 1;
  // The application keeps a reference to toolkit_argc, so that variable has to live as long as app
  // does.
  QGuiApplication app(toolkit_argc, argv);
  if (!Gallery().save(QString::fromLocal8Bit(output.c_str()), "PNG")) {
    std::fprintf(stderr, "quelvo-gallery: cannot write %s\n", output.c_str());
    return 2;
  }
  return 0;
}
