// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "lesson/Interpreter.h"
#include "lesson/PlayerOperations.h"
#include "lesson/ScriptReader.h"
#include "lesson/StageOperations.h"
#include "player/ErrorBox.h"
#include "player/PaintedLabel.h"
#include "player/SpeedButton.h"
#include "player/StepTimer.h"
#include "player/TextPanel.h"
#include "player/TrackBar.h"
#include "stage/BackgroundHistory.h"
#include "stage/SlotPictures.h"
#include "stage/Stage.h"

namespace quelvo {

// What the player window reaches outside itself.
struct Form2Links {
  std::filesystem::path script = kLessonScriptPath;
  ErrorBox error_box = ShowErrorBox;
  std::function<void()> show_about;  // Show on the about window
  std::function<void()> closed;      // the window was closed: the program ends
  bool keep_pause_history = true;    // false: no going back (a tool that only plays on keeps no halts)
  // The same lesson's own pictures as another window read them: at creation, those whose files have not
  // changed are taken from there instead of being read again. Only looked at by the constructor.
  const LessonPictures* known_pictures = nullptr;
};

// The player window: the stage on the left and top, the controls in the lower right corner, and the step
// timer whose every tick runs one step of the lesson. Speed buttons and Label1 are painted here, under the
// picture slots; Memo1 and TrackBar1 are child widgets and lie above everything painted here.
class TForm2 : public QWidget, private PlayerOperations {
  Q_OBJECT

 public:
  explicit TForm2(Form2Links links = {});
  ~TForm2() override;

  quelvo::Stage& LessonStage() { return stage_; }
  SpeedButton& SpeedButton2() { return buttons_[0]; }
  SpeedButton& SpeedButton3() { return buttons_[1]; }
  SpeedButton& SpeedButton4() { return buttons_[2]; }
  SpeedButton& SpeedButton5() { return buttons_[3]; }
  const std::array<SpeedButton, 4>& SpeedButtons() const { return buttons_; }
  const PaintedLabel& Label1() const { return label1_; }
  TextPanel* Memo1() const { return memo1_; }
  TrackBar* TrackBar1() const { return track_bar1_; }
  StepTimer& Timer1() { return timer1_; }
  // The lesson script as the steps have read it so far.
  const ScriptFile& Script() const { return reader_.Script(); }
  const std::filesystem::path& LessonPath() const { return links_.script; }
  // The lesson's own pictures as this window last read them.
  const LessonPictures& LessonOwnPictures() const { return slot_pictures_.Lesson(); }
  // Where a rectangle of the layout is shown in the window, scaled as the layout is.
  QRect ShownRect(const QRect& layout_rect) const {
    return QRectF(QPointF(origin_) + QPointF(layout_rect.topLeft()) * scale_, QSizeF(layout_rect.size()) * scale_)
        .toAlignedRect();
  }
  bool LessonEnded() const { return interpreter_.LessonEnded(); }
  // The halts ("Pause", "Stop") the lesson has come to since the script was opened or last reopened, less
  // those gone back from.
  int Halts() const { return halts_; }
  // How often Halts() has changed (a halt reached, one gone back from, a restart), so that a watcher can
  // tell whether anyone played on since it last looked.
  int64_t HaltMoves() const { return halt_moves_; }
  // The lesson's halts since it was started or restarted, for Backspace.
  const BackgroundHistory& History() const { return history_; }
  // Where the 800 x 600 layout is shown in the window, and by what factor it is scaled to fit there.
  QRect LayoutArea() const { return QRect(origin_, shown_size_); }
  double LayoutScale() const { return scale_; }

  void SpeedButton2Click();
  void SpeedButton3Click();
  void SpeedButton4Click();
  void SpeedButton5Click();
  void TrackBar1Change();
  void TrackBar1KeyDown(const QKeyEvent& event);
  void Timer1Timer();
  // Backspace: while the lesson is halted, back to the halt before, as it was shown then.
  void GoBack();
  // Takes the halts `other` kept for going back, where `other` played the same lesson to the same halt as
  // this window did without keeping any; from then on this window keeps its halts too.
  void TakeHistory(TForm2& other);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  // PlayerOperations, for the script's "Pause", "Stop" and "Autors"
  void StepTimerOff() override;
  void DisableNextButton() override;
  void ShowAboutWindow() override;

  // Paints the buttons and Label1, the layer between the surface and the slots, inside `region`.
  void PaintControls(QPainter& painter, const QRegion& region) const;
  void FormCreate();
  // Runs a handler's work; an error it raises is shown in the error box after the stage's changes are
  // put on screen.
  void RunHandler(const std::function<void()>& work);
  void ShowError(const std::string& message);
  void ShowStageChanges();
  void TakeDesktopColours();
  void SetNextButtonEnabled(bool enabled);
  // The next button's click action, whether the button is enabled or not, as Enter and Space invoke it.
  void PressNextButton();
  void RememberHalt();
  // The speed button under `point` that takes the press, or null when a slot covers it or none is there.
  SpeedButton* ButtonAt(QPoint point);

  Form2Links links_;
  quelvo::Stage stage_;
  // The built-in pictures at creation, the lesson's own at creation and at each restart.
  SlotPictures slot_pictures_{stage_};
  ScriptReader reader_;
  Interpreter interpreter_;
  std::array<SpeedButton, 4> buttons_;
  PaintedLabel label1_;
  TextPanel* memo1_ = nullptr;
  TrackBar* track_bar1_ = nullptr;
  StepTimer timer1_;
  BackgroundHistory history_;
  bool halted_in_step_ = false;  // the running step switched the step timer off
  bool at_halt_ = false;         // no step has run since the history's newest halt was shown

  // Repaints an area given in layout coordinates.
  void UpdateLayoutArea(const QRegion& area);
  bool Scaled() const { return scale_ != 1.0; }
  // A point of the window in layout coordinates.
  QPointF LayoutPoint(QPointF window_point) const;
  // The layout pixel under a point of the window.
  QPoint LayoutPixel(QPointF window_point) const;
  // The scaled window: the layout composed at 800 x 600 for `region` (window coordinates), then drawn
  // as a picture.
  void PaintScaled(QPainter& painter, const QRegion& region);
  // In a scaled window the speed control lies outside the window, where it keeps the focus and takes the
  // keys; the mouse reaches it from its scaled picture.
  void PassToTrackBar(QMouseEvent& event);

  QImage frame_;   // the composed window on a screen of fewer than 32 bits
  QPoint origin_;  // where the layout's top-left corner lies in the window
  QSize shown_size_ = kPlayerClientSize;
  double scale_ = 1.0;
  QImage layout_;  // the layout at 800 x 600, which a scaled window shows
  bool track_bar_held_ = false;  // a press on the scaled speed control, until its release
  SpeedButton* pressed_ = nullptr;
  int open_error_boxes_ = 0;
  int halts_ = 0;
  int64_t halt_moves_ = 0;
};

}  // namespace quelvo
