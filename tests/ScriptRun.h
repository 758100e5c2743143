// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lesson/Errors.h"
#include "lesson/Interpreter.h"
#include "lesson/PlayerOperations.h"
#include "lesson/ScriptReader.h"
#include "tests/TempLesson.h"

namespace quelvo::testing {

// The player's side of the interpreter in every test that plays a script without the window: each call
// recorded as a line of text.
class RecordingPlayer : public PlayerOperations {
 public:
  std::vector<std::string> calls;

  void StepTimerOff() override { calls.emplace_back("timer off"); }
  void DisableNextButton() override { calls.emplace_back("next disabled"); }
  void ShowAboutWindow() override { calls.emplace_back("about shown"); }
};

// A script that already lies where it is to be read, for ScriptRun.
struct ScriptAt {
  std::filesystem::path path;
};

// A lesson script played step by step without the window: the reader on the script's file, the interpreter,
// the stage it draws on (the real Stage, or a double of one) and a recording player. Given its bytes, the
// script is written into a fresh folder as Dode.tvk. The script is open once the run is made.
template <class StageType>
class ScriptRun {
 public:
  template <class... StageArguments>
  explicit ScriptRun(std::string_view bytes, StageArguments&&... stage_arguments)
      : ScriptRun(Made{}, ScriptAt{}, bytes, std::forward<StageArguments>(stage_arguments)...) {}

  template <class... StageArguments>
  explicit ScriptRun(ScriptAt script, StageArguments&&... stage_arguments)
      : ScriptRun(Made{}, std::move(script), std::nullopt, std::forward<StageArguments>(stage_arguments)...) {
  }

  // Runs one step; returns the message of the error it raised, if any.
  std::optional<std::string> Step() {
    try {
      interpreter_.Step();
    } catch (const LessonError& error) {
      return error.message();
    }
    return std::nullopt;
  }

  // Runs `count` steps; an error escapes (a test of steps that must all succeed fails on it).
  void Steps(int count) {
    for (int i = 0; i < count; ++i) interpreter_.Step();
  }

  // Runs steps until the lesson has ended; returns the error messages in the order raised.
  std::vector<std::string> PlayToTheEnd() {
    std::vector<std::string> messages;
    while (!interpreter_.LessonEnded()) {
      if (std::optional<std::string> message = Step()) messages.push_back(std::move(*message));
    }
    return messages;
  }

  bool Ended() const { return interpreter_.LessonEnded(); }
  const std::filesystem::path& Script() const { return script_; }
  ScriptReader& reader() { return reader_; }
  StageType& stage() { return stage_; }
  RecordingPlayer& player() { return player_; }

 private:
  struct Made {};  // keeps the one constructor that does the work apart from the two above
  template <class... StageArguments>
  ScriptRun(Made, ScriptAt script, std::optional<std::string_view> bytes, StageArguments&&... stage_arguments)
      : script_(bytes ? folder_.Write("Dode.tvk", *bytes) : std::move(script.path)),
        reader_(script_),
        stage_(std::forward<StageArguments>(stage_arguments)...) {
    reader_.OpenScript();
  }

  TempFolder folder_;
  std::filesystem::path script_;
  ScriptReader reader_;
  StageType stage_;
  RecordingPlayer player_;
  Interpreter interpreter_{reader_, stage_, player_};
};

}  // namespace quelvo::testing
