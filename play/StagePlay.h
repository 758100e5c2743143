// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "lesson/Interpreter.h"
#include "lesson/ScriptReader.h"
#include "play/Playthrough.h"
#include "stage/SlotPictures.h"
#include "stage/Stage.h"

namespace quelvo {

// A lesson on a stage of its own, without a window: the player's reader, interpreter and stage, its step
// timer and next button as two flags, and its error box as a callback. Needs a QGuiApplication (fonts).
class StagePlay : public LessonPlay, private PlayerOperations, private InterpreterObserver {
 public:
  using ErrorBox = std::function<void(const std::string& message)>;

  // Gives the slots their pictures (the lesson's own where it brings them) and opens the script, as the
  // player window does when it is made; what fails there goes to `error_box`. A play of the same lesson
  // before this one may lend the pictures it read (`read_before`): those whose files are unchanged are not
  // decoded again.
  StagePlay(std::filesystem::path script, const SystemColourTable& colours, ErrorBox error_box,
            const LessonPictures* read_before = nullptr);

  // The "Clear" commands run so far: each begins a new board.
  int64_t Clears() const { return clears_; }

  const Stage& LessonStage() const { return stage_; }
  const LessonPictures& Pictures() const { return slot_pictures_.Lesson(); }
  Stage& LessonStage() { return stage_; }

  // LessonPlay
  const ScriptFile& Script() const override { return reader_.Script(); }
  void Step() override;
  bool LessonEnded() const override { return interpreter_.LessonEnded(); }
  bool Halted() const override { return !timer_on_; }
  void Resume() override { timer_on_ = true; }

 private:
  // PlayerOperations
  void StepTimerOff() override { timer_on_ = false; }
  void DisableNextButton() override {}
  void ShowAboutWindow() override {}

  // InterpreterObserver
  void CommandStarts(const Keyword& keyword) override { clears_ += keyword.command == Command::Clear; }

  void Run(const std::function<void()>& work);

  ErrorBox error_box_;
  Stage stage_;
  ScriptReader reader_;
  SlotPictures slot_pictures_;
  Interpreter interpreter_;
  bool timer_on_ = false;
  int64_t clears_ = 0;
};

}  // namespace quelvo
