#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const Stage& stage_;
  QImage frame_;  // the panel as shown, on a screen of fewer than 32 bits
};

}  // namespace quelvo
