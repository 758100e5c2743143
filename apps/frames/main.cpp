// SPDX-License-Identifier: GPL-3.0-or-later
// quelvo-frames: plays a lesson in the real player window, off screen, and writes what it shows.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "apps/ToolCommandLine.h"
#include "apps/frames/PictureWriter.h"
#include "play/LessonFile.h"
#include "play/Offscreen.h"
#include "play/Playthrough.h"
#include "player/Form2.h"
#include "player/HeadlessPlay.h"
#include "stage/Fonts.h"

namespace {

const quelvo::ToolUsage kUsage{
    .program = "quelvo-frames",
    .synopsis = "[--pauses] SCRIPT OUTDIR",
    .operands = "SCRIPT OUTDIR",
    .description =
        R"(Plays the lesson SCRIPT in the player window, off screen, from its first line to its end, as a student who
presses the next button at every pause would see it, and writes the window as PNG files into OUTDIR:
frame-NNNNNN.png after every step that changes what the window shows (NNNNNN is the step's number), or with
--pauses only at each "Pause" and "Stop"; and contact-sheet-N.png, the pauses at half size, twelve a sheet.
OUTDIR then holds this run's frames only: files it holds by those names from an earlier run are removed
first, and no other file is touched. The error boxes the player would show are printed on standard error
with their step and line.
)",
    .options = {{"--pauses", "", "", "write a frame only at each \"Pause\" and \"Stop\""}},
    .epilogue =
        R"(Exit status: 0 no error box, 1 error boxes, 2 a wrong command line, a script that cannot be read or an
output that cannot be written.
)",
    .min_operands = 2,
    .max_operands = 2,
};

// Half the window's size: the panel's text stays readable.
constexpr int kThumbnailWidth = 400;
constexpr int kThumbnailHeight = 300;
constexpr int kSheetColumns = 3;
constexpr int kSheetRows = 4;

constexpr int kSheetLabel = 16, kSheetGap = 8;

// A name this program writes: frame-NNNNNN.png (six digits or more) or contact-sheet-N.png.
bool IsOwnName(std::string_view name) {
  // Spelled out rather than with <regex>, which GCC 12 cannot compile warning-free under the sanitizers.
  const auto numbered = [name](std::string_view prefix, size_t digits, bool leading_zero) {
    if (!name.starts_with(prefix) || !name.ends_with(".png")) return false;
    const std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    return number.size() >= digits && number.find_first_not_of("0123456789") == std::string_view::npos &&
           (leading_zero || number.front() != '0');
  };
  return numbered("frame-", 6, true) || numbered("contact-sheet-", 1, false);
}

