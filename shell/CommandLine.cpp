// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "shell/CommandLineText.h"
#include "shell/Startup.h"

namespace quelvo {
namespace {

// Sorts the command line into the program's own options, Qt's options and the lesson's name, and
// answers requests that play nothing. ParseCommandLine reads until an error, --help or --version
// settles the request; AnswerCommandLine then prints what is due and gives the exit status, or
// nothing when the lesson is to be played. The two option tables serve both the parser and
// HelpText, so a new row is recognized and listed together. The arguments kept for Qt are pointers
// into argv, which must outlive the result.
constexpr std::string_view kProgramName = "quelvo";

// The program's own options, in the order --help lists them. A new option is a row here and, when it
// needs one, a field of CommandLine; an option with a value name takes "--name=VALUE" or "--name VALUE".
struct ProgramOption {
  std::string_view name;        // "--help"
  std::string_view short_name;  // "-h", or empty
  std::string_view value_name;  // empty for an option without a value
  std::string_view description;
  // Gets an empty value for an option without a value name. Setting the request to anything but
  // Play ends the parsing after this option.
  void (*apply)(CommandLine& command_line, std::string_view value);
};

// Since --help and --version change the request, whatever follows them is not read: "--help
// --nonsense" still prints the help.
const ProgramOption kProgramOptions[] = {
    {"--help", "-h", "", "display this help and exit",
     [](CommandLine& command_line, std::string_view) { command_line.request = CommandLine::Request::Help; }},
    {"--preview", "", "", "follow the lesson as it is edited (see above)",
     [](CommandLine& command_line, std::string_view) { command_line.preview = true; }},
    {"--version", "", "", "output version information and exit",
     [](CommandLine& command_line, std::string_view) {
       command_line.request = CommandLine::Request::Version;
     }},
    {"--window", "", "", "play in an ordinary window; the screen is not switched",
     [](CommandLine& command_line, std::string_view) { command_line.window = true; }},
};

// The toolkit's own options, which it takes with one dash or two and removes from the command line
// itself; they are passed on to it untouched. Only the three marked take their value after "=" as well.
struct ToolkitOption {
  // Without dashes, which FindToolkitOption strips before it compares.
  std::string_view name;
  // The value is the following argument, which must be passed on together with the option.
  bool takes_value;
  bool value_after_equals = false;
};

// clang-format off
constexpr ToolkitOption kToolkitOptions[] = {
    {"display", true},        {"platform", true},      {"geometry", true},    {"qwindowgeometry", true},
    {"title", true},          {"qwindowtitle", true},  {"icon", true},        {"qwindowicon", true},
    {"name", true},           {"visual", true},        {"platformtheme", true}, {"platformpluginpath", true},
    {"plugin", true},         {"session", true},       {"style", true, true}, {"stylesheet", true, true},
    {"qmljsdebugger", true, true}, {"reverse", false}, {"nograb", false},     {"dograb", false},
    {"widgetcount", false},   {"testability", false},
};
// clang-format on

std::string TryHelp() { return "; try '" + std::string(kProgramName) + " --help' for more information"; }

// Has no line break at its end; AnswerCommandLine adds it. An empty lesson name, for example,
// gives "quelvo: the lesson's file name is empty; try 'quelvo --help' for more information".
std::string UsageError(std::string_view what) {
  return std::string(kProgramName) + ": " + std::string(what) + TryHelp();
}

// The toolkit option `argument` names, or null. Sets `inline_value` for "-style=fusion" and the like.
const ToolkitOption* FindToolkitOption(std::string_view argument, bool& inline_value) {
  // A lone "-" is no option, and the length test also guards the look at argument[1] below.
  if (argument.size() < 2 || argument[0] != '-') return nullptr;
  // Both "-style" and "--style" become "style". Only this function's own view is shortened; the
  // caller passes on the argument as it was typed.
  argument.remove_prefix(argument[1] == '-' ? 2 : 1);
  for (const ToolkitOption& option : kToolkitOptions) {
    inline_value = false;
    if (argument == option.name) return &option;
    // The "=" must come right after the name. "-stylesheet=x" also starts with "style", but an "s"
    // follows, so the search goes on to the stylesheet row. "-display=x" matches nothing, as that
    // row takes no value after "=".
    if (option.value_after_equals && argument.starts_with(option.name) &&
        argument.size() > option.name.size() && argument[option.name.size()] == '=') {
      inline_value = true;
      return &option;
    }
  }
  return nullptr;
}

// Names must match in full: "--win" is not taken as short for "--window".
const ProgramOption* FindProgramOption(std::string_view name) {
  for (const ProgramOption& option : kProgramOptions) {
    // The test for an empty short name keeps options without one from matching an empty name.
    if (name == option.name || (!option.short_name.empty() && name == option.short_name)) return &option;
  }
  return nullptr;
}

// Makes the name absolute while parsing, so that a later change of the current folder does not
// alter which lesson is meant.
std::filesystem::path LessonFrom(std::string_view operand) {
  const std::filesystem::path given{std::string(operand)};
  std::error_code no_folder;
  // This overload reports failure through no_folder instead of throwing.
  std::filesystem::path absolute = std::filesystem::absolute(given, no_folder);
  // Without a current folder the relative name is kept: its open fails with the usual error box.
  return no_folder ? given : absolute;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine command_line;
  // Qt expects the program's name in front, as in main's own argv.
  if (argc > 0) command_line.toolkit_argv.push_back(argv[0]);
  // Changing the request is also what stops the loop, so the `continue` after a failure leaves it
  // and the first error is the one reported.
  const auto fail = [&command_line](std::string message) {
    command_line.request = CommandLine::Request::UsageError;
    command_line.error = std::move(message);
  };

  bool options_ended = false;
  for (int i = 1; i < argc && command_line.request == CommandLine::Request::Play; ++i) {
    const std::string_view argument = argv[i];
    // The "--" itself is dropped and everything after it is an operand, which lets a lesson's name
    // begin with a dash. A second "--" would be such a name.
    if (!options_ended && argument == "--") {
      options_ended = true;
      continue;
    }
    // An empty argument and a lone "-" count as operands as well, not as options.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      if (command_line.lesson_given) {
        fail(UsageError("one lesson at a time, but " + QuotedArgument(argument) + " is a second one"));
      } else if (argument.empty()) {
        // An empty name, as an unset shell variable in quotes produces, is refused rather than
        // treated as if no lesson had been given.
        fail(UsageError("the lesson's file name is empty"));
      } else {
        command_line.lesson = LessonFrom(argument);
        command_line.lesson_given = true;
      }
      continue;
    }

