// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/LessonRecording.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "lesson/Colour.h"
#include "lesson/Cp1251.h"
#include "lesson/Errors.h"
#include "play/LessonFile.h"
#include "play/Playthrough.h"
#include "player/Form2.h"
#include "player/HeadlessPlay.h"
#include "shell/Form3.h"
#include "stage/Conversions.h"
#include "stage/Fonts.h"
#include "player/WindowLayout.h"

namespace quelvo {
namespace {

// Small enough that a line drawn across the surface changes little more than itself; large enough that a
// step's changes stay a handful of rectangles.
constexpr int kTile = 16;

// A null `area` grabs the whole widget. RGB32 gives each pixel one 32-bit word, which ChangedAreas
// relies on when it walks scan lines, and a pixel ratio of 1 makes rectangles cut from the image
// count plain pixels.
QImage WindowImage(QWidget& widget, const QRect& area = QRect()) {
  QImage image = (area.isNull() ? widget.grab() : widget.grab(area)).toImage();
  image = image.convertToFormat(QImage::Format_RGB32);
  image.setDevicePixelRatio(1);
  return image;
}

// Layout positions are relative to the panel, so each line is moved by the panel's corner to give
// window coordinates, the ones the patches use too.
std::vector<RecordedLine> PanelLines(const TForm2& form) {
  std::vector<RecordedLine> lines;
  for (const PanelLayout::Line& line : form.Memo1()->Layout().Lines()) {
    const QRectF rect = line.rect.translated(kPanelRect.topLeft());
    // The window ends at the screen's edge: a line that starts beyond it is not seen.
    if (rect.left() >= kPlayerClientSize.width() || rect.top() >= kPanelRect.bottom() + 1) continue;
    lines.push_back({line.text, rect});
  }
  return lines;
}

RecordedFont PanelFontOf(TForm2& form) {
  const QFont font = PanelFont(form.LessonStage().PanelFontSize());
  return {font.family(), font.pixelSize(), font.bold()};
}

// The shown slots that take the clicks on part of a button.
std::vector<QRect> Covers(TForm2& form) {
  std::vector<QRect> covers;
  for (const SlotRecord& record : SlotTable()) {
    const SlotState& state = form.LessonStage().Slot(record.number);
    if (!state.visible) continue;
    const QRect place = state.Rect(record);
    for (const ControlPlace* button : {&kSpeedButton2, &kSpeedButton3, &kSpeedButton4, &kSpeedButton5}) {
      if (place.intersects(button->rect)) {
        covers.push_back(place);
        break;
      }
    }
  }
  return covers;
}

std::string Shown(const std::string& message) { return Cp1251ToUtf8(ErrorBoxText(message)); }

// Moves the form's own bar through its range and puts the old value back, so it runs after the
// last step's window has been grabbed. Equal pictures are stored once: looks A, A, B give two
// images and the indices 0, 0, 1.
void RecordTrackBar(TForm2& form, LessonRecording& recording) {
  TrackBar& bar = *form.TrackBar1();
  const int kept = bar.value();
  for (int position = kTrackBarMin; position <= kTrackBarMax; ++position) {
    bar.setValue(position);
    QImage look = WindowImage(form, kTrackBar1.rect);
    const auto same = std::find(recording.track_bar_looks.begin(), recording.track_bar_looks.end(), look);
    // Taken before the push: for a look not found, `same` is the end, so the difference is the
    // index the new image is about to get. Pushing first could invalidate the iterator.
    recording.track_bar_look_of.push_back(static_cast<int>(same - recording.track_bar_looks.begin()));
    if (same == recording.track_bar_looks.end()) recording.track_bar_looks.push_back(std::move(look));
  }
  // Asks the style where the thumb would be at a given position, without moving the bar; the
  // option copies the bar's own settings so that the answer fits this control.
  const auto handle = [&bar](int position) {
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = bar.orientation();
    option.maximum = bar.maximum();
    option.minimum = bar.minimum();
    option.tickPosition = bar.tickPosition();
    option.tickInterval = bar.tickInterval();
    option.upsideDown = false;
    option.direction = bar.layoutDirection();
    option.sliderPosition = position;
    option.sliderValue = position;
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    return bar.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &bar);
  };
  recording.handle_at_min = handle(kTrackBarMin);
  recording.handle_at_max = handle(kTrackBarMax);
  bar.blockSignals(true);
  bar.setValue(kept);
  bar.blockSignals(false);
}

void RecordAbout(LessonRecording& recording) {
  TForm3 about;
  // Its labels take their sizes when it is first shown.
  about.Show();
  QApplication::processEvents();
  recording.about = WindowImage(about);
  about.hide();
  recording.about_title = about.windowTitle();
  recording.about_ok = about.SpeedButton1()->geometry();
  QStringList texts;
  for (int number = 1; number <= 8; ++number) texts << about.Label(number)->text();
  recording.about_text = texts.join(QLatin1Char('\n'));
}

}  // namespace

