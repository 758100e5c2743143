// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/PlayerAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <algorithm>
#include <array>

#include "player/Form2.h"
#include "player/WindowLayout.h"

namespace quelvo {
namespace {

// Gives screen readers a tree of accessible interfaces for the player window. Qt hands an object
// to PlayerFactory, which picks the interface by type: window, text panel or speed control. The
// window's interface makes a PaintedPart for each part that has no widget and asks Qt for the
// interfaces of the other two. A part's index in kParts is its child index in that tree, so the
// tree, the label relation and TellButtonChanged all depend on this one order. State is read from
// the form and its widgets when it is asked for; TellButtonChanged pushes a button's changes out.
constexpr std::array<PlayerPart, 8> kParts{PlayerPart::Surface,       PlayerPart::Panel,
                                           PlayerPart::NextButton,    PlayerPart::RestartButton,
                                           PlayerPart::AuthorsButton, PlayerPart::ExitButton,
                                           PlayerPart::Label1,        PlayerPart::TrackBar1};

// A part missing from kParts would give 8, an index that child() answers with null, so a new
// PlayerPart needs a place in the array too.
int IndexOf(PlayerPart part) { return static_cast<int>(std::find(kParts.begin(), kParts.end(), part) - kParts.begin()); }

// A speed button's part, and the keys that press it.
struct ButtonPart {
  PlayerPart part;
  // Separated by semicolons; the first is the one announced as the button's accelerator.
  const char* keys;
};
// The row number is the button number used throughout: it also indexes the form's SpeedButtons(),
// so both must keep the same order. Button 1, for example, is the restart button with Ctrl+R.
constexpr std::array<ButtonPart, 4> kButtons{{
    {PlayerPart::NextButton, "Return;Space"},
    {PlayerPart::RestartButton, "Ctrl+R"},
    {PlayerPart::AuthorsButton, "F1"},
    {PlayerPart::ExitButton, "Ctrl+Q"},
}};

// Gives 3 for ExitButton and -1 for Surface, Panel, Label1 and TrackBar1; the -1 serves as the
// mark of a part that cannot be pressed.
int ButtonOf(PlayerPart part) {
  for (size_t i = 0; i < kButtons.size(); ++i) {
    if (kButtons[i].part == part) return static_cast<int>(i);
  }
  return -1;
}

// The button number must be 0..3: at() throws for anything else, and -1 turns into a huge index.
// Callers therefore test for -1 first or are in a branch that only buttons reach.
const SpeedButton& ButtonAt(const TForm2& form, int button) {
  return form.SpeedButtons().at(static_cast<size_t>(button));
}

// A button's name is its caption, but an arrow says nothing read aloud.
QString ButtonName(const SpeedButton& button) {
  return button.Caption() == QLatin1String("->") ? QString::fromUtf8("Дальше") : button.Caption();
}

// Inverse of StepIntervalMs.
constexpr int PositionForInterval(int interval) { return kStepIntervalBase - interval; }
// The mapping 1000 - x undoes itself: an interval of 250 ms is position 750, and position 750
// gives 250 ms again.
static_assert(StepIntervalMs(PositionForInterval(kTrackBarMin)) == kTrackBarMin);

// Where a part of the layout is on the screen. Scaled, the window shows the panel and the speed control
// through its picture of the layout, and the widgets themselves lie beyond its corner.
QRect ScreenRect(const TForm2& form, const QRect& layout_rect) {
  // ShownRect has already applied the window's scaling, so only the corner still needs moving to
  // screen coordinates; the size is taken over as it is.
  const QRect shown = form.ShownRect(layout_rect);
  return QRect(form.mapToGlobal(shown.topLeft()), shown.size());
}

// Looks at the direct parent alone and gives null when that is not a TForm2; the callers then fall
// back to the widget's own rectangle.
const TForm2* FormOf(const QWidget* child) { return qobject_cast<const TForm2*>(child->parentWidget()); }

// A part the player window paints itself: the drawing surface, a speed button or Label1.
class PaintedPart : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  // The button number is worked out once here, so the methods below can tell a button from the
  // surface or Label1 by button_ >= 0.
  PaintedPart(TForm2* form, PlayerPart part) : form_(form), part_(part), button_(ButtonOf(part)) {}