    // Only arguments with two dashes are split at "=". "-style=fusion" stays whole here and is
    // left to FindToolkitOption.
    const size_t equals = argument.starts_with("--") ? argument.find('=') : std::string_view::npos;
    // Without "=" the position is npos and the name is the whole argument.
    const std::string_view name = argument.substr(0, equals);
    if (const ProgramOption* option = FindProgramOption(name)) {
      std::string_view value;
      if (option->value_name.empty()) {
        // "--window=1" is split at position 8 into "--window" and "1", and refused here because
        // the option takes no value.
        if (equals != std::string_view::npos) {
          fail(UsageError("option " + QuotedArgument(name) + " doesn't allow an argument"));
          continue;
        }
      } else if (equals != std::string_view::npos) {
        // May be empty: "--name=" gives an empty value, not a missing one.
        value = argument.substr(equals + 1);
      } else if (i + 1 < argc) {
        // The next argument is the value even if it starts with a dash; moving i on keeps it from
        // being read again as an option or a lesson.
        value = argv[++i];
      } else {
        fail(UsageError("option " + QuotedArgument(name) + " requires an argument"));
        continue;
      }
      option->apply(command_line, value);
      continue;
    }

    bool inline_value = false;
    // Reached when the name is not one of the program's own, which therefore take precedence over
    // Qt's.
    if (const ToolkitOption* option = FindToolkitOption(argument, inline_value)) {
      command_line.toolkit_argv.push_back(argv[i]);
      // "-style fusion" is passed on as two arguments, "-style=fusion" as one that already holds
      // its value. Without the second push the value would be taken for the lesson's name.
      if (option->takes_value && !inline_value) {
        if (i + 1 >= argc) {
          fail(UsageError("option " + QuotedArgument(argument) + " requires an argument"));
          continue;
        }
        command_line.toolkit_argv.push_back(argv[++i]);
      }
      continue;
    }
    fail(UsageError("unrecognized option " + QuotedArgument(argument)));
  }

  // Counted before the closing null is added, as main's argc does not count it either. For "quelvo
  // -style fusion a.tvk" the count is 3 and the array has four entries, the last one null.
  command_line.toolkit_argc = static_cast<int>(command_line.toolkit_argv.size());
  command_line.toolkit_argv.push_back(nullptr);
  return command_line;
}

