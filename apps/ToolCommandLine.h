// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/CommandLineText.h"

namespace quelvo {

// One option of an authors' tool, listed in its --help as the player's are. An option with a value name
// takes "--name=VALUE", "--name VALUE" and, with a short name, "-n VALUE".
using ToolOption = OptionRow;

// What a tool's --help shows and its command line may hold. Every tool also takes -h, --help, --version
// and "--", which ends the options.
struct ToolUsage {
  std::string_view program;   // "quelvo-frames"
  std::string_view synopsis;  // "[--pauses] SCRIPT OUTDIR", after the program's name
  std::string_view operands;  // "SCRIPT OUTDIR", as a wrong count names them
  std::string_view description;
  std::vector<ToolOption> options;
  std::string_view epilogue;  // after the options: the exit status
  std::size_t min_operands = 0;
  std::size_t max_operands = std::numeric_limits<std::size_t>::max();
};

struct ToolCommandLine {
  enum class Request { Run, Help, Version, UsageError };

  Request request = Request::Run;
  std::string error;                          // one line, for UsageError
  std::map<std::string, std::string> values;  // by long name; an option without a value has ""
  std::vector<std::string> operands;

  bool Has(std::string_view option) const { return values.contains(std::string(option)); }
};

ToolCommandLine ParseToolCommandLine(const ToolUsage& tool, const std::vector<std::string>& arguments);

std::string ToolHelpText(const ToolUsage& tool);
std::string ToolVersionText(const ToolUsage& tool);

// Answers --help, --version and a wrong command line on `out` or `err` and returns the exit status (1 when
// the answer cannot be written); empty when the tool is to run.
std::optional<int> AnswerToolCommandLine(const ToolUsage& tool, const ToolCommandLine& command_line,
                                         std::FILE* out, std::FILE* err);

// The command line of main(): parsed, and answered with the program's end where it asks for that.
ToolCommandLine ToolCommandLineOrExit(const ToolUsage& tool, int argc, char** argv);

}  // namespace quelvo
