// SPDX-License-Identifier: GPL-3.0-or-later
// `quelvo [OPTION]... [LESSON]`: the parser, and the program's answers before any window or display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <list>
#include <sstream>
#include <thread>

#include <QApplication>

#include "shell/CommandLine.h"
#include "shell/Startup.h"
#include "tests/ProjectVersion.h"
#include "tests/TempLesson.h"

// Checks the command line at two levels. The table tests hand argument lists to Parse, which
// builds an argv in memory, and compare the fields of the CommandLine that comes back. The Program
// tests start the real binary through Spawn, with its output sent to files in a temporary folder,
// then judge the wait status and the text read back from those files. The last test forks this
// process instead, because it needs a child that is busy inside its own code when SIGTERM arrives.
extern char** environ;

namespace quelvo {
namespace {

using testing::CurrentDirectory;
using testing::ScriptOf;
using testing::TempFolder;
using Request = CommandLine::Request;

CommandLine Parse(const std::vector<std::string>& arguments) {
  // The parser keeps pointers into argv, as main's argv lives for the whole run: so do these.
  static std::list<std::string> kept;
  // A list never moves its elements, so each pointer from data() stays good while later arguments
  // are added. In a growing vector, short strings, whose characters lie inside the string object,
  // would move and leave argv dangling.
  std::vector<char*> argv{kept.emplace_back("quelvo").data()};
  for (const std::string& argument : arguments) argv.push_back(kept.emplace_back(argument).data());
  // argv ends with a null as main's does, and the count passed on leaves it out: for {"a.tvk"} the
  // vector holds three pointers and argc is 2.
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
}

std::vector<std::string> ToolkitArguments(const CommandLine& command_line) {
  std::vector<std::string> arguments;
  for (int i = 0; i < command_line.toolkit_argc; ++i)
    arguments.emplace_back(command_line.toolkit_argv[static_cast<size_t>(i)]);
  // toolkit_argc does not count the closing null, which must still be there for code that walks
  // argv to its end. back() also needs toolkit_argv to hold at least one entry.
  EXPECT_EQ(command_line.toolkit_argv.back(), nullptr);
  return arguments;
}

TEST(CommandLine, WithoutArgumentsTheLessonIsDodeBelowTheCurrentFolderAsBefore) {
  const CommandLine command_line = Parse({});
  EXPECT_EQ(command_line.request, Request::Play);
  // The default path is reported as not given, which lets a caller tell it apart from the same
  // path typed by the user.
  EXPECT_FALSE(command_line.lesson_given);
  // Relative: resolved at each open, as the player always did.
  EXPECT_EQ(command_line.lesson, std::filesystem::path("Dode") / "Dode.tvk");
  EXPECT_EQ(ToolkitArguments(command_line), std::vector<std::string>{"quelvo"});
}

TEST(CommandLine, ALessonIsTakenFromTheStartFolder) {
  const TempFolder folder;
  const CurrentDirectory here(folder.path());
  // Read back from the system rather than taken from folder.path(): the system reports the folder
  // with symbolic links resolved, and the paths below are compared by their text, not by the file
  // they reach.
  const std::filesystem::path start = std::filesystem::current_path();
  struct Case {
    std::vector<std::string> arguments;
    std::filesystem::path lesson;
  };
  // The start folder is put in front of a relative name and nothing is tidied: "../other" keeps
  // its dots. An absolute path stays as it is, and a lone "-" is an ordinary file name, not
  // standard input.
  const Case cases[] = {
      {{"lesson.tvk"}, start / "lesson.tvk"},
      {{"../other/урок 1.tvk"}, start / "../other/урок 1.tvk"},
      {{"/abs/path.tvk"}, "/abs/path.tvk"},
      {{"--", "-dash.tvk"}, start / "-dash.tvk"},
      {{"-"}, start / "-"},
      {{"-platform", "offscreen", "x.tvk"}, start / "x.tvk"},
  };
  for (const Case& c : cases) {
    const CommandLine command_line = Parse(c.arguments);
    EXPECT_EQ(command_line.request, Request::Play) << c.arguments.front() << ": " << command_line.error;
    EXPECT_TRUE(command_line.lesson_given) << c.arguments.front();
    EXPECT_EQ(command_line.lesson, c.lesson) << c.arguments.front();
  }
}

TEST(CommandLine, TheToolkitsOptionsArePassedOnWithTheirValuesAndNothingElse) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> toolkit;
  };
  // In the first case "-display" takes ":3" as its value, so both go to the toolkit, while "a.tvk"
  // is left over as the lesson and must not appear in the list. The program's name stays first
  // throughout, as argv[0].
  const Case cases[] = {
      {{"-display", ":3", "a.tvk"}, {"quelvo", "-display", ":3"}},
      {{"a.tvk", "--platform", "offscreen"}, {"quelvo", "--platform", "offscreen"}},
      // A value that looks like an option or a lesson is still the option's value.
      {{"-geometry", "-1+0", "-title", "a.tvk"}, {"quelvo", "-geometry", "-1+0", "-title", "a.tvk"}},
      {{"-style=fusion", "--stylesheet=x.qss", "-reverse", "-nograb"},
       {"quelvo", "-style=fusion", "--stylesheet=x.qss", "-reverse", "-nograb"}},
      // After "--" nothing is an option, the toolkit's included.
      {{"--", "-platform"}, {"quelvo"}},
  };
  for (const Case& c : cases) {
    const CommandLine command_line = Parse(c.arguments);
    EXPECT_EQ(command_line.request, Request::Play) << c.arguments.front() << ": " << command_line.error;
    EXPECT_EQ(ToolkitArguments(command_line), c.toolkit) << c.arguments.front();
  }
}