// No value means go on and play; otherwise the number is the exit status, with 2 for a wrong
// command line. Answers that were asked for go to `out`, errors to `err`.
std::optional<int> AnswerCommandLine(const CommandLine& command_line, std::FILE* out, std::FILE* err) {
  std::string answer;
  switch (command_line.request) {
    case CommandLine::Request::Play:
      return std::nullopt;
    case CommandLine::Request::Help:
      answer = HelpText();
      break;
    case CommandLine::Request::Version:
      answer = VersionText();
      break;
    case CommandLine::Request::UsageError:
      std::fprintf(err, "%s\n", command_line.error.c_str());
      return 2;
  }
  // As GNU programs do: an answer that could not be written (a full disk, say) is a failure.
  if (std::fputs(answer.c_str(), out) == EOF || std::fflush(out) != 0) {
    // fputs may have done no more than fill the buffer, so a full disk can first show at fflush;
    // errno gives the reason for the message.
    std::fprintf(err, "%s: write error: %s\n", std::string(kProgramName).c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}

std::string HelpText() {
  std::string text = "Usage: " + std::string(kProgramName) + R"( [OPTION]... [LESSON]
Plays an illustrated, self-running lesson: a splash window for five seconds,
then the screen at 800 x 600 and the lesson in a full-screen player window, one
command of its script a step.

LESSON is the lesson script to play; a relative name is taken from the folder
the program is started in. Without LESSON the lesson is Dode/Dode.tvk below
that folder. The restart button reads the same file again from its first line.

With --preview, for the lesson's author: no splash and no change of the screen's
mode; the player window is an ordinary window, played at once to the lesson's
first halt ("Pause" or "Stop"). Whenever the lesson's script or one of its
pictures is saved, the lesson is played again from its start, at once, up to
the same halt (or its last one, if it now has fewer) and shown. At each of
these the checker's findings (as quelvo-check prints them, FILE:LINE: ...) go
to standard error, and so does any error the lesson meets afterwards: no error
box ever opens. The keys work as in the player; after Backspace a save plays
the lesson to the halt gone back to.

With --window the lesson plays in an ordinary window that can be moved and
sized (the layout scaled to fit it), after the splash, and the screen's mode is
never changed: for showing the lesson in a video call or on a shared screen,
or on a desktop that must not be switched (a projector set up for something
else, a remote session).

Options:
)";
  std::vector<OptionRow> rows;
  // The options come from the table, but the paragraphs above describing --preview and --window
  // are written by hand and must be kept in step with it.
  for (const ProgramOption& option : kProgramOptions) {
    rows.push_back({option.name, option.short_name, option.value_name, option.description});
  }
  text += OptionList(rows);

  std::string toolkit = "\nQt's own options are passed on to it:";
  size_t line_start = 0;
  for (const ToolkitOption& option : kToolkitOptions) {
    // The last name is found by its address in the table, so that the list ends with a full stop
    // instead of a comma.
    const bool last = &option == std::end(kToolkitOptions) - 1;
    const std::string item = " -" + std::string(option.name) + (last ? "." : ",");
    // Breaks before a name that would take the line past 79 characters. After " -geometry," the
    // count stands at 70; " -qwindowgeometry," has 18 and would make it 88, so it starts the next
    // line. The first line's count includes its leading line break.
    if (toolkit.size() - line_start + item.size() > 79) {
      toolkit += "\n";
      // Set after the line break, so that later lines count from their first visible character.
      line_start = toolkit.size();
    }
    toolkit += item;
  }
  // Keys and limits are plain text here: the 750 and 250 ms follow from the speed control's range
  // in WindowLayout.h, and the buttons' keys also stand in PlayerAccessibility.cpp. A change there
  // has to be repeated here.
  text += toolkit + R"(

Keys in the player window:
  Enter, Space the next button ("->"): start the lesson, or go on after a pause
  Backspace    at a pause or stop: back to the pause before, as it was shown
               (a lesson of tens of thousands of pauses keeps its first one and
               the newest that 16 MiB hold: the others cannot come back)
  Left, Up     slower by one step of the speed control (Page Up: two steps)
  Right, Down  faster by one step of the speed control (Page Down: two steps)
  Home, End    slowest (750 ms a step), fastest (250 ms a step)
  Ctrl+R       start the lesson over, like "В начало"
  F1           show the authors, like "Об авторах"; Enter or Esc closes them
  Ctrl+Q, Alt+F4  end the program, like the exit button ("Выход")

A screen reader reads every control by name through the desktop's
accessibility bus, the panel's text as it changes and the speed as the step
interval. QUELVO_CONTRAST=high draws the panel's text in the desktop's text
colour instead of grey and frames the focused speed control, as a
high-contrast palette (black on white, white on black) does by itself;
QUELVO_CONTRAST=normal keeps the usual look.

Exit status: 0 when the program ends normally, 1 when --help or --version
cannot write its answer, 2 for a wrong command line.
)";
  return text;
}

std::string VersionText() {
  // A string_view cannot be joined to a literal with +, so the name is made a string first.
  // AnswerCommandLine adds no line break to this text.
  return std::string(kProgramName) + " (" + kProgramTitle + ") " + kProgramVersion +
         "\nCopyright (C) 2026 the Quelvo project.\n" + kLicenceNotice;
}

}  // namespace quelvo
