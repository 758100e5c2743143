// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/TextPanel.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>

#include "player/WindowBuffer.h"
#include "stage/Stage.h"
#include "stage/StageAreas.h"

namespace quelvo {

TextPanel::TextPanel(const Stage& stage, QWidget* parent) : QWidget(parent), stage_(stage) {
  setEnabled(false);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

const QString& TextPanel::Text() const { return stage_.PanelShownText(); }

const PanelLayout& TextPanel::Layout() const { return stage_.PanelTextLayout(); }

void TextPanel::TellTextChange() {
  // Asking for the text lays the panel out, which its repaint does in any case.
  const QString& now = Text();
  // With no reader listening, only what there is to tell is kept (a shared copy), so that a reader who
  // comes later hears of the changes from then on; comparing the texts would cost a step its whole length.
  if (!QAccessible::isActive()) {
    told_ = now;
    return;
  }
  const QString before = told_.value_or(QString());
  if (told_ && now == before) return;
  told_ = now;
  if (now.startsWith(before)) {
    QAccessibleTextInsertEvent added(this, static_cast<int>(before.size()), now.mid(before.size()));
    QAccessible::updateAccessibility(&added);
  } else {
    QAccessibleTextUpdateEvent replaced(this, 0, before, now);
    QAccessible::updateAccessibility(&replaced);
  }
}

void TextPanel::paintEvent(QPaintEvent* event) {
  const QRegion& region = event->region();
  PaintIn32Bits(*this, frame_, region, [this, &region](QPainter& painter) {
    // Its place in the layout, wherever the window has put the layout.
    painter.translate(-kPanelRect.topLeft());
    stage_.Compose(painter, region.translated(kPanelRect.topLeft()));
  });
}

}  // namespace quelvo
