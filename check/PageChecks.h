// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lesson/StageOperations.h"
#include "stage/Stage.h"

namespace quelvo {

// What plays badly across steps, halts and pages though no step fails: the traps the authors' guide
// names. Told of each event by the checking stage, after the stage has taken it; each finding is a
// warning at a line, through `warn`.
class PageChecks {
 public:
  using Warn = std::function<void(int64_t line, std::string text)>;
  // `own_pictures[N - 1]`: slot N shows a picture the lesson brings, not its built-in one.
  PageChecks(const Stage& stage, std::array<bool, kSlotCount> own_pictures, Warn warn);

  void CommandWord(int64_t line, const std::string& word);
  void Cleared(int64_t line);
  void Halted(int64_t line);
  void Stopped(int64_t line);
  void SlotHidden(int64_t line, int slot, bool was_visible);
  void SlotShown(int64_t line, int slot);
  void TextDrawn(int64_t line, QRect box, const std::string& text);
  // The script has been played to its end.
  void Finish();

 private:
  // Whether a visible pixel of `slot` shows at window point `point`.
  bool Inks(int slot, QPoint point) const;
  // Whether every visible pixel of `slot` lies under one of the visible slots above it, `left_out` aside.
  bool CoveredWhole(int slot, int left_out = 0) const;
  std::vector<int> VisibleSlots() const;
  static std::string Names(const std::vector<int>& list);

  const Stage& stage_;
  std::array<bool, kSlotCount> own_pictures_;
  Warn warn_;
  int halts_ = 0;
  std::optional<int64_t> stop_line_;
  bool after_stop_told_ = false;
  std::vector<int> at_last_halt_;
  std::optional<std::vector<int>> at_stop_;
  std::array<int64_t, kSlotCount> shown_at_{};  // the line that last showed each slot
  std::set<int> ever_shown_;
  // Hides before the first halt of pictures not shown: a restart's, if a later page shows the picture.
  std::vector<std::pair<int64_t, int>> opening_hides_;
  std::set<std::pair<int, int>> same_numbers_told_;
  struct Label {
    int64_t line;
    QRect box;
    std::string text;
  };
  std::vector<Label> labels_;  // since the last "Clear"
};

}  // namespace quelvo
