// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace quelvo::bench {

// "Двойной интеграл по области D" in Windows-1251, as lesson texts are written.
inline constexpr std::string_view kCyrillicText =
    "\xC4\xE2\xEE\xE9\xED\xEE\xE9 \xE8\xED\xF2\xE5\xE3\xF0\xE0\xEB \xEF\xEE \xEE\xE1\xEB\xE0\xF1\xF2\xE8 D";

enum class MixedCommand { Line, WideLine, Rectangle, Text, Memo, MemoAdd, ShowSlot, HideSlot, Pause, Clear };

// One cycle of 50 commands in the proportions of the shipped lesson: lines dominate, the panel text grows
// by MemoAdd about ten times per Memo, pictures come and go, a pause now and then.
inline constexpr std::array<MixedCommand, 50> kMixedCycle = [] {
  using enum MixedCommand;
  return std::array<MixedCommand, 50>{
      Clear, Memo,     Line,     Line,      Text,    MemoAdd,  Line,  Line,     ShowSlot, Line,
      Line,  MemoAdd,  Line,     Rectangle, Text,    Line,     Pause, MemoAdd,  WideLine, Line,
      Line,  HideSlot, Text,     MemoAdd,   Line,    Line,     Line,  ShowSlot, MemoAdd,  Line,
      Text,  Line,     Pause,    MemoAdd,   Line,    WideLine, Line,  HideSlot, Text,     MemoAdd,
      Line,  Line,     ShowSlot, Rectangle, MemoAdd, Line,     Pause, Text,     HideSlot, MemoAdd,
  };
}();

// A lesson script of `commands` commands cycling through kMixedCycle, with CR LF line ends and parameters
// from a fixed seed, so every run plays the very same bytes. Without pauses, every command changes what the
// window shows (a pause becomes a line).
inline std::string MixedLesson(int commands, bool with_pauses = true) {
  std::minstd_rand random(20240601u);
  const auto next = [&random](uint32_t below) { return static_cast<uint32_t>(random()) % below; };
  const auto number = [](int64_t value) { return std::to_string(value); };
  static constexpr std::array<std::string_view, 6> kColours{"$000000", "$0000FF", "$FF0000",
                                                            "$008000", "$800080", "-16"};
  static constexpr std::array<int, 8> kSlots{1, 3, 5, 8, 12, 14, 17, 20};
  int shown_slot = kSlots[0];

  std::string script;
  script.reserve(static_cast<size_t>(commands) * 40);
  const auto line = [&script](std::string_view text) { script.append(text).append("\r\n"); };
  for (int i = 0; i < commands; ++i) {
    MixedCommand command = kMixedCycle[static_cast<size_t>(i) % kMixedCycle.size()];
    if (command == MixedCommand::Pause && !with_pauses) command = MixedCommand::Line;
    switch (command) {
      case MixedCommand::Line:
      case MixedCommand::WideLine:
        line("Line");
        for (int k = 0; k < 2; ++k) {
          line(number(next(393)));
          line(number(next(466)));
        }
        line(command == MixedCommand::WideLine ? number(2 + next(3)) : "1");
        line(kColours[next(kColours.size())]);
        break;
      case MixedCommand::Rectangle: {
        const uint32_t x = next(300), y = next(380);
        line("Rectangle");
        line(number(x));
        line(number(y));
        line(number(x + 20 + next(70)));
        line(number(y + 20 + next(80)));
        line(number(1 + i % 3));  // solid, cross, diagonal cross in turn
        line(kColours[next(kColours.size())]);
        line("1");
        break;
      }
      case MixedCommand::Text:
        line("Text");
        line(number(next(300)));
        line(number(next(450)));
        line(kColours[next(kColours.size())]);
        line(kCyrillicText);
        break;
      case MixedCommand::Memo:
      case MixedCommand::MemoAdd:
        line(command == MixedCommand::Memo ? "Memo" : "MemoAdd");
        line("10");
        line(kCyrillicText);
        break;
      case MixedCommand::ShowSlot:
        shown_slot = kSlots[next(kSlots.size())];
        line("Im" + number(shown_slot) + "V");
        line(number(next(200)));
        line(number(next(300)));
        break;
      case MixedCommand::HideSlot:
        line("Im" + number(shown_slot) + "N");
        break;
      case MixedCommand::Pause:
        line("Pause");
        break;
      case MixedCommand::Clear:
        line("Clear");
        break;
    }
  }
  return script;
}

}  // namespace quelvo::bench
