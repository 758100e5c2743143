#include "stage/SlotPictures.h"

#include <array>
#include <exception>
#include <mutex>
#include <string>

#include "stage/Conversions.h"
#include "pictures/LessonPictures.h"

namespace quelvo {
namespace {

// The built-in picture of a slot as stages keep it (Format_RGB32), decoded on first use and shared by every
// stage: a stage's copy of it is shallow, so the pixels exist once however many stages show them.
QImage BuiltInImage(int slot) {
  static std::mutex lock;
  static std::array<QImage, kSlotCount> images;
  const std::lock_guard<std::mutex> guard(lock);
  QImage& image = images.at(SlotIndex(slot));
  if (image.isNull()) {
    // Slots that share an asset share its image too.
    for (int other = 1; other <= kSlotCount && image.isNull(); ++other) {
      if (other != slot && SlotAssetName(other) == SlotAssetName(slot))
        image = images.at(static_cast<size_t>(other - 1));
    }
    if (image.isNull()) image = ImageOf(DecodeSlotPicture(slot)).convertToFormat(QImage::Format_RGB32);
  }
  return image;
}

}  // namespace

void SlotPictures::LoadBuiltIn() {
  std::exception_ptr first_failure;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    try {
      stage_.SetSlotPicture(slot, BuiltInImage(slot));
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
    stage_.SetSlotPicture(slot, read ? ImageOf(*read) : BuiltInImage(slot));
    shown = std::move(read);
  }
  std::string failures;
  for (const std::string& failure : pictures.failures) failures += (failures.empty() ? "" : "\n") + failure;
  if (!failures.empty()) throw PictureError(failures);
}

}  // namespace quelvo
