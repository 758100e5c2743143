// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lesson/PlayerOperations.h"
#include "lesson/ScriptReader.h"
#include "lesson/StageOperations.h"

namespace quelvo {

enum class Command { Line, Rectangle, Pause, Stop, Clear, Memo, MemoAdd, Text, ShowSlot, HideSlot, Autors };

// How a parameter line is read: an integer or a colour through ReadScriptInteger (a colour is an integer
// in the 0x00BBGGRR form), a text as the whole line.
enum class ParameterKind { Integer, ColourValue, Text };

struct Parameter {
  std::string_view name;  // as the authors' guide names it
  ParameterKind kind;
};

struct Keyword {
  std::string_view word;
  Command command;
  int slot;                               // for ShowSlot and HideSlot, else 0
  std::span<const Parameter> parameters;  // in reading order
};

// All 53 keywords in the order a step tests them.
std::span<const Keyword> Keywords();

// The most parameter lines any command reads.
inline constexpr size_t kMostParameters = 7;

// The text that "MemoAdd" puts between the panel's text and the new text: the panel's own line break.
inline constexpr std::string_view kMemoAddSeparator = "\r\n";

// Told of every command as it starts, before it reads its parameters; for tools that follow a lesson.
class InterpreterObserver {
 public:
  virtual ~InterpreterObserver() = default;
  // The step has read its command word (into the reader's LineBuffer).
  virtual void CommandWordRead() {}
  virtual void CommandStarts(const Keyword& keyword) = 0;
};

// Plays a lesson script one command word per step.
class Interpreter {
 public:
  Interpreter(ScriptReader& reader, StageOperations& stage, PlayerOperations& player)
      : reader_(reader), stage_(stage), player_(player) {}

  // One tick's work: reads a command word and tests it against every keyword in order; a command whose
  // text parameter equals a later keyword makes that one run too. The first error ends the step and is
  // raised to the caller; the next step reads on from where this one stopped.
  void Step();

  // Whether the last step found the end of the script where its command word should be: the lesson has
  // ended, and every step after it does nothing (until the script is opened again).
  bool LessonEnded() const { return lesson_ended_; }

  void SetObserver(InterpreterObserver* observer) { observer_ = observer; }

 private:
  // A command's integer and colour parameters in reading order; its text, if it has one, is in text_.
  struct Arguments {
    std::array<int32_t, kMostParameters> integers{};
    size_t count = 0;
    template <size_t N>
    std::array<int32_t, N> First() const;
  };

  void Run(const Keyword& keyword);
  Arguments ReadParameters(std::span<const Parameter> parameters);

  void DrawLine(const Arguments& arguments);
  void DrawRectangle(const Arguments& arguments);
  void PauseLesson();
  void StopLesson();
  void ClearSurface();
  void SetPanel(const Arguments& arguments);
  void AddToPanel(const Arguments& arguments);
  void DrawText(const Arguments& arguments);
  void ShowPicture(int slot, const Arguments& arguments);
  void HidePicture(int slot);
  void ShowAuthors();

  ScriptReader& reader_;
  StageOperations& stage_;
  PlayerOperations& player_;
  InterpreterObserver* observer_ = nullptr;
  std::string text_;
  bool lesson_ended_ = false;
};

}  // namespace quelvo
