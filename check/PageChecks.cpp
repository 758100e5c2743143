// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/PageChecks.h"

#include <algorithm>

#include "lesson/Cp1251.h"
#include "pictures/PictureCatalogue.h"

namespace quelvo {
namespace {

// Looks for things that play badly although no step fails, by keeping a small history beside the
// stage's current state. Each event arrives after the stage has taken it, so the methods read
// visibility, places and pixels straight from the stage. Halts take a snapshot of the visible
// pictures that a later clear compares with. Showing a picture runs the pixel tests against the
// other pictures and the labels drawn since the last clear. Some verdicts depend on what comes
// later, so they wait for the closing call, which must come last.
const SlotRecord& RecordOf(int slot) { return SlotTable()[static_cast<size_t>(slot - 1)]; }

// The cut is made on the CP1251 bytes, before conversion: one byte is one character there, while a
// cut in UTF-8 could split one. A text of 41 bytes gives its first 40 and the ellipsis.
std::string LabelText(const std::string& text) {
  constexpr size_t kLongest = 40;
  return "'" + Cp1251ToUtf8(std::string_view(text).substr(0, kLongest)) +
         (text.size() > kLongest ? "…'" : "'");
}

std::string Place(QPoint place) {
  return "(" + std::to_string(place.x()) + ", " + std::to_string(place.y()) + ")";
}

}  // namespace

PageChecks::PageChecks(const Stage& stage, std::array<bool, kSlotCount> own_pictures, Warn warn)
    : stage_(stage), own_pictures_(own_pictures), warn_(std::move(warn)) {}

std::vector<int> PageChecks::VisibleSlots() const {
  std::vector<int> visible;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    if (stage_.Slot(slot).visible) visible.push_back(slot);
  }
  return visible;
}

// {3, 5, 7} gives "3, 5 and 7", {3, 5} gives "3 and 5", and an empty list gives an empty text.
std::string PageChecks::Names(const std::vector<int>& list) {
  std::string text;
  for (size_t i = 0; i < list.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == list.size() ? " and " : ", ") + std::to_string(list[i]);
  }
  return text;
}

// Warns once, at the first non-empty word after the stop. The word of the "Stop" line itself has
// to be told before Stopped(), or that line would be reported as coming after itself.
void PageChecks::CommandWord(int64_t line, const std::string& word) {
  if (!stop_line_ || after_stop_told_ || word.empty()) return;
  after_stop_told_ = true;
  warn_(line, "this line and those below it come after the \"Stop\" at line " + std::to_string(*stop_line_) +
                  ", which turns the next button off: a student never reaches them (the restart button plays "
                  "from the first line); make \"Stop\" the last line");
}

void PageChecks::Cleared(int64_t line) {
  labels_.clear();
  // Before the first halt there is no earlier page whose pictures could be left over.
  if (halts_ == 0) return;
  for (const int slot : VisibleSlots()) {
    // A picture first shown since the last halt is not in that snapshot, so it is passed over: it
    // may have been put up for the new page.
    if (std::find(at_last_halt_.begin(), at_last_halt_.end(), slot) == at_last_halt_.end()) continue;
    warn_(line, "picture " + std::to_string(slot) + ", shown at line " +
                    std::to_string(shown_at_[static_cast<size_t>(slot - 1)]) +
                    ", stays on screen over the new page this \"Clear\" begins (\"Clear\" paints the surface "
                    "only): hide it before \"Clear\"");
  }
}

void PageChecks::Halted(int64_t line) {
  ++halts_;
  at_last_halt_ = VisibleSlots();
  // Two built-in formulas headed by the same step number: the panel's "[1]" could mean either.
  std::map<int, std::vector<int>> by_number;
  for (const int slot : at_last_halt_) {
    // A lesson's own picture need not carry the built-in step number, so it is left out, as are
    // slots whose number is 0.
    if (!own_pictures_[static_cast<size_t>(slot - 1)] && SlotStepNumber(slot) != 0)
      by_number[SlotStepNumber(slot)].push_back(slot);
  }
  for (const auto& [number, numbered] : by_number) {
    // The size test comes first, so numbered[1] exists when the pair is recorded. Keying on the
    // first two slots, which are in ascending order, reports a pair that stays up over several
    // halts only once.
    if (numbered.size() < 2 || !same_numbers_told_.emplace(numbered[0], numbered[1]).second) continue;
    warn_(line, "pictures " + Names(numbered) + " are on screen at this halt, each headed by the step number [" +
                    std::to_string(number) + "]: the panel's [" + std::to_string(number) +
                    "] could mean either; hide one before showing the other");
  }
}

void PageChecks::Stopped(int64_t line) {
  // Only the first "Stop" counts, since play goes no further for a student; a later one must not
  // replace the snapshot Finish() uses.
  if (stop_line_) return;
  stop_line_ = line;
  at_stop_ = VisibleSlots();
}

// The stage has already hidden the slot, so its earlier state has to be passed in.
void PageChecks::SlotHidden(int64_t line, int slot, bool was_visible) {
  if (was_visible) return;
  if (halts_ == 0) {
    // Whether this hide is useful depends on a later show, so the verdict is left to Finish().
    opening_hides_.emplace_back(line, slot);
    return;
  }
  warn_(line,
        "picture " + std::to_string(slot) +
            " is not shown here, so hiding it is a step that changes nothing (the next button seems dead "
            "for a step): leave it out");
}

