#include "player/TextPanel.h"

#include <QPaintEvent>
#include <QPainter>

#include "stage/Stage.h"

namespace quelvo {

TextPanel::TextPanel(const Stage& stage, QWidget* parent) : QWidget(parent), stage_(stage) {
  setEnabled(false);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

const QString& TextPanel::Text() const { return stage_.PanelShownText(); }

const PanelLayout& TextPanel::Layout() const { return stage_.PanelTextLayout(); }

void TextPanel::paintEvent(QPaintEvent* event) {
  // Set in a 32-bit image of our own and copied out: on a 16-bit screen the window's buffer is 16-bit, and
  // the toolkit garbles one-bit glyphs drawn into it.
  if (frame_.size() != size()) frame_ = QImage(size(), QImage::Format_RGB32);
  {
    QPainter painter(&frame_);
    painter.translate(-pos());
    stage_.Compose(painter, event->region().translated(pos()));
  }
  QPainter(this).drawImage(0, 0, frame_);
}

}  // namespace quelvo
