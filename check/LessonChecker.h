// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "player/WindowLayout.h"

namespace quelvo {

struct Finding {
  enum class Severity { Warning, Error };
  int64_t line;  // 1-based; 0 for the script as a whole
  Severity severity;
  std::string text;
};

// What playing a lesson from its first line to its end would meet, without a window.
struct CheckReport {
  std::vector<Finding> findings;
  int64_t steps = 0;               // steps that read a line of the script
  std::vector<int64_t> stretches;  // steps between the start, each "Pause" or "Stop", and the end
  bool reaches_stop = false;
  bool played = false;  // false when the file could not be read, or nothing of it can play

  bool HasErrors() const;
  bool HasWarnings() const;
};

// Plays the script with the player's own reader and interpreter on a stage that only checks. Needs a
// QGuiApplication for the panel's text layout.
CheckReport CheckLesson(const std::filesystem::path& script);

// A file's name as the findings give it: as it is, or quoted with its control characters as \xNN.
std::string PrintableFileName(const std::string& file_name);

// "FILE:LINE: error: ..." and "FILE:LINE: warning: ..." lines, in line order.
std::string FormatFindings(const std::string& file_name, const CheckReport& report);
// The number of steps, and each stretch between pauses with its playing time at each speed.
std::string FormatSummary(const std::string& file_name, const CheckReport& report);

// The step intervals a student can choose: the speed control's two ends and its middle.
inline constexpr int kStepIntervalsMs[] = {StepIntervalMs(kTrackBarMax),
                                           StepIntervalMs((kTrackBarMin + kTrackBarMax) / 2),
                                           StepIntervalMs(kTrackBarMin)};

}  // namespace quelvo