bool PageChecks::Inks(int slot, QPoint point) const {
  const QImage& look = stage_.SlotLook(slot);
  // Window point (103, 52) on a picture placed at (100, 50) is its pixel (3, 2). The bounds test
  // must precede pixel(), which is not valid outside the image.
  const QPoint at = point - stage_.Slot(slot).place;
  return look.rect().contains(at) && qAlpha(look.pixel(at)) != 0;
}

// The pictures above count together: each may cover a different part. `left_out` defaults to 0,
// which matches no slot because slots start at 1.
bool PageChecks::CoveredWhole(int slot, int left_out) const {
  const QImage& look = stage_.SlotLook(slot);
  const QPoint place = stage_.Slot(slot).place;
  std::vector<int> above;
  for (const int other : VisibleSlots()) {
    // The rectangle test is the cheap one; it keeps pictures that cannot overlap out of the pixel
    // loop.
    if (other != left_out && RecordOf(other).stacking_rank > RecordOf(slot).stacking_rank &&
        stage_.Slot(other).Rect(RecordOf(other)).intersects(stage_.Slot(slot).Rect(RecordOf(slot))))
      above.push_back(other);
  }
  if (above.empty() || look.isNull()) return false;
  bool inks = false;
  for (int y = 0; y < look.height(); ++y) {
    for (int x = 0; x < look.width(); ++x) {
      if (qAlpha(look.pixel(x, y)) == 0) continue;
      inks = true;
      const QPoint point = place + QPoint(x, y);
      if (std::none_of(above.begin(), above.end(), [&](int other) { return Inks(other, point); }))
        return false;
    }
  }
  // A picture without one visible pixel has nothing to cover, so it does not count as covered.
  return inks;
}

void PageChecks::SlotShown(int64_t line, int slot) {
  // Recorded before the tests below, and again at each show, so messages name the latest line.
  shown_at_[static_cast<size_t>(slot - 1)] = line;
  ever_shown_.insert(slot);
  const std::string which = "picture " + std::to_string(slot) + " at " + Place(stage_.Slot(slot).place);
  if (CoveredWhole(slot)) {
    std::vector<int> above;
    for (const int other : VisibleSlots()) {
      if (RecordOf(other).stacking_rank > RecordOf(slot).stacking_rank) above.push_back(other);
    }
    warn_(line, which + " lies wholly under picture " + Names(above) +
                    ", which is drawn over it: nothing of it shows; hide that one first");
  }
  for (const int other : VisibleSlots()) {
    // The second test leaves this slot out: if the other picture is covered even so, this show did
    // not cause it and is not blamed.
    if (other != slot && CoveredWhole(other) && !CoveredWhole(other, slot)) {
      warn_(line, which + " covers picture " + std::to_string(other) + " (shown at line " +
                      std::to_string(shown_at_[static_cast<size_t>(other - 1)]) +
                      ") whole: nothing of that one shows from here on, and hiding it later changes nothing; "
                      "hide it first");
    }
  }
  const QRect rect = stage_.Slot(slot).Rect(RecordOf(slot));
  for (const Label& label : labels_) {
    // QRect's right() and bottom() are the last pixels inside, hence <= in the loops: a box 10
    // wide from x = 5 ends at 14. The search stops at the first visible pixel, so a see-through
    // part over a label is no finding.
    const QRect common = rect.intersected(label.box);
    bool covers = false;
    for (int y = common.top(); y <= common.bottom() && !covers && !common.isEmpty(); ++y) {
      for (int x = common.left(); x <= common.right() && !covers; ++x) covers = Inks(slot, QPoint(x, y));
    }
    if (covers) {
      warn_(line, which + " lies over the label " + LabelText(label.text) + " drawn at line " +
                      std::to_string(label.line) +
                      ": pictures lie over the drawing, so the label is hidden there; place them apart");
    }
  }
}

void PageChecks::TextDrawn(int64_t line, QRect box, const std::string& text) {
  // An empty box has no pixel a picture could hide. The rest are kept for SlotShown() until the
  // next clear.
  if (!box.isEmpty()) labels_.push_back({line, box, text});
}

void PageChecks::Finish() {
  for (const auto& [line, slot] : opening_hides_) {
    if (ever_shown_.contains(slot)) continue;  // hidden for a restart
    warn_(line,
          "picture " + std::to_string(slot) +
              " is never shown in this lesson, so hiding it is a step that changes nothing: leave it out");
  }
  // After a "Stop" its snapshot decides, as later lines may have hidden or shown pictures the
  // student never sees change. Both branches yield a vector by value, which lives for the whole
  // loop.
  for (const int slot : at_stop_ ? *at_stop_ : VisibleSlots()) {
    warn_(shown_at_[static_cast<size_t>(slot - 1)],
          "picture " + std::to_string(slot) + " is still shown at the lesson's end" +
              (at_stop_ ? " (\"Stop\" at line " + std::to_string(*stop_line_) + ")" : std::string()) +
              ": the restart button clears nothing, so the lesson starts again with it on screen; hide it "
              "before the end");
  }
}

}  // namespace quelvo
