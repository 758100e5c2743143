// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quelvo {

// One line of the text panel as the stage lays it out: its text and its box in window coordinates.
struct RecordedLine {
  QString text;
  QRectF rect;
  bool operator==(const RecordedLine&) const = default;
};

// The panel's font as the stage sets it, for text that lies over its pixels.
struct RecordedFont {
  QString family;
  int pixel_size = 0;
  bool bold = false;
  bool operator==(const RecordedFont&) const = default;
};

// A part of the window that a step changed, with its pixels after the step.
struct Patch {
  QRect rect;
  QImage pixels;
};

struct RecordedStep {
  int64_t number = 0;
  std::vector<Patch> patches;
  bool halted = false;                             // "Pause" or "Stop": the step timer went off
  bool next_enabled = true;                        // the next button afterwards
  bool about_shown = false;                        // "Autors"
  std::vector<std::string> error_boxes;            // the texts the player's error boxes show, UTF-8
  std::optional<std::vector<RecordedLine>> panel;  // the panel's lines when they changed
  std::optional<RecordedFont> panel_font;          // the panel's font when it changed
  std::optional<std::vector<QRect>> covers;        // shown slots over a button, when that changed
  // The next button's place as it would look enabled, while the recording has it disabled and that look
  // changed: what a restart shows before the first step.
  std::optional<QImage> enabled_next;
};

// A lesson played headless in the real player window, as a student who presses the next button at every
// halt would see it: the window before the first step and what each step changed, the panel's text lines,
// the looks of the controls a viewer can change, and the about window.
struct LessonRecording {
  QString application;  // the error boxes' caption
  QImage first;         // the window before the first step, kPlayerClientSize
  std::vector<RecordedLine> first_panel;
  RecordedFont first_font;
  std::vector<QRect> first_covers;
  std::vector<std::string> start_error_boxes;  // at the window's creation (and so at each restart)
  std::vector<RecordedStep> steps;
  QRgb panel_background = 0, panel_ink = 0;  // the panel's colours, for its text shown as text

  // The speed control at each position from kTrackBarMin: an index into track_bar_looks.
  std::vector<QImage> track_bar_looks;
  std::vector<int> track_bar_look_of;
  QRect handle_at_min, handle_at_max;  // the thumb, in the control's own coordinates

  // The error boxes the player showed on the way.
  size_t ErrorBoxes() const;

  QImage about;  // the about window's client area
  QString about_title;
  QRect about_ok;      // its OK button, in its client coordinates
  QString about_text;  // its labels, for those who cannot see the picture
};

struct RecordOptions {
  // Called after every recorded step with the whole window as it then shows (and once for `first`, with
  // a null step): the video is encoded from these.
  std::function<void(const QImage& window, const RecordedStep* step)> on_frame;
  bool keep_patches = true;  // false when only on_frame is wanted
  bool quiet = false;        // no error boxes or progress on standard error
};

// Plays `script` (read before: `line_count` lines) to its end. Needs a QApplication. Nothing on failure
// to read the file on, which has been said on standard error.
std::optional<LessonRecording> RecordLesson(const std::filesystem::path& script, int64_t line_count,
                                            const RecordOptions& options);

// Reads `script` first: one that is a folder or cannot be read is said on standard error, and nothing made.
std::optional<LessonRecording> RecordLessonFile(const std::filesystem::path& script,
                                                const RecordOptions& options);

// The parts of `now` that differ from `before` (same size), as rectangles made of square tiles.
std::vector<QRect> ChangedAreas(const QImage& before, const QImage& now);

}  // namespace quelvo
