// SPDX-License-Identifier: GPL-3.0-or-later
// quelvo-handout: plays a lesson without a window and writes a PDF with a page for every halt.
#include <QDir>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "apps/ToolCommandLine.h"
#include "apps/WholeFile.h"
#include "handout/Handout.h"
#include "lesson/Cp1251.h"
#include "lesson/Errors.h"
#include "lesson/Interpreter.h"
#include "play/LessonFile.h"
#include "play/Offscreen.h"
#include "play/Playthrough.h"
#include "play/StagePlay.h"

namespace {

const quelvo::ToolUsage kUsage{
    .program = "quelvo-handout",
    .synopsis = "[--title TEXT] [--pages WHICH] LESSON OUT.pdf",
    .operands = "LESSON OUT.pdf",
    .description =
        R"(Plays the lesson script LESSON without a window, from its first line to its end, as a student who presses
the next button at every pause would, and writes OUT.pdf: one landscape A4 page for each "Pause" and "Stop"
with what the screen shows there, the drawing with its pictures and the text panel's text (as text, to select
and search), under a header with the handout's title and the page number. A lesson that goes on changing
the screen after its last halt gets one more page, its end. The error boxes the player would show are printed
on standard error with their step and line; on a terminal a progress bar shows how far it has got.
)",
    .options = {{"--title", "", "TEXT",
                 "the pages' and the PDF's title (default: the first panel text's first line)"},
                {"--pages", "", "WHICH",
                 "all (default), board (the last halt before each Clear) or such as 1-5,8"}},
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
               const std::function<void(const quelvo::Stage&)>& page,
               const std::function<void(const quelvo::Stage&)>& each_step = {}) {
  quelvo::Stage& stage = play.LessonStage();
  bool changed = false;
  const bool read_through = playthrough.Run(play, [&](int64_t, bool halted) {
    if (each_step) each_step(stage);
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

// The pages --pages asks for, by page number from 1, out of the lesson's pages; `board_ends[i]`: page
// i + 1 is the last of its board (a "Clear" comes after it, or no page does). A message on a wrong value.
std::variant<std::vector<bool>, std::string> ChosenPages(const std::string& which,
                                                         const std::vector<bool>& board_ends) {
  const size_t count = board_ends.size();
  if (which == "all") return std::vector<bool>(count, true);
  if (which == "board") return board_ends;
  std::vector<bool> chosen(count, false);
  const std::string wrong = "--pages " + which + ": give all, board or page numbers such as 1-5,8";
  size_t at = 0;
  while (at <= which.size()) {
    const size_t end = std::min(which.find(',', at), which.size());
    const std::string part = which.substr(at, end - at);
    const size_t dash = part.find('-');
    const auto number = [](const std::string& digits) -> size_t {
      if (digits.empty() || digits.size() > 9 ||
          !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
      return static_cast<size_t>(std::stoul(digits));
    };
    const size_t first = number(part.substr(0, dash));
    const size_t last = dash == std::string::npos ? first : number(part.substr(dash + 1));
    if (first == 0 || last < first) return wrong;
    if (last > count) {
      return "--pages " + which + ": the lesson has " + std::to_string(count) +
             (count == 1 ? " page" : " pages");
    }
    for (size_t page = first; page <= last; ++page) chosen[page - 1] = true;
    at = end + 1;
  }
  return chosen;
}

}  // namespace

int main(int argc, char** argv) {
  const quelvo::ToolCommandLine command_line = quelvo::ToolCommandLineOrExit(kUsage, argc, argv);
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

  // A first, silent pass counts the pages for the headers, finds where each board ends and the lesson's
  // first panel text, and finds a lesson that cannot be opened before any file is made.
  int count = 0;
  std::vector<bool> board_ends;
  std::string first_text;
  // The lesson's own pictures as the first pass read them: the second takes them from here.
  quelvo::LessonPictures pictures;
  {
    quelvo::Playthrough look_ahead(script, line_count, /*quiet=*/true);
    std::string failure;
    quelvo::StagePlay play(script, paper, [&](const std::string& message) {
      if (failure.empty()) failure = quelvo::Cp1251ToUtf8(quelvo::ErrorBoxText(message));
    });
    if (!play.Script().IsOpen()) return Fail("cannot read the lesson " + script.string() + ": " + failure);
    const std::string welcome = play.LessonStage().PanelText();
    int64_t clears_at_page = 0;
    const bool read_through = PlayPages(
        look_ahead, play,
        [&](const quelvo::Stage&) {
          if (count > 0) board_ends.back() = play.Clears() > clears_at_page;
          clears_at_page = play.Clears();
          board_ends.push_back(true);
          ++count;
        },
        [&](const quelvo::Stage& stage) {
          if (first_text.empty() && stage.PanelText() != welcome) first_text = stage.PanelText();
        });
    if (!read_through) return Fail("cannot read the lesson " + script.string() + " to its end");
    pictures = play.Pictures();
  }
  if (count == 0) {
    std::fprintf(stderr, "quelvo-handout: %s never halts and shows nothing: no handout written\n",
                 script.c_str());
    return 2;
  }

  const auto chosen_or_error = ChosenPages(
      command_line.Has("--pages") ? command_line.values.at("--pages") : std::string("all"), board_ends);
  if (const auto* wrong = std::get_if<std::string>(&chosen_or_error)) return Fail(*wrong);
  const std::vector<bool>& chosen = std::get<std::vector<bool>>(chosen_or_error);
  // The title: the one given, else the first line of the first panel text (a lesson's file name is the
  // same for every lesson), else the file name.
  QString title =
      QString::fromStdString(command_line.Has("--title") ? command_line.values.at("--title") : "");
  if (!command_line.Has("--title")) {
    const std::string first_line = first_text.substr(0, first_text.find(quelvo::kMemoAddSeparator));
    title = QString::fromStdString(quelvo::Cp1251ToUtf8(first_line)).trimmed();
    if (title.isEmpty()) title = QString::fromStdString(script.filename().string());
  }

  // Written without a name beside its final place and put there only once complete, so that neither a
  // full disk nor a kill ever leaves a half-written handout under that name or harms an older one.
  quelvo::Playthrough playthrough(script, line_count);
  int seen = 0;
  int written = 0;
  try {
    quelvo::WholeFile file(out);
    bool read_through = false;
    {
      quelvo::HandoutWriter handout(file, title);
      quelvo::StagePlay play(
          script, paper,
          [&](const std::string& message) { playthrough.ErrorBox(message, play.Script().LinesRead()); },
          &pictures);
      read_through = PlayPages(playthrough, play, [&](const quelvo::Stage& stage) {
        ++seen;
        if (seen <= count && chosen[static_cast<size_t>(seen - 1)]) {
          handout.AddPage(stage, seen, count);
          ++written;
        }
      });
      if (!handout.Finish() && !file.Failed()) {
        if (handout.TemporaryFolderFailed()) {
          return Fail("cannot write " + out.string() + ": the temporary folder " +
                      QDir::tempPath().toStdString() + " cannot take its pictures");
        }
        return Fail("cannot write " + out.string());
      }
    }
    if (!read_through) return Fail("cannot read the lesson " + script.string() + " to its end");
    file.Commit();
  } catch (const quelvo::WriteFailure& failure) {
    playthrough.Bar().Interrupt();
    return Fail(failure.what());
  }
  if (seen != count) {
    std::fprintf(stderr, "quelvo-handout: %s changed while it was read: %d pages, headed as %d\n",
                 script.c_str(), seen, count);
  }
  std::printf("%s: %lld steps, %d pages, %d error boxes: %s\n", script.c_str(),
              static_cast<long long>(playthrough.Steps()), written, playthrough.ErrorBoxes(), out.c_str());
  return playthrough.ErrorBoxes() > 0 ? 1 : 0;
}
