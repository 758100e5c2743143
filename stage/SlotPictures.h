// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>

#include "lesson/ScriptReader.h"
#include "pictures/LessonPictures.h"
#include "pictures/PictureCatalogue.h"
#include "stage/Stage.h"

namespace quelvo {

// The built-in picture of a slot as stages keep it (Format_RGB32), decoded on first use and shared by every
// stage: a stage's copy of it is shallow, so the pixels exist once however many stages show them. This is the
// one place the built-in pictures are kept.
QImage BuiltInSlotImage(int slot);

// Chooses the pictures a stage's slots show: the built-in ones, and in their place the pictures a lesson
// brings beside its script (ImN.png or ImN.bmp). The player window and the tools that play a lesson without
// it choose them here alike.
class SlotPictures {
 public:
  explicit SlotPictures(Stage& stage) : stage_(stage) {}

  // Gives every slot its built-in picture. A picture that cannot be had leaves its slot empty, not the ones
  // after it; the first failure is raised.
  void LoadBuiltIn();
  // Gives each slot the picture the lesson of `script` brings for it, or back its built-in one where it
  // brings none; a slot whose picture stays as it was is left alone, so that reading them again at a restart
  // changes nothing on screen for it. Raises one PictureError that names every file that could not be read;
  // those slots keep their built-in pictures. Pictures that another stage has read already (`read_before`)
  // are taken from there where their files have not changed since, rather than decoded again.
  void LoadLesson(const std::filesystem::path& script, const LessonPictures* read_before = nullptr);

  // The lesson's own pictures as last read.
  const LessonPictures& Lesson() const { return lesson_pictures_; }

 private:
  Stage& stage_;
  // What each slot shows of the lesson's own pictures (none: its built-in picture), and the files they came
  // from, so that a restart reads only the files that changed.
  LessonPictures lesson_pictures_;
};

// The player window's opening: the slots get their built-in pictures and in their place the lesson's own,
// then the script opens. Each part runs through `run`, as an
// event handler does, so that one that fails keeps none of the others from running.
void OpenLesson(SlotPictures& pictures, ScriptReader& reader,
                const std::function<void(const std::function<void()>&)>& run,
                const LessonPictures* read_before = nullptr);

}  // namespace quelvo
