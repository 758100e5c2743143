// SPDX-License-Identifier: GPL-3.0-or-later
#include "play/StagePlay.h"

#include "lesson/Errors.h"

namespace quelvo {

StagePlay::StagePlay(std::filesystem::path script, const SystemColourTable& colours, ErrorBox error_box,
                     const LessonPictures* read_before)
    : error_box_(std::move(error_box)),
      stage_(colours),
      reader_(std::move(script)),
      slot_pictures_(stage_),
      interpreter_(reader_, stage_, *this) {
  interpreter_.SetObserver(this);
  // The error box may be called before this constructor returns, so what it captures must be
  // ready.
  OpenLesson(
      slot_pictures_, reader_, [this](const std::function<void()>& work) { Run(work); }, read_before);
}

// Does not check Halted(), which is true for a new play until Resume(): minding the halt is the
// caller's part.
void StagePlay::Step() {
  Run([this] { interpreter_.Step(); });
}

// With an empty error_box_ a failure is dropped silently.
void StagePlay::Run(const std::function<void()>& work) {
  if (const auto failure = FailureOf(work); failure && error_box_) error_box_(*failure);
}

}  // namespace quelvo
