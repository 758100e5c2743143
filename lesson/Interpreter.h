#pragma once

#include <span>
#include <string>
#include <string_view>

#include "lesson/PlayerOperations.h"
#include "lesson/ScriptReader.h"
#include "lesson/StageOperations.h"

namespace quelvo {

enum class Command { Line, Rectangle, Pause, Stop, Clear, Memo, MemoAdd, Text, ShowSlot, HideSlot, Autors };

struct Keyword {
  std::string_view word;
  Command command;
  int slot;  // for ShowSlot and HideSlot, else 0
};

// All 53 keywords in the order a step tests them.
std::span<const Keyword> Keywords();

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
  void Run(const Keyword& keyword);

  ScriptReader& reader_;
  StageOperations& stage_;
  PlayerOperations& player_;
  InterpreterObserver* observer_ = nullptr;
  std::string text_;
  bool lesson_ended_ = false;
};

}  // namespace quelvo
