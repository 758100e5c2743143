// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

#include "stage/PanelLayout.h"

namespace quelvo {

class Stage;

// The lesson's text panel as a window of its own, above everything the player window paints: it shows the
// panel as the stage composes it. Disabled, never focused and deaf to the mouse.
class TextPanel : public QWidget {
  Q_OBJECT

 public:
  TextPanel(const Stage& stage, QWidget* parent);

  // The panel's text and its layout, as shown.
  const QString& Text() const;
  const PanelLayout& Layout() const;
  // Tells a listening screen reader what the panel now says, as text added to what it said or as text that
  // replaced it, as a live region's change reaches it.
  void TellTextChange();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const Stage& stage_;
  QImage frame_;  // the panel as shown, on a screen of fewer than 32 bits
  std::optional<QString> told_;  // what a screen reader was last told; unknown before the first change
};

}  // namespace quelvo