// Marks the tiles holding a changed pixel, joins neighbours in a row into runs, then stacks equal
// runs. One pixel changed at (20, 5) gives the area (16, 0) of 16 x 16. Both images must have the
// same size and 32-bit pixels, since `before` is read with the dimensions of `now`.
std::vector<QRect> ChangedAreas(const QImage& before, const QImage& now) {
  // Rounded up so that a partial tile at the right or bottom edge counts: a height of 600 makes 38
  // rows, the last only 8 pixels high.
  const int columns = (now.width() + kTile - 1) / kTile, rows = (now.height() + kTile - 1) / kTile;
  std::vector<QRect> runs;  // changed tiles side by side in one row of tiles, in tile units
  for (int row = 0; row < rows; ++row) {
    const int top = row * kTile, bottom = std::min(now.height(), top + kTile);
    std::vector<bool> changed(static_cast<size_t>(columns), false);
    for (int y = top; y < bottom; ++y) {
      const auto* a = reinterpret_cast<const uint32_t*>(before.constScanLine(y));
      const auto* b = reinterpret_cast<const uint32_t*>(now.constScanLine(y));
      for (int x = 0; x < now.width(); ++x) {
        // Only the colour: a grab's unused byte says nothing.
        if ((a[x] ^ b[x]) & 0x00FFFFFFu) changed[static_cast<size_t>(x / kTile)] = true;
      }
    }
    for (int column = 0; column < columns;) {
      if (!changed[static_cast<size_t>(column)]) {
        ++column;
        continue;
      }
      const int first = column;
      while (column < columns && changed[static_cast<size_t>(column)]) ++column;
      runs.emplace_back(first, row, column - first, 1);
    }
  }
  // A run right below one of the same span makes one rectangle with it.
  std::vector<QRect> merged;
  for (const QRect& run : runs) {
    // QRect's bottom is inclusive, hence the + 1. Runs arrive from top to bottom, so a rectangle
    // can grow row by row: tile columns 4 to 6 changed in rows 2 and 3 end as one area at (64, 32)
    // of 48 x 32.
    auto above = std::find_if(merged.begin(), merged.end(), [&run](const QRect& r) {
      return r.left() == run.left() && r.width() == run.width() && r.bottom() + 1 == run.top();
    });
    if (above != merged.end()) {
      above->setBottom(run.bottom());
    } else {
      merged.push_back(run);
    }
  }
  std::vector<QRect> areas;
  for (const QRect& tiles : merged) {
    // Cut to the image, because a partial edge tile would otherwise reach past the last pixel.
    areas.push_back(
        QRect(tiles.left() * kTile, tiles.top() * kTile, tiles.width() * kTile, tiles.height() * kTile) &
        now.rect());
  }
  return areas;
}

size_t LessonRecording::ErrorBoxes() const {
  size_t boxes = start_error_boxes.size();
  for (const RecordedStep& step : steps) boxes += step.error_boxes.size();
  return boxes;
}

std::optional<LessonRecording> RecordLessonFile(const std::filesystem::path& script,
                                                const RecordOptions& options) {
  const LessonFile file = ReadLessonFile(script);
  if (file.outcome == LessonFile::Outcome::Unreadable) {
    std::fprintf(stderr, "%s: error: %s\n", script.c_str(), file.problem.c_str());
    return std::nullopt;
  }
  return RecordLesson(script, file.Lines(), options);
}

