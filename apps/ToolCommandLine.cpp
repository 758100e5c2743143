// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/ToolCommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lesson/Version.h"

namespace quelvo {
namespace {

// Every tool's own answers, listed after its options.
const ToolOption kCommonOptions[] = {
    {"--help", "-h", "", "display this help and exit"},
    {"--version", "", "", "output version information and exit"},
};

// A row matches by its long name or, if it has one, by its short name. The tool's own options are
// searched before the common ones, so a tool that listed "-h" itself would get its own row. The
// pointer leads into `tool.options` or the static table, so it holds only while `tool` lives and
// its options stay unchanged.
const ToolOption* FindOption(const ToolUsage& tool, std::string_view name) {
  const auto matches = [name](const ToolOption& option) {
    return name == option.name || (!option.short_name.empty() && name == option.short_name);
  };
  for (const ToolOption& option : tool.options) {
    if (matches(option)) return &option;
  }
  for (const ToolOption& option : kCommonOptions) {
    if (matches(option)) return &option;
  }
  return nullptr;
}

std::string OptionsList(const ToolUsage& tool) {
  std::vector<OptionRow> rows = tool.options;
  rows.insert(rows.end(), std::begin(kCommonOptions), std::end(kCommonOptions));
  return OptionList(rows);
}

}  // namespace

// The loop goes on only while the request is Run: a failure, --help or --version ends it, and the
// operand count is then not checked. So "--help" without operands is no error.
ToolCommandLine ParseToolCommandLine(const ToolUsage& tool, const std::vector<std::string>& arguments) {
  ToolCommandLine command_line;
  // Sets the request and its message together; leaving Run is also what skips the count check
  // below.
  const auto fail = [&](const std::string& what) {
    command_line.request = ToolCommandLine::Request::UsageError;
    command_line.error = std::string(tool.program) + ": " + what + "; try '" + std::string(tool.program) +
                         " --help' for more information";
  };

  bool options_ended = false;
  for (size_t i = 0; i < arguments.size() && command_line.request == ToolCommandLine::Request::Run; ++i) {
    const std::string_view argument = arguments[i];
    // Only the first "--" is dropped: "-- a -- b" gives the operands "a", "--" and "b".
    if (!options_ended && argument == "--") {
      options_ended = true;
      continue;
    }
    // "-" alone is an operand: standard input, for the tools that read it.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      command_line.operands.emplace_back(argument);
      continue;
    }
    // Only long options are split, at the first "=": "--name=a=b" gives the name "--name" and the
    // value "a=b". A short option is looked up whole, so "-n=5" or two letters joined as "-ab"
    // match no "-n" or "-a".
    const size_t equals = argument.starts_with("--") ? argument.find('=') : std::string_view::npos;
    const std::string_view name = argument.substr(0, equals);
    const ToolOption* option = FindOption(tool, name);
    if (option == nullptr) {
      fail("unrecognized option " + QuotedArgument(argument));
      break;
    }
    std::string value;
    // An option without a value name refuses even an empty value: "--pauses=" fails because the
    // "=" itself was found.
    if (option->value_name.empty()) {
      if (equals != std::string_view::npos) {
        fail("option " + QuotedArgument(name) + " doesn't allow an argument");
        break;
      }
    } else if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // The next argument is taken whatever it looks like, "--" and "--help" included, and the
      // increment keeps the loop from reading it again.
      value = arguments[++i];
    } else {
      fail("option " + QuotedArgument(name) + " requires an argument");
      break;
    }
    // --help and --version win over anything after them, as they do in GNU programs.
    if (option->name == "--help") {
      command_line.request = ToolCommandLine::Request::Help;
    } else if (option->name == "--version") {
      command_line.request = ToolCommandLine::Request::Version;
    } else {
      // The key is the long name even when the short one was typed. A repeated option keeps its
      // last value, and one without a value stores "", which is enough for Has.
      command_line.values[std::string(option->name)] = std::move(value);
    }
  }

  if (command_line.request == ToolCommandLine::Request::Run) {
    const size_t count = command_line.operands.size();
    if (count < tool.min_operands) {
      fail(count == 0 ? "missing operand (" + std::string(tool.operands) + ")"
                      : "missing operand after " + QuotedArgument(command_line.operands.back()) + " (" +
                            std::string(tool.operands) + ")");
    } else if (count > tool.max_operands) {
      // The index of the first operand too many equals the maximum: with a maximum of 2 and three
      // operands, it is operands[2].
      fail("extra operand " + QuotedArgument(command_line.operands[tool.max_operands]));
    }
  }
  return command_line;
}

std::string ToolHelpText(const ToolUsage& tool) {
  return "Usage: " + std::string(tool.program) + " " + std::string(tool.synopsis) + "\n\n" +
         std::string(tool.description) + "\nOptions:\n" + OptionsList(tool) + "\n" +
         std::string(tool.epilogue);
}

std::string ToolVersionText(const ToolUsage& tool) {
  return std::string(tool.program) + " (Quelvo) " + kProgramVersion +
         "\nCopyright (C) 2026 the Quelvo project.\n" + kLicenceNotice;
}

std::optional<int> AnswerToolCommandLine(const ToolUsage& tool, const ToolCommandLine& command_line,
                                         std::FILE* out, std::FILE* err) {
  std::string answer;
  switch (command_line.request) {
    case ToolCommandLine::Request::Run:
      return std::nullopt;
    case ToolCommandLine::Request::Help:
      answer = ToolHelpText(tool);
      break;
    case ToolCommandLine::Request::Version:
      answer = ToolVersionText(tool);
      break;
    case ToolCommandLine::Request::UsageError:
      std::fprintf(err, "%s\n", command_line.error.c_str());
      return 2;
  }
  // An answer that could not be written (a full disk, say) is a failure, as in GNU programs.
  if (std::fputs(answer.c_str(), out) == EOF || std::fflush(out) != 0) {
    std::fprintf(err, "%s: write error: %s\n", std::string(tool.program).c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}

ToolCommandLine ToolCommandLineOrExit(const ToolUsage& tool, int argc, char** argv) {
  // Skips the program's name; with an argc of 0 the minimum is 0 and the range is empty, not
  // reversed.
  const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  ToolCommandLine command_line = ParseToolCommandLine(tool, arguments);
  // Only a Run request gets past here, so the caller may index operands up to the tool's minimum
  // without checking.
  if (const std::optional<int> status = AnswerToolCommandLine(tool, command_line, stdout, stderr))
    std::exit(*status);
  return command_line;
}

}  // namespace quelvo
