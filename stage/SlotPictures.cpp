#include "stage/SlotPictures.h"

#include <exception>
#include <string>

#include "stage/Conversions.h"
#include "stage/LessonPictures.h"

namespace quelvo {

void SlotPictures::LoadBuiltIn() {
  std::exception_ptr first_failure;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    try {
      stage_.SetSlotPicture(slot, ImageOf(SlotPicture(slot)));
    } catch (const PictureError&) {
      if (!first_failure) first_failure = std::current_exception();
    }
  }
  if (first_failure) std::rethrow_exception(first_failure);
}

void SlotPictures::LoadLesson(const std::filesystem::path& script) {
  LessonPictures pictures = ReadLessonPictures(script);
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    std::optional<Picture>& shown = lesson_pictures_[static_cast<size_t>(slot - 1)];
    std::optional<Picture>& read = pictures.by_slot[static_cast<size_t>(slot - 1)];
    if (shown == read) continue;
    stage_.SetSlotPicture(slot, ImageOf(read ? *read : SlotPicture(slot)));
    shown = std::move(read);
  }
  std::string failures;
  for (const std::string& failure : pictures.failures) failures += (failures.empty() ? "" : "\n") + failure;
  if (!failures.empty()) throw PictureError(failures);
}

}  // namespace quelvo
