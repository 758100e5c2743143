#pragma once

#include <span>
#include <string>
#include <string_view>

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

// Plays a lesson script one command word per step.
class Interpreter {
 public:
  Interpreter(ScriptReader& reader, StageOperations& stage, PlayerOperations& player)
      : reader_(reader), stage_(stage), player_(player) {}

  // One tick's work: reads a command word and tests it against every keyword in order; a command whose
  // text parameter equals a later keyword makes that one run too. The first error ends the step and is
  // raised to the caller; the next step reads on from where this one stopped.
  void Step();

 private:
  void Run(const Keyword& keyword);

  ScriptReader& reader_;
  StageOperations& stage_;
  PlayerOperations& player_;
  std::string text_;
};

}  // namespace quelvo
