#include "shell/Form3.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "stage/Fonts.h"
#include "stage/Stage.h"

namespace quelvo {
namespace {

constexpr QSize kClientSize{392, 266};

struct LabelLine {
  QPoint place;
  int points;  // bold, 12 or 10 points
  const char* text;
};

constexpr std::array<LabelLine, 8> kLabels{{
    {{8, 8}, 12, "Quelvo"},
    {{8, 56}, 10, "Авторы разработчики"},
    {{56, 72}, 10, "Команда разработчиков Quelvo"},
    {{56, 88}, 10, "Участники проекта Quelvo"},
    {{8, 120}, 10, "Преподаватели консультанты"},
    {{56, 136}, 10, "Преподаватели математики,"},
    {{56, 152}, 10, "консультировавшие проект"},
    {{64, 208}, 12, "Проект Quelvo, 2026"},
}};

}  // namespace

// A plain window rather than a dialog: a dialog would close on Escape, and on X11 a dialog without a
// parent is kept above all of the program's windows, while the player must be able to cover this one.
TForm3::TForm3() : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(QString::fromUtf8("О программе"));
  setFixedSize(kClientSize);
  setFont(SmoothedFont(SurfaceFont()));
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);

  speed_button1_ = new QPushButton(QString::fromUtf8("ОК"), this);
  speed_button1_->setGeometry(120, 232, 145, 25);
  speed_button1_->setFocusPolicy(Qt::NoFocus);
  speed_button1_->setAutoDefault(false);
  connect(speed_button1_, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });

  for (size_t i = 0; i < kLabels.size(); ++i) {
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(SmoothedFont(PanelFont(kLabels[i].points)));
    label->setText(QString::fromUtf8(kLabels[i].text));
    label->move(kLabels[i].place);
    labels_[i] = label;
  }
}

void TForm3::Show() {
  const bool first = !placed_;
  placed_ = true;
  // Sized to their texts only now: measuring loads fonts, which the start-up has no use for.
  if (first) {
    for (QLabel* label : labels_) label->adjustSize();
  }
  // Centred with what is known of the frame before it is shown, and again once the frame is known.
  if (first) CentreOnScreen();
  show();
  if (first) CentreOnScreen();
  raise();
  activateWindow();
}

void TForm3::CentreOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect frame = frameGeometry();
  frame.moveCenter(screen->geometry().center());
  move(frame.topLeft());
}

void TForm3::SpeedButton1Click() { close(); }

}  // namespace quelvo