// Removes an earlier run's frames and sheets from `out`, so that what is there afterwards is this run's. Only
// files and links by the names above go; a folder of that name, or any other file, stays. False, with the
// failure printed, when one could not be removed.
bool RemoveEarlierFrames(const std::filesystem::path& out) {
  std::error_code error;
  std::vector<std::filesystem::path> earlier;
  for (std::filesystem::directory_iterator entry(out, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::filesystem::file_type type = entry->symlink_status(error).type();
    if (error) break;
    if ((type == std::filesystem::file_type::regular || type == std::filesystem::file_type::symlink) &&
        IsOwnName(entry->path().filename().string())) {
      earlier.push_back(entry->path());
    }
  }
  for (const std::filesystem::path& file : earlier) {
    if (!error) std::filesystem::remove(file, error);
    if (error) {
      std::fprintf(stderr, "quelvo-frames: cannot remove the earlier %s: %s\n", file.c_str(),
                   error.message().c_str());
      return false;
    }
  }
  if (error) {
    std::fprintf(stderr, "quelvo-frames: cannot read the folder %s: %s\n", out.c_str(),
                 error.message().c_str());
    return false;
  }
  return true;
}

// The contact sheets, filled one pause at a time and written as each fills, so that only one is ever held.
class ContactSheets {
 public:
  explicit ContactSheets(quelvo::PictureWriter& writer, std::filesystem::path out)
      : writer_(writer), out_(std::move(out)) {}

  bool Add(int64_t step, const QImage& window) {
    if (placed_ == 0) {
      sheet_ =
          QImage(kSheetColumns * (kThumbnailWidth + kSheetGap) + kSheetGap,
                 kSheetRows * (kThumbnailHeight + kSheetLabel + kSheetGap) + kSheetGap, QImage::Format_RGB32);
      sheet_.fill(QColor(96, 96, 96));
    }
    const int column = placed_ % kSheetColumns, row = placed_ / kSheetColumns;
    const int x = kSheetGap + column * (kThumbnailWidth + kSheetGap),
              y = kSheetGap + row * (kThumbnailHeight + kSheetLabel + kSheetGap);
    QPainter painter(&sheet_);
    painter.setPen(Qt::white);
    painter.setFont(quelvo::SurfaceFont());
    painter.drawText(QRect(x, y, kThumbnailWidth, kSheetLabel), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("step %1").arg(step));
    painter.drawImage(
        x, y + kSheetLabel,
        window.scaled(kThumbnailWidth, kThumbnailHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.end();
    return ++placed_ < kSheetColumns * kSheetRows || Flush();
  }

  // Writes the sheet being filled, cut to the rows it uses; at the end, a lesson without pauses still
  // gets one (empty) sheet.
  bool Flush() {
    if (placed_ == 0 && written_ > 0) return true;
    const int rows = std::max(1, (placed_ + kSheetColumns - 1) / kSheetColumns);
    const int height = rows * (kThumbnailHeight + kSheetLabel + kSheetGap) + kSheetGap;
    QImage used;
    if (placed_ == 0) {
      used = QImage(kSheetColumns * (kThumbnailWidth + kSheetGap) + kSheetGap, height, QImage::Format_RGB32);
      used.fill(QColor(96, 96, 96));
    } else {
      used = height == sheet_.height() ? sheet_ : sheet_.copy(0, 0, sheet_.width(), height);
    }
    placed_ = 0;
    sheet_ = QImage();
    return writer_.Write(std::move(used), out_ / ("contact-sheet-" + std::to_string(++written_) + ".png"),
                         /*alike=*/false);
  }

 private:
  quelvo::PictureWriter& writer_;
  std::filesystem::path out_;
  QImage sheet_;
  int placed_ = 0;
  int written_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const quelvo::ToolCommandLine command_line = quelvo::ToolCommandLineOrExit(kUsage, argc, argv);
  const bool pauses_only = command_line.Has("--pauses");
  const std::filesystem::path script = command_line.operands[0];
  const std::filesystem::path out = command_line.operands[1];
  std::error_code made;
  std::filesystem::create_directories(out, made);
  if (made || !std::filesystem::is_directory(out)) {
    std::fprintf(stderr, "quelvo-frames: cannot make the folder %s\n", out.c_str());
    return 2;
  }

  // A folder or an unreadable file would make every step fail; say so once and stop.
  const quelvo::LessonFile file = quelvo::ReadLessonFile(script);
  if (file.outcome == quelvo::LessonFile::Outcome::Unreadable) {
    std::fprintf(stderr, "%s: error: %s\n", script.c_str(), file.problem.c_str());
    return 2;
  }
  const int64_t line_count = file.Lines();

  quelvo::PrepareOffscreenTool();
  // The toolkit sees no argument: the command line is the tool's own.
  int toolkit_argc = 1;
  QApplication app(toolkit_argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quelvo"));

  quelvo::Playthrough playthrough(script, line_count);
  std::unique_ptr<quelvo::TForm2> form;
  quelvo::Form2Links links;
  links.script = script;
  links.keep_pause_history = false;  // the frames only go forward
  links.error_box = [&](const std::string& message) {
    playthrough.ErrorBox(message, form ? form->Script().LinesRead() : 0);
  };
  form = std::make_unique<quelvo::TForm2>(std::move(links));
  form->resize(quelvo::kPlayerClientSize);
  if (!form->Script().IsOpen()) return 2;
  if (!RemoveEarlierFrames(out)) return 2;

  quelvo::WindowPlay play(*form);
  // The PNG files are encoded and flushed to the disk while the lesson plays on.
  quelvo::PictureWriter writer(out);
  ContactSheets sheets(writer, out);
  int64_t pauses = 0;
  QImage shown = form->grab().toImage();
  int64_t written = 0;
  const auto stop_for = [&](const std::string& failure) {
    playthrough.Bar().Interrupt();
    std::fprintf(stderr, "quelvo-frames: %s\n", failure.c_str());
  };
  const bool read_through = playthrough.Run(play, [&](int64_t step, bool paused) {
    QImage now = form->grab().toImage();
    if (paused) {
      ++pauses;
      if (!sheets.Add(step, now)) {
        stop_for(writer.Finish());
        return false;
      }
    }
    if (pauses_only ? paused : now != shown) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(step));
      if (!writer.Write(now, out / name, /*alike=*/true)) {
        stop_for(writer.Finish());
        return false;
      }
      ++written;
    }
    shown = std::move(now);
    return true;
  });
  if (!read_through) {
    writer.Finish();
    return 2;
  }
  sheets.Flush();
  if (const std::string failure = writer.Finish(); !failure.empty()) {
    std::fprintf(stderr, "quelvo-frames: %s\n", failure.c_str());
    return 2;
  }
  std::printf("%s: %lld steps, %lld frames, %lld pauses, %d error boxes\n", script.c_str(),
              static_cast<long long>(playthrough.Steps()), static_cast<long long>(written),
              static_cast<long long>(pauses), playthrough.ErrorBoxes());
  return playthrough.ErrorBoxes() > 0 ? 1 : 0;
}