  // An interface can outlive the window. The QPointer turns null when the form is destroyed, and
  // the methods that read the form test it before use.
  bool isValid() const override { return !form_.isNull(); }
  // No QObject stands behind a painted part, so Qt cannot find its interface by object; the
  // window's interface registers it by hand instead.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return form_ ? form_->window()->windowHandle() : nullptr; }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> found;
    // One half of a pair: Label1 reports the speed control here, and
    // SpeedControlAccessible::relations reports Label1. `match` is a mask of several relations,
    // hence the bit test.
    if (form_ && part_ == PlayerPart::Label1 && (match & QAccessible::Labelled)) {
      found.append({QAccessible::queryAccessibleInterface(form_->TrackBar1()), QAccessible::Labelled});
    }
    return found;
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(form_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QString text(QAccessible::Text kind) const override {
    if (!form_) return {};
    switch (part_) {
      case PlayerPart::Surface:
        if (kind == QAccessible::Name) return QString::fromStdString(form_->LessonPath().filename().string());
        if (kind == QAccessible::Description) return QString::fromStdString(form_->LessonPath().string());
        return {};
      case PlayerPart::Label1:
        return kind == QAccessible::Name ? form_->Label1().Caption() : QString();
      // Only the four buttons get here, since no PaintedPart is made for Panel or TrackBar1;
      // button_ is therefore a valid index.
      default:
        if (kind == QAccessible::Name) return ButtonName(ButtonAt(*form_, button_));
        // An accelerator is a single key, so "Return;Space" is cut to "Return".
        // keyBindingsForAction gives both.
        if (kind == QAccessible::Accelerator) return ButtonKeys(button_).section(QLatin1Char(';'), 0, 0);
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!form_) return {};
    // These are places in the unscaled layout; ScreenRect turns them into what is seen. Asking
    // Label1 for its rectangle may be what first measures it.
    const QRect layout = part_ == PlayerPart::Surface  ? kSurfaceRect
                         : part_ == PlayerPart::Label1 ? form_->Label1().Rect()
                                                       : ButtonAt(*form_, button_).Rect();
    return ScreenRect(*form_, layout);
  }
  QAccessible::Role role() const override {
    switch (part_) {
      case PlayerPart::Surface:
        return QAccessible::Graphic;
      case PlayerPart::Label1:
        return QAccessible::StaticText;
      default:
        return QAccessible::PushButton;
    }
  }
  // Bits not set here stay zero, so the surface and Label1 report nothing but whether they can be
  // seen.
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!form_) return state;
    state.invisible = !form_->isVisible();
    if (button_ >= 0) {
      const SpeedButton& button = ButtonAt(*form_, button_);
      state.disabled = !button.Enabled();
      state.pressed = button.Down();
    }
    return state;
  }
  // The cast matters: the result travels as void*, and the action interface is the second base, at
  // another address than the object's start. Parts that are not buttons answer null and so offer
  // no press.
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface && button_ >= 0 ? static_cast<QAccessibleActionInterface*>(this)
                                                                 : nullptr;
  }

  // A disabled button has no press, as it takes no click.
  QStringList actionNames() const override {
    if (!form_ || button_ < 0 || !ButtonAt(*form_, button_).Enabled()) return {};
    return {pressAction()};
  }
  void doAction(const QString& name) override {
    // actionNames is empty for a missing form, a part that is no button and a disabled button, so
    // this one test covers all three.
    if (name != pressAction() || actionNames().isEmpty()) return;
    // Run from the event loop, as a click is: the screen reader's call is answered first, and a handler
    // that opens an error box, or ends the program, does not hold the answer back.
    QMetaObject::invokeMethod(
        form_.data(),
        [form = form_, button = button_] {
          // Tested again because the window may be gone or the button disabled by the time the
          // event loop gets here, and Click() itself runs even on a disabled button. The lambda
          // holds copies of the form pointer and the number, not `this`, as the interface may be
          // deleted in between.
          if (form && ButtonAt(*form, button).Enabled()) ButtonAt(*form, button).Click();
        },
        Qt::QueuedConnection);
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    if (name != pressAction() || button_ < 0) return {};
    return ButtonKeys(button_).split(QLatin1Char(';'));
  }

 private:
  QPointer<TForm2> form_;
  PlayerPart part_;
  int button_;  // -1: not a button
};

