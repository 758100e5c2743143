// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/Form2.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>
#include <optional>

#include "lesson/Errors.h"
#include "player/Contrast.h"
#include "player/PlayerAccessibility.h"
#include "player/WindowBuffer.h"
#include "player/WindowLayout.h"

namespace quelvo {
namespace {

// The client area the window is laid out in; maximized, it fills the 800 x 600 screen.
constexpr QSize kLayoutClientSize{804, 560};

QString Caption(const char* utf8) { return QString::fromUtf8(utf8); }

QFont BoldOf(QFont font) {
  font.setBold(true);
  return font;
}

// The lesson's explanations are set in the grey of disabled text. Some desktop themes make that grey too
// pale to read on the window colour; it is then darkened towards the text colour just enough to read.
QColor ReadableGrey(QColor grey, QColor text, QColor background) {
  constexpr double kReadableContrast = 4.5;
  const auto mix = [](double a, double b, double t) { return static_cast<float>(a + (b - a) * t); };
  QColor shade = grey;
  for (int step = 1; step <= 20 && ContrastRatio(shade, background) < kReadableContrast; ++step) {
    const double t = step / 20.0;
    shade = QColor::fromRgbF(mix(grey.redF(), text.redF(), t), mix(grey.greenF(), text.greenF(), t),
                             mix(grey.blueF(), text.blueF(), t));
  }
  return shade;
}

SystemColourTable DesktopColours() {
  SystemColourTable colours = FixedSystemColours();
  const QPalette palette = QApplication::palette();
  colours[static_cast<size_t>(SystemColour::BtnFace)] =
      palette.color(QPalette::Active, QPalette::Button).rgb();
  colours[static_cast<size_t>(SystemColour::Window)] = palette.color(QPalette::Active, QPalette::Base).rgb();
  colours[static_cast<size_t>(SystemColour::WindowText)] =
      palette.color(QPalette::Active, QPalette::WindowText).rgb();
  const QColor text = palette.color(QPalette::Active, QPalette::Text);
  const QColor panel = palette.color(QPalette::Active, QPalette::Base);
  // For a student who asks for high contrast the explanations are no longer grey.
  colours[static_cast<size_t>(SystemColour::GrayText)] =
      (HighContrastWanted(palette) ? ReadableText(text, panel)
                                   : ReadableGrey(palette.color(QPalette::Disabled, QPalette::Text), text, panel))
          .rgb();
  return colours;
}

}  // namespace

TForm2::TForm2(Form2Links links)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      links_(std::move(links)),
      stage_(DesktopColours()),
      reader_(links_.script),
      interpreter_(reader_, stage_, *this),
      buttons_{{
          {kSpeedButton2.rect, Caption("->"), BoldOf(SurfaceFont()), [this] { SpeedButton2Click(); }},
          {kSpeedButton3.rect, Caption("В начало"), SurfaceFont(), [this] { SpeedButton3Click(); }},
          {kSpeedButton4.rect, Caption("Об авторах"), SurfaceFont(), [this] { SpeedButton4Click(); }},
          {kSpeedButton5.rect, Caption("Выход"), SurfaceFont(), [this] { SpeedButton5Click(); }},
      }},
      // Sized to its caption in the font at hand, from its place.
      label1_(kLabel1.rect.topLeft(), Caption("Скорость просмотра"), SurfaceFont()),
      timer1_([this] { Timer1Timer(); }, this) {
  InstallPlayerAccessibility();
  setWindowTitle(QGuiApplication::applicationName());
  setFont(SurfaceFont());
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(kLayoutClientSize);

  memo1_ = new TextPanel(stage_, this);
  memo1_->setGeometry(kPanelRect);
  // The panel reaches one column past the layout's right edge, which an 800 x 600 window cuts off; in a
  // bigger window (the layout centred) the mask cuts it.
  memo1_->setMask(QRect(-kPanelRect.topLeft(), kPlayerClientSize) & QRect(QPoint(0, 0), kPanelRect.size()));

  track_bar1_ = new TrackBar(this);
  track_bar1_->setGeometry(kTrackBar1.rect);
  track_bar1_->setRange(kTrackBarMin, kTrackBarMax);
  track_bar1_->setValue(kTrackBarMax);
  track_bar1_->setSingleStep(1);
  track_bar1_->setPageStep(2);
  track_bar1_->setTickPosition(QSlider::TicksBothSides);
  track_bar1_->setTickInterval(kTrackBarMax - kTrackBarMin);  // ticks at the two ends only
  // Attached only now, so setting up the range and position raises no change.
  connect(track_bar1_, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
  track_bar1_->SetKeyDownHandler([this](const QKeyEvent& event) { TrackBar1KeyDown(event); });
  track_bar1_->setFocus();
  track_bar1_->installEventFilter(this);
  track_bar1_->setAccessibleName(label1_.Caption());

  TakeDesktopColours();
  FormCreate();
}

TForm2::~TForm2() = default;

void TForm2::FormCreate() {
  OpenLesson(
      slot_pictures_, reader_, [this](const std::function<void()>& work) { RunHandler(work); },
      links_.known_pictures);
  links_.known_pictures = nullptr;
  // Nothing has been shown yet: the first paint shows the whole initial state.
  stage_.TakeMarkedRegion();
  stage_.TakePanelChanged();
}

void TForm2::TakeDesktopColours() {
  stage_.SetSystemColours(DesktopColours());
  if (track_bar1_ != nullptr) track_bar1_->SetFocusFrame(HighContrastWanted(QApplication::palette()));
  update();
  if (memo1_ != nullptr) memo1_->update();
}

void TForm2::SpeedButton2Click() {
  RunHandler([this] { timer1_.SetEnabled(true); });
}

void TForm2::SpeedButton3Click() {
  // A restarted lesson halts anew and builds its own history.
  history_.Clear();
  at_halt_ = false;
  SetNextButtonEnabled(true);
  RunHandler([this] { slot_pictures_.LoadLesson(links_.script); });
  halts_ = 0;
  ++halt_moves_;
  RunHandler([this] { reader_.ReopenScript(); });
}

void TForm2::SpeedButton4Click() { ShowAboutWindow(); }

void TForm2::SpeedButton5Click() { close(); }

void TForm2::TrackBar1Change() {
  RunHandler([this] { timer1_.SetInterval(static_cast<uint32_t>(StepIntervalMs(track_bar1_->value()))); });
}

void TForm2::TrackBar1KeyDown(const QKeyEvent& event) {
  if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) PressNextButton();
}

void TForm2::Timer1Timer() {
  // Ticks keep coming while an error box runs its own event loop; a step now could only stack more boxes.
  if (open_error_boxes_ > 0) return;
  halted_in_step_ = false;
  at_halt_ = false;
  // The stage draws on its own pixels, not on a copy made because the last halt still shared them.
  history_.LetGoOfTheSurface();
  RunHandler([this] { interpreter_.Step(); });
  if (halted_in_step_) RememberHalt();
}

void TForm2::RememberHalt() {
  if (!links_.keep_pause_history) {
    at_halt_ = true;
    return;
  }
  try {
    history_.Push({stage_.State(), reader_.Where(), SpeedButton2().Enabled()});
    at_halt_ = true;
  } catch (const std::exception&) {
    // Without this halt the ones before it would lead back to the wrong place: going back is given up
    // until the lesson restarts; the lesson itself goes on unharmed.
    history_.Clear();
  }
}

void TForm2::TakeHistory(TForm2& other) {
  history_.TakeFrom(other.history_);
  // Going back starts from the newest halt on screen: both must stand at it.
  at_halt_ = at_halt_ && other.at_halt_;
  links_.keep_pause_history = true;
}

void TForm2::GoBack() {
  // Only from the halt the history ends with: the screen then is the newest snapshot's.
  if (timer1_.Enabled() || !at_halt_ || history_.Size() < 2) return;
  RunHandler([this] {
    std::optional<LessonSnapshot> previous = history_.Previous();
    if (!previous) return;
    StageState shown = stage_.State();
    stage_.Restore(std::move(previous->stage));
    try {
      reader_.ReturnTo(previous->script);
    } catch (...) {
      // The screen stays with the place the script is read from.
      stage_.Restore(std::move(shown));
      throw;
    }
    SetNextButtonEnabled(previous->next_button_enabled);
    history_.DropNewest();
    --halts_;
    ++halt_moves_;
  });
}

void TForm2::keyPressEvent(QKeyEvent* event) {
  // The track bar passes on the keys it does not take, so these arrive here whatever has the focus. Each
  // does what a control does, so the keyboard alone drives the player.
  struct KeyAction {
    QKeyCombination key;
    void (TForm2::*action)();
  };
  static constexpr KeyAction kKeys[] = {
      {QKeyCombination(Qt::Key_Backspace), &TForm2::GoBack},
      // Space as Enter: the next button's action, also while the button is greyed.
      {QKeyCombination(Qt::Key_Space), &TForm2::PressNextButton},
      {QKeyCombination(Qt::ControlModifier, Qt::Key_R), &TForm2::SpeedButton3Click},
      {QKeyCombination(Qt::Key_F1), &TForm2::SpeedButton4Click},
      {QKeyCombination(Qt::ControlModifier, Qt::Key_Q), &TForm2::SpeedButton5Click},
      // Where no window manager closes the window on Alt+F4, it does so itself.
      {QKeyCombination(Qt::AltModifier, Qt::Key_F4), &TForm2::SpeedButton5Click},
  };
  const QKeyCombination pressed(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key()));
  for (const KeyAction& key : kKeys) {
    if (key.key == pressed) {
      event->accept();
      (this->*key.action)();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void TForm2::PressNextButton() { SpeedButton2().Click(); }

void TForm2::StepTimerOff() {
  ++halts_;
  ++halt_moves_;
  timer1_.SetEnabled(false);
  halted_in_step_ = true;
}

void TForm2::DisableNextButton() { SetNextButtonEnabled(false); }

void TForm2::SetNextButtonEnabled(bool enabled) {
  SpeedButton2().SetEnabled(enabled);
  if (!enabled) {
    SpeedButton2().SetDown(false);
    if (pressed_ == &SpeedButton2()) pressed_ = nullptr;
  }
  UpdateLayoutArea(SpeedButton2().Rect());
  TellButtonChanged(*this, 0);
}

void TForm2::ShowAboutWindow() {
  if (links_.show_about) links_.show_about();
}

void TForm2::RunHandler(const std::function<void()>& work) {
  const std::optional<std::string> failure = FailureOf(work);
  ShowStageChanges();
  if (failure) ShowError(*failure);
}

void TForm2::ShowError(const std::string& message) {
  ++open_error_boxes_;
  struct Closed {
    int& count;
    ~Closed() { --count; }
  } closed{open_error_boxes_};
  if (links_.error_box) links_.error_box(message);
}

void TForm2::ShowStageChanges() {
  const QRegion marked = stage_.TakeMarkedRegion();
  if (!marked.isEmpty()) UpdateLayoutArea(marked);
  // The panel's own coordinates, wherever the window puts it.
  QRect panel_area;
  if (!stage_.TakePanelChanged(&panel_area)) return;
  memo1_->TellTextChange();
  if (Scaled()) {
    UpdateLayoutArea(panel_area);
  } else {
    memo1_->update(panel_area.translated(-kPanelRect.topLeft()));
  }
}

void TForm2::paintEvent(QPaintEvent* event) {
  if (Scaled()) {
    QPainter painter(this);
    PaintScaled(painter, event->region());
    return;
  }
  // Beyond the layout (a window bigger than 800 x 600) the screen stays dark, as around a smaller mode.
  const QRect layout = origin_.isNull() ? rect() : QRect(origin_, kPlayerClientSize);
  const QRegion region = (event->region() & layout).translated(-origin_);
  PaintIn32Bits(*this, frame_, event->region(), [this, event, &layout, &region](QPainter& painter) {
    for (const QRect& beyond : event->region() - layout) painter.fillRect(beyond, Qt::black);
    painter.translate(origin_);
    stage_.Compose(painter, region, kCoveringControlRect,
                   [this, &region](QPainter& controls) { PaintControls(controls, region); });
  });
}

void TForm2::PaintScaled(QPainter& painter, const QRegion& region) {
  const QRect shown = LayoutArea();
  for (const QRect& beyond : region - shown) painter.fillRect(beyond, Qt::black);
  // The layout pixels the repainted part samples, one more all round for the smoothing between them.
  QRegion needed;
  for (const QRect& rect : region & shown) {
    const QRectF from(LayoutPoint(rect.topLeft()), LayoutPoint(rect.bottomRight() + QPoint(1, 1)));
    needed += from.toAlignedRect().adjusted(-1, -1, 1, 1) & QRect(QPoint(0, 0), kPlayerClientSize);
  }
  if (needed.isEmpty()) return;
  if (layout_.size() != kPlayerClientSize) layout_ = QImage(kPlayerClientSize, QImage::Format_RGB32);
  {
    // The layout is always composed in 32 bits, whatever the screen's depth: the drawing and the text
    // keep the pixels they have in an 800 x 600 window.
    QPainter composed(&layout_);
    stage_.Compose(composed, needed, kCoveringControlRect,
                   [this, &needed](QPainter& controls) { PaintControls(controls, needed); });
    const QRegion under_track_bar = needed & kTrackBar1.rect;
    if (!under_track_bar.isEmpty()) {
      track_bar1_->render(&composed, kTrackBar1.rect.topLeft(),
                          under_track_bar.translated(-kTrackBar1.rect.topLeft()), QWidget::DrawChildren);
    }
  }
  painter.save();
  painter.setClipRegion(region & shown);
  painter.translate(origin_);
  painter.scale(scale_, scale_);
  // Whole factors repeat each pixel; between them the picture is smoothed rather than unevenly blocked.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, scale_ != std::floor(scale_));
  painter.drawImage(QPoint(0, 0), layout_);
  painter.restore();
}

QPointF TForm2::LayoutPoint(QPointF window_point) const { return (window_point - origin_) / scale_; }

QPoint TForm2::LayoutPixel(QPointF window_point) const {
  const QPointF at = LayoutPoint(window_point);
  return QPoint(static_cast<int>(std::floor(at.x())), static_cast<int>(std::floor(at.y())));
}

void TForm2::resizeEvent(QResizeEvent* event) {
  // A full-screen window may be any size: a monitor without 800 x 600, one that a compositor keeps at its
  // own size (weston does), an ordinary window the user sizes. The layout is scaled by one factor to fit,
  // centred; at 800 x 600 (or where only the dark margin differs) it is shown as it is.
  scale_ = std::min(1.0 * width() / kPlayerClientSize.width(), 1.0 * height() / kPlayerClientSize.height());
  if (scale_ <= 0) scale_ = 1.0;
  shown_size_ = Scaled() ? QSize(static_cast<int>(std::lround(kPlayerClientSize.width() * scale_)),
                                 static_cast<int>(std::lround(kPlayerClientSize.height() * scale_)))
                         : kPlayerClientSize;
  origin_ = QPoint(std::max(0, (width() - shown_size_.width()) / 2),
                   std::max(0, (height() - shown_size_.height()) / 2));
  // Scaled, the panel and the speed control lie beyond the window's bottom-right corner: they are shown
  // through the layout's picture.
  const QPoint children_origin = Scaled() ? QPoint(width(), height()) : origin_;
  memo1_->move(kPanelRect.topLeft() + children_origin);
  track_bar1_->move(kTrackBar1.rect.topLeft() + children_origin);
  update();
  QWidget::resizeEvent(event);
}

void TForm2::UpdateLayoutArea(const QRegion& area) {
  if (!Scaled()) {
    update(area.translated(origin_));
    return;
  }
  QRegion shown;
  for (const QRect& rect : area) {
    const QRectF scaled(QPointF(rect.topLeft()) * scale_ + origin_, QSizeF(rect.size()) * scale_);
    shown += scaled.toAlignedRect().adjusted(-1, -1, 1, 1);
  }
  update(shown);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  // The speed control cannot repaint itself outside the window: whatever reaches it may change its look
  // (a key, the focus, a move of the thumb), so its picture is repainted.
  if (watched == track_bar1_ && Scaled() && event->type() != QEvent::Paint) UpdateLayoutArea(kTrackBar1.rect);
  return QWidget::eventFilter(watched, event);
}

void TForm2::PassToTrackBar(QMouseEvent& event) {
  const QPointF at = LayoutPoint(event.position()) - QPointF(kTrackBar1.rect.topLeft());
  QMouseEvent passed(event.type(), at, at, event.globalPosition(), event.button(), event.buttons(),
                     event.modifiers());
  QCoreApplication::sendEvent(track_bar1_, &passed);
}

void TForm2::wheelEvent(QWheelEvent* event) {
  const QPointF at = LayoutPoint(event->position());
  if (!Scaled() || !QRectF(kTrackBar1.rect).contains(at)) {
    QWidget::wheelEvent(event);
    return;
  }
  const QPointF local = at - QPointF(kTrackBar1.rect.topLeft());
  QWheelEvent passed(local, event->globalPosition(), event->pixelDelta(), event->angleDelta(), event->buttons(),
                     event->modifiers(), event->phase(), event->inverted());
  QCoreApplication::sendEvent(track_bar1_, &passed);
}

void TForm2::PaintControls(QPainter& painter, const QRegion& region) const {
  for (const SpeedButton& button : buttons_) {
    if (region.intersects(button.Rect())) button.Paint(painter, *this);
  }
  if (region.intersects(label1_.Rect())) {
    label1_.Paint(painter, QColor(stage_.Resolve(clBtnFace)), QColor(stage_.Resolve(clWindowText)));
  }
}

SpeedButton* TForm2::ButtonAt(QPoint point) {
  for (const SlotRecord& record : SlotTable()) {
    const SlotState& state = stage_.Slot(record.number);
    // A shown slot takes the press on all of its rectangle, see-through pixels included.
    if (state.visible && state.Rect(record).contains(point)) return nullptr;
  }
  for (SpeedButton& button : buttons_) {
    if (button.Rect().contains(point)) return &button;
  }
  return nullptr;
}

void TForm2::mousePressEvent(QMouseEvent* event) {
  if (Scaled() && QRectF(kTrackBar1.rect).contains(LayoutPoint(event->position()))) {
    track_bar_held_ = true;
    PassToTrackBar(*event);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  SpeedButton* button = ButtonAt(LayoutPixel(event->position()));
  if (button == nullptr || !button->Enabled()) return;
  pressed_ = button;
  button->SetDown(true);
  UpdateLayoutArea(button->Rect());
}

void TForm2::mouseMoveEvent(QMouseEvent* event) {
  if (track_bar_held_) {
    PassToTrackBar(*event);
    return;
  }
  if (pressed_ == nullptr) return;
  // A held button follows the mouse over its own rectangle, as it holds the mouse until the release.
  const bool over = pressed_->Rect().contains(LayoutPixel(event->position()));
  if (over != pressed_->Down()) {
    pressed_->SetDown(over);
    UpdateLayoutArea(pressed_->Rect());
  }
}

void TForm2::mouseReleaseEvent(QMouseEvent* event) {
  if (track_bar_held_) {
    track_bar_held_ = event->buttons() != Qt::NoButton;
    PassToTrackBar(*event);
    return;
  }
  if (event->button() != Qt::LeftButton || pressed_ == nullptr) return;
  SpeedButton* button = std::exchange(pressed_, nullptr);
  button->SetDown(false);
  UpdateLayoutArea(button->Rect());
  if (button->Enabled() && button->Rect().contains(LayoutPixel(event->position()))) button->Click();
}

void TForm2::closeEvent(QCloseEvent* event) {
  event->accept();
  if (links_.closed) links_.closed();
}

void TForm2::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    track_bar1_->setFocus(Qt::ActiveWindowFocusReason);
  } else if (event->type() == QEvent::PaletteChange) {
    TakeDesktopColours();
  }
  QWidget::changeEvent(event);
}

// The track bar is the window's only focusable control: Tab and Backtab leave the focus where it is.
bool TForm2::focusNextPrevChild(bool) { return true; }

}  // namespace quelvo
