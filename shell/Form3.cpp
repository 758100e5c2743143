// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Form3.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <optional>

#include "shell/WindowFrame.h"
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

// "ОК" is the window's default button, which Enter presses, though it is not drawn as one: the window
// keeps its looks.
class DefaultButtonAccessible : public QAccessibleWidget {
 public:
  explicit DefaultButtonAccessible(QPushButton* button) : QAccessibleWidget(button, QAccessible::PushButton) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return static_cast<QPushButton*>(widget())->text();
    if (kind == QAccessible::Accelerator) return QStringLiteral("Return");
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.defaultButton = true;
    return state;
  }
  QStringList actionNames() const override {
    return widget()->isEnabled() ? QStringList{pressAction()} : QStringList();
  }
  void doAction(const QString& name) override {
    // Queued, as a click comes: the screen reader's call is answered first.
    if (name == pressAction()) QMetaObject::invokeMethod(widget(), "click", Qt::QueuedConnection);
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    return name == pressAction() ? QStringList{QStringLiteral("Return"), QStringLiteral("Escape")} : QStringList();
  }
};

QAccessibleInterface* AboutWindowFactory(const QString&, QObject* object) {
  if (auto* about = qobject_cast<TForm3*>(object)) return new QAccessibleWidget(about, QAccessible::Dialog);
  if (auto* button = qobject_cast<QPushButton*>(object);
      button && button->objectName() == QLatin1String("SpeedButton1") && qobject_cast<TForm3*>(button->parent())) {
    return new DefaultButtonAccessible(button);
  }
  return nullptr;
}

}  // namespace

// A plain window rather than a dialog: on X11 a dialog without a parent is kept above all of the
// program's windows, while the player must be able to cover this one.
TForm3::TForm3() : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  static const bool accessible = [] {
    QAccessible::installFactory(AboutWindowFactory);
    return true;
  }();
  (void)accessible;
  setWindowTitle(QString::fromUtf8("О программе"));
  setFixedSize(kClientSize);
  setFont(SmoothedFont(SurfaceFont()));
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);

  // Named and in the window before its caption is set: setting a caption already asks for its accessible
  // interface, which the name chooses.
  speed_button1_ = new QPushButton;
  speed_button1_->setObjectName(QStringLiteral("SpeedButton1"));
  speed_button1_->setParent(this);
  speed_button1_->setText(QString::fromUtf8("ОК"));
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
  if (!placed_) PlaceFirstTime();
  // Qt counts a minimized window as visible, so show() alone would leave it minimized.
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TForm3::PlaceFirstTime() {
  placed_ = true;
  // Sized to their texts only now: measuring loads fonts, which the start-up has no use for.
  for (QLabel* label : labels_) label->adjustSize();
  // The frame is the window manager's, and known only once it has framed the window, unless it can be
  // asked beforehand; the native window has to exist for that.
  winId();
  const std::optional<QMargins> frame = FrameExtentsBeforeShowing(*this);
  CentreOnScreen(frame.value_or(QMargins()));
  centre_when_framed_ = !frame;
  if (centre_when_framed_ && windowHandle()) windowHandle()->installEventFilter(this);
}

void TForm3::CentreOnScreen(const QMargins& frame) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect outer(QPoint(0, 0), size().grownBy(frame));
  outer.moveCenter(screen->geometry().center());
  // Placed by its client area, which the window manager keeps where it is asked to and frames round it.
  setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), size()));
}

// The native window is exposed once the window manager has framed it (and moved, where the framing moves
// the client area); the frame is known by then.
bool TForm3::eventFilter(QObject* watched, QEvent* event) {
  if (centre_when_framed_ && watched == windowHandle() &&
      (event->type() == QEvent::Expose || event->type() == QEvent::Move)) {
    // The window manager's own word first: Qt works the frame out from the window tree where it is not
    // given, and can catch a frame halfway through being set up.
    std::optional<QMargins> frame = FrameExtents(*this);
    if (!frame) {
      const QRect outer = frameGeometry(), client = geometry();
      if (outer != client) {
        frame = QMargins(client.left() - outer.left(), client.top() - outer.top(),
                         outer.right() - client.right(), outer.bottom() - client.bottom());
      }
    }
    if (frame) {
      centre_when_framed_ = false;
      windowHandle()->removeEventFilter(this);
      CentreOnScreen(*frame);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm3::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  centre_when_framed_ = false;
  if (windowHandle()) windowHandle()->removeEventFilter(this);
  if (return_window_ && return_window_->isVisible()) return_window_->activateWindow();
}

// None of its controls takes the focus, so the keys come to the window: Enter and Escape do what "ОК"
// does, for a student without a mouse.
void TForm3::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();
      SpeedButton1Click();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void TForm3::SpeedButton1Click() { close(); }

}  // namespace quelvo
