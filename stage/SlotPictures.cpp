// SPDX-License-Identifier: GPL-3.0-or-later
#include "stage/SlotPictures.h"

#include <array>
#include <exception>
#include <mutex>
#include <string>

#include "pictures/LessonPictures.h"
#include "stage/Conversions.h"

namespace quelvo {

QImage BuiltInSlotImage(int slot) {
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

void SlotPictures::LoadBuiltIn() {
  std::exception_ptr first_failure;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    try {
      stage_.SetSlotPicture(slot, BuiltInSlotImage(slot));
    } catch (const PictureError&) {
      if (!first_failure) first_failure = std::current_exception();
    }
  }
  if (first_failure) std::rethrow_exception(first_failure);
}

void SlotPictures::LoadLesson(const std::filesystem::path& script, const LessonPictures* read_before) {
  // A slot shows only its top-left corner: the rest of a large picture is never kept.
  std::array<PictureKeep, kSlotCount> keep;
  for (size_t i = 0; i < keep.size(); ++i)
    keep[i] = {SlotTable()[i].size.width(), SlotTable()[i].size.height()};
  // Files that have not changed since the last reading are not decoded again.
  LessonPictures pictures = ReadLessonPictures(script, keep, read_before ? read_before : &lesson_pictures_);
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    const auto index = static_cast<size_t>(slot - 1);
    const std::optional<Picture>& read = pictures.by_slot[index];
    if (lesson_pictures_.by_slot[index] == read) continue;
    stage_.SetSlotPicture(slot, read ? ImageOf(*read) : BuiltInSlotImage(slot));
  }
  // One line a picture, and never more lines than an error box shows on an 800 x 600 screen.
  constexpr size_t kMostLines = 10;
  std::string failures;
  for (size_t i = 0; i < pictures.failures.size() && i < kMostLines; ++i)
    failures += (failures.empty() ? "" : "\n") + pictures.failures[i];
  if (pictures.failures.size() > kMostLines)
    failures += "\n(and " + std::to_string(pictures.failures.size() - kMostLines) + " more pictures)";
  lesson_pictures_ = std::move(pictures);
  if (!failures.empty()) throw PictureError(failures);
}

void OpenLesson(SlotPictures& pictures, ScriptReader& reader,
                const std::function<void(const std::function<void()>&)>& run,
                const LessonPictures* read_before) {
  run([&pictures] { pictures.LoadBuiltIn(); });
  run([&pictures, &reader, read_before] { pictures.LoadLesson(reader.Script().path(), read_before); });
  run([&reader] { reader.OpenScript(); });
}

}  // namespace quelvo