// Owns the painted parts through Qt's registry: they are registered when this interface is made
// and removed when it goes.
class PlayerWindowAccessible : public QAccessibleWidget {
 public:
  explicit PlayerWindowAccessible(TForm2* form) : QAccessibleWidget(form, QAccessible::Window), form_(form) {
    for (size_t i = 0; i < kParts.size(); ++i) {
      // These two are real widgets with interfaces from PlayerFactory. Their entries stay null and
      // 0, and child() asks Qt for them instead.
      if (kParts[i] == PlayerPart::Panel || kParts[i] == PlayerPart::TrackBar1) continue;
      painted_[i] = new PaintedPart(form, kParts[i]);
      ids_[i] = QAccessible::registerAccessibleInterface(painted_[i]);
    }
  }
  ~PlayerWindowAccessible() override {
    for (QAccessible::Id id : ids_) {
      // Deletes the interface along with its id, so painted_ must not be deleted as well.
      if (id != 0) QAccessible::deleteAccessibleInterface(id);
    }
  }

  int childCount() const override { return static_cast<int>(kParts.size()); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount() || !form_) return nullptr;
    const size_t i = static_cast<size_t>(index);
    if (kParts[i] == PlayerPart::Panel) return QAccessible::queryAccessibleInterface(form_->Memo1());
    if (kParts[i] == PlayerPart::TrackBar1) return QAccessible::queryAccessibleInterface(form_->TrackBar1());
    return painted_[i];
  }
  int indexOfChild(const QAccessibleInterface* wanted) const override {
    for (int i = 0; i < childCount(); ++i) {
      // Comparing pointers works for the widgets too, because Qt keeps one interface per object
      // and returns it again.
      if (child(i) == wanted) return i;
    }
    return -1;
  }
  // The panel and the speed control lie above everything painted, so they are looked at first.
  QAccessibleInterface* childAt(int x, int y) const override {
    // Going backwards leaves the surface, index 0, to the last, so it answers only for points that
    // no other part holds. The point and the rectangles are both in screen coordinates.
    for (int i = childCount() - 1; i >= 0; --i) {
      QAccessibleInterface* part = child(i);
      if (part && part->rect().contains(x, y)) return part;
    }
    return nullptr;
  }

 private:
  QPointer<TForm2> form_;
  std::array<PaintedPart*, kParts.size()> painted_{};
  // 0 marks an entry that was not registered here.
  std::array<QAccessible::Id, kParts.size()> ids_{};
};

// Read-only text: the lesson's explanations. The panel is disabled so that it never takes the focus and
// looks as the lesson wants, but for a screen reader it is text to read, not a control that is off.
class PanelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit PanelAccessible(TextPanel* panel) : QAccessibleWidget(panel, QAccessible::EditableText), panel_(panel) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.disabled = false;
    state.readOnly = true;
    state.multiLine = true;
    state.focusable = false;
    return state;
  }
  // The widget's own geometry does not tell where a scaled window shows the panel, so the place is
  // derived from the layout.
  QRect rect() const override {
    const TForm2* form = panel_ ? FormOf(panel_) : nullptr;
    return form ? ScreenRect(*form, kPanelRect) : QAccessibleWidget::rect();
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // There is no caret or selection to report: the range is empty and requests to change it are
  // ignored.
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int start, int end) const override {
    const QString& shown = Shown();
    const qsizetype size = shown.size();
    const qsizetype from = std::clamp<qsizetype>(start, 0, size);
    // A negative end means up to the end of the text, and an end before the start gives an empty
    // string. With 10 characters, (4, -1) gives the last six and (7, 3) gives none. `from` is
    // clamped first, so the bounds here are in order.
    const qsizetype to = end < 0 ? size : std::clamp<qsizetype>(end, from, size);
    return shown.mid(from, to - from);
  }
  int characterCount() const override { return static_cast<int>(Shown().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  // Describes the whole text as one run without attributes, whatever offset is asked about.
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }
  using QAccessibleWidget::text;

 private:
  const QString& Shown() const {
    // Gives the returned reference something lasting to point to once the panel has been
    // destroyed.
    static const QString none;
    return panel_ ? panel_->Text() : none;
  }

  QPointer<TextPanel> panel_;
};