std::optional<LessonRecording> RecordLesson(const std::filesystem::path& script, int64_t line_count,
                                            const RecordOptions& options) {
  LessonRecording recording;
  Playthrough playthrough(script, line_count, options.quiet);
  std::unique_ptr<TForm2> form;
  // Where the error handler puts its texts: the start list while the form is built, then the
  // pending step's list.
  std::vector<std::string>* boxes = &recording.start_error_boxes;
  bool about_shown = false;
  Form2Links links;
  links.script = script;
  links.error_box = [&](const std::string& message) {
    // The handler can be called while the form's constructor still runs; `form` is null until
    // then, and the count of lines read is given as 0.
    playthrough.ErrorBox(message, form ? form->Script().LinesRead() : 0);
    boxes->push_back(Shown(message));
  };
  links.show_about = [&about_shown] { about_shown = true; };
  form = std::make_unique<TForm2>(std::move(links));
  form->resize(kPlayerClientSize);
  if (!form->Script().IsOpen()) return std::nullopt;

  QImage shown = WindowImage(*form);
  recording.first = shown;
  recording.application = QApplication::applicationName();
  recording.first_panel = PanelLines(*form);
  recording.first_font = PanelFontOf(*form);
  recording.first_covers = Covers(*form);
  recording.panel_background = form->LessonStage().Resolve(clWindow);
  recording.panel_ink = form->LessonStage().Resolve(clGrayText);
  if (options.on_frame) options.on_frame(shown, nullptr);
  std::vector<RecordedLine> lines = recording.first_panel;
  RecordedFont font = recording.first_font;
  std::vector<QRect> covers = recording.first_covers;
  QImage enabled_next;

  // Each step's errors are gathered while it runs; the box list for it is made before.
  RecordedStep pending;
  boxes = &pending.error_boxes;
  WindowPlay play(*form);
  const bool read_through = playthrough.Run(play, [&](int64_t number, bool halted) {
    // `pending` is moved out and reassigned in place, so `boxes` still points at its list and the
    // next step's errors land there, not in this step.
    RecordedStep step = std::move(pending);
    pending = RecordedStep();
    step.number = number;
    step.halted = halted;
    step.next_enabled = form->SpeedButton2().Enabled();
    step.about_shown = std::exchange(about_shown, false);
    QImage now = WindowImage(*form);
    if (options.keep_patches) {
      // Compared with the window after the previous step, not with the first one, so patches only
      // rebuild the picture when applied in order.
      for (const QRect& area : ChangedAreas(shown, now)) step.patches.push_back({area, now.copy(area)});
    }
    if (std::vector<RecordedLine> now_lines = PanelLines(*form); now_lines != lines) {
      lines = now_lines;
      step.panel = std::move(now_lines);
    }
    if (RecordedFont now_font = PanelFontOf(*form); now_font != font) step.panel_font = font = now_font;
    if (std::vector<QRect> now_covers = Covers(*form); now_covers != covers)
      step.covers = covers = now_covers;
    // The button is enabled just for this grab and disabled again at once. `now` was taken
    // earlier, so neither the patches nor the frame show the enabled look.
    if (!step.next_enabled) {
      form->SpeedButton2().SetEnabled(true);
      QImage look = WindowImage(*form, kSpeedButton2.rect);
      form->SpeedButton2().SetEnabled(false);
      // Stored only when it differs from the last stored look, so a run of disabled steps with the
      // same look carries it once.
      if (look != enabled_next) step.enabled_next = enabled_next = look;
    } else {
      // Forgetting the look makes the next disabled step store its own again, as a null image
      // differs from a grabbed one.
      enabled_next = QImage();
    }
    // Called before `now` and `step` are moved away; the references it gets are to locals of this
    // callback, so a receiver that keeps them must copy.
    if (options.on_frame) options.on_frame(now, &step);
    shown = std::move(now);
    recording.steps.push_back(std::move(step));
    return true;
  });
  // A playthrough that did not get through the script yields nothing, even if steps were recorded.
  if (!read_through) return std::nullopt;
  RecordTrackBar(*form, recording);
  RecordAbout(recording);
  return recording;
}

}  // namespace quelvo