TEST(CommandLine, HelpAndVersionWinWhenTheyComeFirst) {
  struct Case {
    std::vector<std::string> arguments;
    Request request;
  };
  // Arguments are judged from left to right and the first decisive one settles the request.
  // "--help" before "--bogus" gives Help, while the reverse order is a usage error; "--version"
  // likewise hides the two lessons "a" and "b" that follow it.
  const Case cases[] = {
      {{"--help"}, Request::Help},
      {{"-h"}, Request::Help},
      {{"--version"}, Request::Version},
      {{"lesson.tvk", "--help", "--bogus"}, Request::Help},
      {{"-display", ":0", "--version", "a", "b"}, Request::Version},
      {{"--bogus", "--help"}, Request::UsageError},
      {{"--", "--help"}, Request::Play},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.arguments).request, c.request) << c.arguments.front();
}

// --preview and --window change only how the lesson is shown: the lesson is found as without them.
TEST(CommandLine, PreviewAndWindowAreOptionsBesideTheLesson) {
  const TempFolder folder;
  const CurrentDirectory here(folder.path());
  const std::filesystem::path start = std::filesystem::current_path();
  struct Case {
    std::vector<std::string> arguments;
    bool preview;
    bool window;
    std::filesystem::path lesson;
  };
  // The options work on either side of the lesson, and alone they leave the default lesson in
  // place. After "--" the same words are file names, so both flags stay false and the lesson is
  // start / "--preview".
  const Case cases[] = {
      {{"--preview", "a.tvk"}, true, false, start / "a.tvk"},
      {{"a.tvk", "--preview"}, true, false, start / "a.tvk"},
      {{"--preview"}, true, false, std::filesystem::path("Dode") / "Dode.tvk"},
      {{"a.tvk"}, false, false, start / "a.tvk"},
      {{"--", "--preview"}, false, false, start / "--preview"},
      {{"--window", "a.tvk"}, false, true, start / "a.tvk"},
      {{"a.tvk", "--window"}, false, true, start / "a.tvk"},
      {{"--window"}, false, true, std::filesystem::path("Dode") / "Dode.tvk"},
      {{"--", "--window"}, false, false, start / "--window"},
  };
  for (const Case& c : cases) {
    const CommandLine command_line = Parse(c.arguments);
    EXPECT_EQ(command_line.request, Request::Play) << c.arguments.front() << ": " << command_line.error;
    EXPECT_EQ(command_line.preview, c.preview) << c.arguments.front();
    EXPECT_EQ(command_line.window, c.window) << c.arguments.front();
    EXPECT_EQ(command_line.lesson, c.lesson) << c.arguments.front();
  }
}

TEST(CommandLine, AWrongCommandLineIsOneLineNamingTheFault) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::string try_help = "; try 'quelvo --help' for more information";
  // The texts are compared whole, so a change of wording in the parser must be made here too.
  // "--hel" shows that shortened options are refused, though "--help" would be the only match.
  const Case cases[] = {
      {{"--bogus"}, "quelvo: unrecognized option '--bogus'" + try_help},
      {{"-x"}, "quelvo: unrecognized option '-x'" + try_help},
      {{"--hel"}, "quelvo: unrecognized option '--hel'" + try_help},
      // Only three of the toolkit's options take "=VALUE"; it would ignore this one silently.
      {{"-platform=offscreen"}, "quelvo: unrecognized option '-platform=offscreen'" + try_help},
      {{"--help=yes"}, "quelvo: option '--help' doesn't allow an argument" + try_help},
      {{"--preview=a.tvk"}, "quelvo: option '--preview' doesn't allow an argument" + try_help},
      {{"--window=800x600"}, "quelvo: option '--window' doesn't allow an argument" + try_help},
      {{"a.tvk", "-display"}, "quelvo: option '-display' requires an argument" + try_help},
      {{"a.tvk", "b.tvk"}, "quelvo: one lesson at a time, but 'b.tvk' is a second one" + try_help},
      {{""}, "quelvo: the lesson's file name is empty" + try_help},
      // The message stays one line whatever the argument holds.
      {{"--a\nb\tc"}, "quelvo: unrecognized option '--a?b?c'" + try_help},
      {{"a.tvk", "b\r.tvk"}, "quelvo: one lesson at a time, but 'b?.tvk' is a second one" + try_help},
  };
  for (const Case& c : cases) {
    const CommandLine command_line = Parse(c.arguments);
    EXPECT_EQ(command_line.request, Request::UsageError) << c.arguments.front();
    EXPECT_EQ(command_line.error, c.error);
  }
}