// The speed control's value is what it sets, the step interval in milliseconds, not its position.
class SpeedControlAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit SpeedControlAccessible(TrackBar* track_bar)
      : QAccessibleWidget(track_bar, QAccessible::Slider), track_bar_(track_bar) {}

  QRect rect() const override {
    const TForm2* form = FormOf(track_bar_);
    return form ? ScreenRect(*form, kTrackBar1.rect) : QAccessibleWidget::rect();
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    auto found = QAccessibleWidget::relations(match);
    QAccessibleInterface* window = parent();
    // The child count is the test for the player window's interface: index 6 stands for Label1
    // only in a parent laid out as kParts.
    if ((match & QAccessible::Label) && window && window->childCount() == static_cast<int>(kParts.size())) {
      found.append({window->child(IndexOf(PlayerPart::Label1)), QAccessible::Label});
    }
    return found;
  }

  QVariant currentValue() const override { return StepIntervalMs(track_bar_->value()); }
  void setCurrentValue(const QVariant& value) override {
    // An interval of 300 ms becomes position 700. QSlider holds the value within the slider's
    // range, so an interval beyond the limits ends at the nearer one.
    track_bar_->setValue(PositionForInterval(value.toInt()));
  }
  // The ends are swapped because the interval falls as the position rises: the lowest position,
  // 250, is the longest interval, 750 ms.
  QVariant maximumValue() const override { return StepIntervalMs(track_bar_->minimum()); }
  QVariant minimumValue() const override { return StepIntervalMs(track_bar_->maximum()); }
  // Needs no conversion: one position is one millisecond.
  QVariant minimumStepSize() const override { return track_bar_->singleStep(); }

 private:
  TrackBar* track_bar_;
};

// The type decides, not the class name Qt passes. Null for other objects lets Qt go on to its
// other factories.
QAccessibleInterface* PlayerFactory(const QString&, QObject* object) {
  if (auto* form = qobject_cast<TForm2*>(object)) return new PlayerWindowAccessible(form);
  if (auto* panel = qobject_cast<TextPanel*>(object)) return new PanelAccessible(panel);
  if (auto* track_bar = qobject_cast<TrackBar*>(object)) return new SpeedControlAccessible(track_bar);
  return nullptr;
}

}  // namespace

void InstallPlayerAccessibility() {
  // The static's initializer runs once, so repeated calls install the factory a single time.
  static const bool installed = [] {
    QAccessible::installFactory(PlayerFactory);
    return true;
  }();
  (void)installed;
}

// Call this after the button has changed: the event says which states to look at, and their new
// values come from PaintedPart::state().
void TellButtonChanged(TForm2& form, int button) {
  // Without a listener the work ends here, before an interface is made for the window.
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form);
  // From button number to part to child index: button 0 is NextButton, child 2.
  QAccessibleInterface* part = window ? window->child(IndexOf(kButtons.at(static_cast<size_t>(button)).part)) : nullptr;
  if (part == nullptr) return;
  // These bits mark what may have changed, not the new values. Both are set because the caller
  // does not say which it was.
  QAccessible::State changed;
  changed.disabled = true;
  changed.pressed = true;
  QAccessibleStateChangeEvent event(part, changed);
  QAccessible::updateAccessibility(&event);
}

QString ButtonKeys(int button) { return QString::fromLatin1(kButtons.at(static_cast<size_t>(button)).keys); }

}  // namespace quelvo
