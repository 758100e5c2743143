// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing: each command's shape on the real stage, against the same shape drawn by QPainter on a QImage of
// the surface's size and format. The QPainter side opens a painter per shape, as a step that draws one
// shape would, and gets its text already decoded; the same text again is a QStaticText laid out once, the
// way Qt itself keeps a text that is drawn again and again.
// The whole run is pinned to one CPU: QPainter hands large hatch fills to helper threads, and a wall
// clock with other CPUs free would count only the caller's share of that work. Pinned, the time is all
// of it, as the single thread of a player running among other programs gets it.
#include <sched.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStaticText>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench/BenchMain.h"
#include "bench/MixedLesson.h"
#include "stage/Stage.h"

namespace {

using quelvo::BrushStyle;

struct Shape {
  const char* name;
  std::function<void(quelvo::Stage&)> ours;
  std::function<void(QPainter&)> baseline;
};

// The rectangle as the script gives it covers columns x1..x2-1 and rows y1..y2-1.
constexpr QRect kBox(QPoint(40, 60), QPoint(339, 399));
const QColor kRed(255, 0, 0), kBlue(0, 0, 255);

void StageRectangle(quelvo::Stage& stage, BrushStyle style, quelvo::Colour colour) {
  stage.SetBrushStyle(style);
  stage.SetBrushColor(colour);
  stage.SetPenWidth(1);
  stage.Rectangle(kBox.left(), kBox.top(), kBox.right() + 1, kBox.bottom() + 1);
}

void PainterRectangle(QPainter& painter, Qt::BrushStyle style, const QColor& colour) {
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(QBrush(colour, style));
  painter.drawRect(kBox.adjusted(0, 0, -1, -1));  // a 1-pixel pen paints one more column and row
}

const QString& DecodedText() {
  static const QString text = QString::fromUtf16(u"Двойной интеграл по области D");
  return text;
}

std::vector<Shape> Shapes() {
  return {
      {"Line",
       [](quelvo::Stage& stage) {
         stage.SetPenColor(0x0000FF);
         stage.SetPenWidth(1);
         stage.MoveTo(20, 40);
         stage.LineTo(370, 420);
       },
       [](QPainter& painter) {
         painter.setPen(QPen(kRed, 1));
         painter.drawLine(20, 40, 370, 420);
       }},
      {"Line3px",
       [](quelvo::Stage& stage) {
         stage.SetPenColor(0x0000FF);
         stage.SetPenWidth(3);
         stage.MoveTo(20, 40);
         stage.LineTo(370, 420);
       },
       [](QPainter& painter) {
         painter.setPen(QPen(kRed, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
         painter.drawLine(20, 40, 370, 420);
       }},
      {"RectangleSolid", [](quelvo::Stage& stage) { StageRectangle(stage, BrushStyle::bsSolid, 0xFF0000); },
       [](QPainter& painter) { PainterRectangle(painter, Qt::SolidPattern, kBlue); }},
      {"RectangleCross", [](quelvo::Stage& stage) { StageRectangle(stage, BrushStyle::bsCross, 0xFF0000); },
       [](QPainter& painter) { PainterRectangle(painter, Qt::CrossPattern, kBlue); }},
      {"RectangleDiagCross",
       [](quelvo::Stage& stage) { StageRectangle(stage, BrushStyle::bsDiagCross, 0xFF0000); },
       [](QPainter& painter) { PainterRectangle(painter, Qt::DiagCrossPattern, kBlue); }},
      {"Clear",
       [](quelvo::Stage& stage) {
         stage.SetBrushStyle(BrushStyle::bsSolid);
         stage.SetBrushColor(quelvo::clWhite);
         stage.Rectangle(-5, -5, 500, 500);
       },
       [](QPainter& painter) {
         painter.setPen(QPen(Qt::black, 1));
         painter.setBrush(Qt::white);
         painter.drawRect(QRect(QPoint(-5, -5), QPoint(498, 498)));
       }},
      {"Text",
       [](quelvo::Stage& stage) {
         stage.SetBrushColor(quelvo::clWhite);
         stage.SetPenColor(0x000000);
         stage.TextOut(30, 200, std::string(quelvo::bench::kCyrillicText));
       },
       [](QPainter& painter) {
         // Laid out once, with its box measured once: each draw is the fill and the glyphs alone.
         static const QFont font = quelvo::SurfaceFont();
         static const QFontMetrics metrics(font);
         static const QRect box(30, 200, metrics.horizontalAdvance(DecodedText()), metrics.height());
         static QStaticText text = [] {
           QStaticText prepared(DecodedText());
           prepared.setTextFormat(Qt::PlainText);
           prepared.prepare(QTransform(), font);
           return prepared;
         }();
         painter.setFont(font);
         painter.setRenderHint(QPainter::TextAntialiasing, false);
         painter.fillRect(box, Qt::white);
         painter.setPen(Qt::black);
         painter.drawStaticText(box.topLeft(), text);
       }},
      // Every text new: what a text costs the first time it is drawn (the stage keeps recent texts shaped).
      {"TextNew",
       [](quelvo::Stage& stage) {
         static unsigned counter = 0;
         stage.SetBrushColor(quelvo::clWhite);
         stage.SetPenColor(0x000000);
         stage.TextOut(30, 200,
                       std::string(quelvo::bench::kCyrillicText.substr(0, 23)) +
                           std::to_string(100000 + counter++ % 900000));
       },
       [](QPainter& painter) {
         static unsigned counter = 0;
         static const QFont font = quelvo::SurfaceFont();
         const QString text = DecodedText().first(23) + QString::number(100000 + counter++ % 900000);
         painter.setFont(font);
         painter.setRenderHint(QPainter::TextAntialiasing, false);
         const QFontMetrics metrics(font);
         painter.fillRect(QRect(30, 200, metrics.horizontalAdvance(text), metrics.height()), Qt::white);
         painter.setPen(Qt::black);
         painter.drawText(QPoint(30, 200 + metrics.ascent()), text);
       }},
  };
}

void DrawOnStage(benchmark::State& state, const std::function<void(quelvo::Stage&)>& draw) {
  quelvo::Stage stage;
  draw(stage);  // the backing image and the font exist before the clock starts
  stage.TakeMarkedRegion();
  for (auto _ : state) {
    draw(stage);
    // The window takes the marked area once per step; that bookkeeping is part of each command's cost.
    benchmark::DoNotOptimize(stage.TakeMarkedRegion());
  }
  benchmark::DoNotOptimize(stage.BackingImage()->constBits());
}

void DrawWithPainter(benchmark::State& state, const std::function<void(QPainter&)>& draw) {
  QImage image(quelvo::kSurfaceRect.size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  for (auto _ : state) {
    QPainter painter(&image);
    draw(painter);
  }
  benchmark::DoNotOptimize(image.constBits());
}

}  // namespace

quelvo::bench::KeptAlive quelvo::bench::SetUpBenchmarks(int& argc, char** argv) {
  // Before Qt starts its helper threads, so that they share the CPU too (see the top).
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<unsigned>(std::max(::sched_getcpu(), 0)), &one);
  if (::sched_setaffinity(0, sizeof one, &one) != 0) std::perror("sched_setaffinity");
  KeptAlive application = OffscreenApplication<QGuiApplication>(argc, argv);
  for (const Shape& shape : Shapes()) {
    RegisterPair(
        std::string("Drawing") + shape.name, benchmark::kMicrosecond,
        [draw = shape.ours](benchmark::State& state) { DrawOnStage(state, draw); },
        [draw = shape.baseline](benchmark::State& state) { DrawWithPainter(state, draw); });
  }
  return application;
}
