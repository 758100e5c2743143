// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lesson/ScriptReader.h"

namespace quelvo {

// What the command line `quelvo [OPTION]... [LESSON]` asks for. It is read before the toolkit starts, so
// --help, --version and a wrong command line are answered without a display.
struct CommandLine {
  enum class Request { Play, Help, Version, UsageError };

  Request request = Request::Play;
  // The lesson script. One given on the command line is made absolute against the folder the program was
  // started in, so every open (at start-up and at each restart) finds the same file.
  std::filesystem::path lesson = kLessonScriptPath;
  bool lesson_given = false;
  // --preview: the author's view of the lesson, played again whenever its file is saved.
  bool preview = false;
  // --window: the player in an ordinary window, the display left as it is.
  bool window = false;
  std::string error;  // one line, for UsageError
  // argv[0] and the toolkit's own options with their values, in their order, null-terminated: what the
  // QApplication is made with. The pointers are into the argv given to ParseCommandLine.
  std::vector<char*> toolkit_argv;
  int toolkit_argc = 0;
};

CommandLine ParseCommandLine(int argc, char** argv);

// Answers --help, --version and a wrong command line on `out` or `err` and returns the exit status;
// empty when the program is to run.
std::optional<int> AnswerCommandLine(const CommandLine& command_line, std::FILE* out, std::FILE* err);

std::string HelpText();
std::string VersionText();

}  // namespace quelvo
