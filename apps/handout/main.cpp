// quelvo-handout: plays a lesson without a window and writes a PDF with a page for every halt.
#include <QGuiApplication>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "apps/ToolCommandLine.h"
#include "apps/WholeFile.h"
#include "handout/Handout.h"
#include "lesson/Cp1251.h"
#include "lesson/Errors.h"
#include "play/LessonFile.h"
#include "play/Offscreen.h"
#include "play/Playthrough.h"
#include "play/StagePlay.h"

namespace {

const quelvo::ToolSpec kSpec{
    .program = "quelvo-handout",
    .synopsis = "LESSON OUT.pdf",
    .operands = "LESSON OUT.pdf",
    .description =
        R"(Plays the lesson script LESSON without a window, from its first line to its end, as a student who presses
the next button at every pause would, and writes OUT.pdf: one landscape A4 page for each "Pause" and "Stop"
with what the screen shows there, the drawing with its pictures and the text panel's text (as text, to select
and search), under a header with the lesson's file name and the page number. A lesson that goes on changing
the screen after its last halt gets one more page, its end. The error boxes the player would show are printed
on standard error with their step and line; on a terminal a progress bar shows how far it has got.
)",
    .options = {},
    .epilogue =
        R"(Exit status: 0 written; 1 written, with error boxes; 2 nothing written: a wrong command line, the lesson
cannot be read, OUT.pdf cannot be written, or the lesson shows nothing to print. OUT.pdf is replaced only once
it is complete.
)",
    .min_operands = 2,
    .max_operands = 2,
};

// Plays the lesson and calls `page` wherever the student sees a page: at every halt, and at the end when the
// screen has changed since the last halt. False when the file could not be read to its end.
bool PlayPages(quelvo::Playthrough& playthrough, quelvo::StagePlay& play,
               const std::function<void(const quelvo::Stage&)>& page) {
  quelvo::Stage& stage = play.LessonStage();
  bool changed = false;
  const bool read_through = playthrough.Run(play, [&](int64_t, bool halted) {
    changed |= !stage.TakeMarkedRegion().isEmpty();
    changed |= stage.TakePanelChanged();
    if (!halted) return true;
    page(stage);
    changed = false;
    return true;
  });
  if (read_through && changed) page(stage);
  return read_through;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "quelvo-handout: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const quelvo::ToolCommandLine command_line = quelvo::ToolCommandLineOrExit(kSpec, argc, argv);
  const std::filesystem::path script = command_line.operands[0];
  const std::filesystem::path out = command_line.operands[1];

  // A folder, a pipe or an unreadable file would make every step fail; say so once and stop. The lesson is
  // played twice (once to count the pages), so it must be a plain file.
  const quelvo::LessonFile lesson = quelvo::ReadLessonFile(script);
  if (lesson.outcome == quelvo::LessonFile::Outcome::Unreadable) {
    std::fprintf(stderr, "%s: error: %s\n", script.c_str(), lesson.problem.c_str());
    return 2;
  }
  const int64_t line_count = lesson.Lines();
  std::error_code error;
  if (std::filesystem::equivalent(script, out, error)) {
    return Fail("the handout " + out.string() + " would overwrite its lesson");
  }

  quelvo::PrepareOffscreenTool();
  // The toolkit sees no argument: the command line is the tool's own.
  int toolkit_argc = 1;
  QGuiApplication app(toolkit_argc, argv);
  const quelvo::SystemColourTable paper = quelvo::PaperColours();

  // A first, silent pass counts the pages for the headers, and finds a lesson that cannot be opened before
  // any file is made.
  int count = 0;
  {
    quelvo::Playthrough look_ahead(script, line_count, /*quiet=*/true);
    std::string failure;
    quelvo::StagePlay play(script, paper, [&](const std::string& message) {
      if (failure.empty()) failure = quelvo::Cp1251ToUtf8(quelvo::ErrorBoxText(message));
    });
    if (!play.Script().IsOpen()) return Fail("cannot read the lesson " + script.string() + ": " + failure);
    if (!PlayPages(look_ahead, play, [&](const quelvo::Stage&) { ++count; })) {
      return Fail("cannot read the lesson " + script.string() + " to its end");
    }
  }
  if (count == 0) {
    std::fprintf(stderr, "quelvo-handout: %s never halts and shows nothing: no handout written\n",
                 script.c_str());
    return 2;
  }

  // Written without a name beside its final place and put there only once complete, so that neither a
  // full disk nor a kill ever leaves a half-written handout under that name or harms an older one.
  quelvo::Playthrough playthrough(script, line_count);
  int written = 0;
  try {
    quelvo::WholeFile file(out);
    bool read_through = false;
    {
      quelvo::HandoutWriter handout(file, QString::fromStdString(script.filename().string()));
      quelvo::StagePlay play(script, paper, [&](const std::string& message) {
        playthrough.ErrorBox(message, play.Script().LinesRead());
      });
      read_through = PlayPages(playthrough, play,
                               [&](const quelvo::Stage& stage) { handout.AddPage(stage, ++written, count); });
      if (!handout.Finish() && !file.Failed()) return Fail("cannot write " + out.string());
    }
    if (!read_through) return Fail("cannot read the lesson " + script.string() + " to its end");
    file.Commit();
  } catch (const quelvo::WriteFailure& failure) {
    playthrough.Bar().Interrupt();
    return Fail(failure.what());
  }
  if (written != count) {
    std::fprintf(stderr, "quelvo-handout: %s changed while it was read: %d pages, headed as %d\n",
                 script.c_str(), written, count);
  }
  std::printf("%s: %lld steps, %d pages, %d error boxes: %s\n", script.c_str(),
              static_cast<long long>(playthrough.Steps()), written, playthrough.ErrorBoxes(), out.c_str());
  return playthrough.ErrorBoxes() > 0 ? 1 : 0;
}