// The installed program, run as a user runs it.
struct Finished {
  // With -1 the low seven bits are all set, which Linux does not read as a normal exit. A program
  // that never started therefore fails ExitedWith for whatever code is expected.
  int status = -1;  // the wait status
  std::string out, err;
};

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that is missing or cannot be opened adds nothing to the stream, so the result is the
  // same empty string as for an empty file.
  text << in.rdbuf();
  return text.str();
}

// The environment without any display: a program that made its windows could not start.
std::vector<std::string> NoDisplayEnvironment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view variable(*entry);
    // The "=" is part of each prefix, so only these exact variables are dropped and not longer
    // names that begin alike. QT_QPA_PLATFORM goes too, since a value such as "offscreen" would
    // let the toolkit start without a display.
    if (variable.starts_with("DISPLAY=") || variable.starts_with("WAYLAND_DISPLAY=") ||
        variable.starts_with("QT_QPA_PLATFORM=")) {
      continue;
    }
    environment.emplace_back(variable);
  }
  return environment;
}

pid_t Spawn(std::vector<std::string> arguments, const TempFolder& folder,
            std::vector<std::string> environment, const std::filesystem::path& out = {}) {
  // The program's name must go in before the pointers are collected, because inserting moves the
  // strings. From then on neither vector may change until posix_spawn has returned.
  arguments.insert(arguments.begin(), QUELVO_BINARY);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes the folder in the child only, so this process keeps its own. The actions run in the
  // order they were added, so a relative `out` would be opened below this folder.
  posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
  const std::filesystem::path out_path = out.empty() ? folder.path() / "out" : out;
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (folder.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = -1;
  // posix_spawn returns an error number and may leave pid unset when it fails, so pid is put back
  // to -1, the value callers test for.
  if (posix_spawn(&pid, QUELVO_BINARY, &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the program to end, then reads its output before the temporary folder goes out of
// scope. When `out` names another file, nothing is written to "out" in the folder and the returned
// text is empty.
Finished RunWithoutDisplay(std::vector<std::string> arguments, const std::filesystem::path& out = {}) {
  const TempFolder folder;
  Finished run;
  const pid_t pid = Spawn(std::move(arguments), folder, NoDisplayEnvironment(), out);
  if (pid <= 0) return run;
  ::waitpid(pid, &run.status, 0);
  run.out = ReadAll(folder.path() / "out");
  run.err = ReadAll(folder.path() / "err");
  return run;
}

// The exit code means something only after a normal exit. A program killed by SIGTERM has status
// 15, whose code bits are 0, and would pass for a success without the first test.
bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

TEST(Program, HelpAndVersionAnswerOnStandardOutputWithoutADisplay) {
  const Finished help = RunWithoutDisplay({"--help"});
  EXPECT_TRUE(ExitedWith(help.status, 0)) << help.status << help.err;
  // The test calls the same HelpText() in its own process, so the program must print that text and
  // nothing before or after it.
  EXPECT_EQ(help.out, HelpText());
  EXPECT_EQ(help.err, "");
  // What a user looks for in it: the usage, the options, where the lesson is, the keys.
  for (const char* part : {"Usage: quelvo [OPTION]... [LESSON]", "--help", "--version", "Dode/Dode.tvk",
                           "-display", "Enter, Space", "Backspace", "Page Down", "Home, End", "--window",
                           "video call", "Ctrl+R", "F1", "Ctrl+Q, Alt+F4", "QUELVO_CONTRAST=high"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(RunWithoutDisplay({"-h"}).out, help.out);

  const Finished version = RunWithoutDisplay({"--version"});
  EXPECT_TRUE(ExitedWith(version.status, 0)) << version.status << version.err;
  // GNU form: the first line is the program, its package and the version, last.
  EXPECT_EQ(version.out.substr(0, version.out.find('\n')), "quelvo (Quelvo) " + ProjectVersionFromCMake());
  EXPECT_NE(version.out.find("License GPLv3+: GNU GPL version 3 or later"), std::string::npos) << version.out;
  EXPECT_EQ(version.err, "");
}

TEST(Program, AnAnswerThatCannotBeWrittenIsAFailure) {
  for (const char* request : {"--help", "--version"}) {
    // /dev/full opens normally but fails each write with "no space left", so the error appears
    // only if the program checks that its output was really written.
    const Finished run = RunWithoutDisplay({request}, "/dev/full");
    EXPECT_TRUE(ExitedWith(run.status, 1)) << request << ": " << run.status;
    EXPECT_EQ(run.err, "quelvo: write error: No space left on device\n") << request;
  }
}

TEST(Program, AWrongCommandLineEndsWithStatus2AndOneLineBeforeAnyWindow) {
  // Without a display the toolkit would abort the program: status 2 shows the answer came before it.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"-x", "lesson.tvk"}, {"a.tvk", "b.tvk"}, {"-platform"}}) {
    const Finished run = RunWithoutDisplay(arguments);
    EXPECT_TRUE(ExitedWith(run.status, 2)) << arguments.front() << ": " << run.status << " " << run.err;
    EXPECT_EQ(run.out, "") << arguments.front();
    // This has to stop the test: for an empty text size() - 1 wraps round to npos, which is also
    // what find returns, and the next check would pass.
    ASSERT_FALSE(run.err.empty()) << arguments.front();
    // The first line break must be the last character, which rules out both a second line and a
    // missing end of line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    EXPECT_TRUE(run.err.starts_with("quelvo: ")) << run.err;
  }
}

// The lesson's file as the running program holds it open, or empty.
std::filesystem::path OpenLesson(pid_t pid) {
  std::error_code error;
  // Each entry in this folder is a link from an open descriptor to its file. With the error code,
  // a process that has already gone gives an empty range instead of an exception.
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), error);
    // A descriptor may be closed between the listing and the reading of its link; that sets the
    // error and the entry is passed over.
    if (!error && target.extension() == ".tvk") return target;
  }
  return {};
}

TEST(Program, PlaysALessonGivenByARelativePathFromTheFolderItStartedIn) {
  const TempFolder lessons;
  const std::filesystem::path lesson = lessons.Write("урок 1.tvk", ScriptOf({"Stop"}));
  TempFolder start;
  const std::filesystem::path relative = std::filesystem::relative(lesson, start.path());
  // Makes sure the path climbs out of the start folder, so the lesson can be found only if the
  // program resolves it from there.
  ASSERT_TRUE(relative.string().starts_with("..")) << relative;
  // The toolkit's -platform is passed on: without it, and without a display, the program could not start.
  const pid_t pid = Spawn({"-platform", "offscreen", relative.string()}, start, NoDisplayEnvironment());
  ASSERT_GT(pid, 0);
  std::filesystem::path held;
  // Polls for at most 200 × 25 ms, about 5 seconds. If the lesson never shows up, `held` stays
  // empty and the check below fails, but the program is still ended and waited for.
  for (int i = 0; i < 200 && held.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    held = OpenLesson(pid);
  }
  // The kernel shows open files by their resolved paths, so the expected path is made canonical
  // before comparing.
  EXPECT_EQ(held, std::filesystem::canonical(lesson)) << ReadAll(start.path() / "err");
  ::kill(pid, SIGTERM);
  int status = -1;
  ::waitpid(pid, &status, 0);
  // Here the event loop is free to hear the signal, so the program closes in the ordinary way with
  // status 0, unlike the busy child in the next test.
  EXPECT_TRUE(ExitedWith(status, 0)) << status;
}

// A signal must end the program even while a step runs long (a script line that never ends keeps the event
// loop from hearing it): here the "step" is a loop that never returns to the event loop.
TEST(Signals, EndTheProgramWithinASecondEvenInTheMiddleOfALongStep) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // Forking first keeps the QApplication in the child; the test process never gets one.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    // Must be set before the QApplication is built, since its constructor chooses the platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "quelvo";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QuitOnSignals quit;
    // Written only once QuitOnSignals exists. A signal sent sooner would kill the child by default
    // action, and the status would show a signal instead of an exit code.
    [[maybe_unused]] const ssize_t said = ::write(ready[1], "r", 1);
    // A limit well above the 1.5 seconds allowed below: if the signal goes unheard the child ends
    // with 0, and the test fails instead of hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
    }
    ::_exit(0);  // the step ended by itself: the signal was not heard
  }
  ::close(ready[1]);
  char byte = 0;
  // If the child dies before it is ready, read returns 0 instead of blocking, because the parent
  // has closed its own writing end.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  const auto sent = std::chrono::steady_clock::now();
  ::kill(child, SIGTERM);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  EXPECT_LT(seconds, 1.5);
  // 128 plus the signal number is the shell's convention, 143 for SIGTERM. It tells this forced
  // end from the 0 of a loop that ran out.
  EXPECT_TRUE(ExitedWith(status, 128 + SIGTERM)) << status;
}

}  // namespace
}  // namespace quelvo
