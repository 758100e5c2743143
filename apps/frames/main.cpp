// quelvo-frames: plays a lesson in the real player window, off screen, and writes what it shows.
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "apps/ToolCommandLine.h"
#include "apps/WholeFile.h"
#include "play/LessonFile.h"
#include "play/Offscreen.h"
#include "play/Playthrough.h"
#include "player/Form2.h"
#include "player/HeadlessPlay.h"
#include "stage/Fonts.h"

namespace {

const quelvo::ToolSpec kSpec{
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

struct Pause {
  int64_t step;
  QImage thumbnail;
};

// A name this program writes: frame-NNNNNN.png (six digits or more) or contact-sheet-N.png.
bool IsOwnName(const std::string& name) {
  static const std::regex kOwn(R"((frame-[0-9]{6,}|contact-sheet-[1-9][0-9]*)\.png)");
  return std::regex_match(name, kOwn);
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

// The pauses from `first`, as many as a sheet holds.
QImage ContactSheet(const std::vector<Pause>& all, size_t first) {
  const std::vector<Pause> pauses(
      all.begin() + static_cast<std::ptrdiff_t>(first),
      all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), first + kSheetColumns * kSheetRows)));
  const int rows = static_cast<int>((pauses.size() + kSheetColumns - 1) / kSheetColumns);
  constexpr int kLabel = 16, kGap = 8;
  QImage sheet(kSheetColumns * (kThumbnailWidth + kGap) + kGap,
               std::max(1, rows) * (kThumbnailHeight + kLabel + kGap) + kGap, QImage::Format_RGB32);
  sheet.fill(QColor(96, 96, 96));
  QPainter painter(&sheet);
  painter.setPen(Qt::white);
  painter.setFont(quelvo::SurfaceFont());
  for (size_t i = 0; i < pauses.size(); ++i) {
    const int column = static_cast<int>(i % kSheetColumns), row = static_cast<int>(i / kSheetColumns);
    const int x = kGap + column * (kThumbnailWidth + kGap),
              y = kGap + row * (kThumbnailHeight + kLabel + kGap);
    painter.drawText(QRect(x, y, kThumbnailWidth, kLabel), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("step %1").arg(pauses[i].step));
    painter.drawImage(x, y + kLabel, pauses[i].thumbnail);
  }
  return sheet;
}

// Writes `image` as a PNG that appears under its name only when whole. False, with the system's words for
// why in `failure`, when it cannot be written.
bool SavePicture(const QImage& image, const std::filesystem::path& file, std::string& failure) {
  // Encoded in memory first, so that the only write that can fail is ours, with the system's reason.
  QBuffer png;
  png.open(QIODevice::WriteOnly);
  if (!QImageWriter(&png, "png").write(image)) {
    failure = "cannot encode " + file.string();
    return false;
  }
  try {
    quelvo::WholeFile whole(file);
    whole.WriteAll(png.data().constData(), static_cast<size_t>(png.data().size()));
    whole.Commit();
    return true;
  } catch (const quelvo::WriteFailure& error) {
    failure = error.what();
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const quelvo::ToolCommandLine command_line = quelvo::ToolCommandLineOrExit(kSpec, argc, argv);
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
  links.error_box = [&](const std::string& message) {
    playthrough.ErrorBox(message, form ? form->Script().LinesRead() : 0);
  };
  form = std::make_unique<quelvo::TForm2>(std::move(links));
  form->resize(quelvo::kPlayerClientSize);
  if (!form->Script().IsOpen()) return 2;
  if (!RemoveEarlierFrames(out)) return 2;

  quelvo::WindowPlay play(*form);
  std::vector<Pause> pauses;
  QImage shown = form->grab().toImage();
  int64_t written = 0;
  std::string failure;
  const bool read_through = playthrough.Run(play, [&](int64_t step, bool paused) {
    const QImage now = form->grab().toImage();
    if (paused) {
      pauses.push_back({step, now.scaled(kThumbnailWidth, kThumbnailHeight, Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation)});
    }
    if (pauses_only ? paused : now != shown) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(step));
      if (!SavePicture(now, out / name, failure)) return false;
      ++written;
    }
    shown = now;
    return true;
  });
  if (!failure.empty()) {
    // A full disk stops the run at the first frame it cannot take.
    playthrough.Bar().Interrupt();
    std::fprintf(stderr, "quelvo-frames: %s\n", failure.c_str());
    return 2;
  }
  if (!read_through) return 2;
  const size_t per_sheet = kSheetColumns * kSheetRows;
  for (size_t first = 0, sheet = 1; first < std::max<size_t>(pauses.size(), 1); first += per_sheet, ++sheet) {
    const std::string name = "contact-sheet-" + std::to_string(sheet) + ".png";
    if (!SavePicture(ContactSheet(pauses, first), out / name, failure)) {
      std::fprintf(stderr, "quelvo-frames: %s\n", failure.c_str());
      return 2;
    }
  }
  std::printf("%s: %lld steps, %lld frames, %zu pauses, %d error boxes\n", script.c_str(),
              static_cast<long long>(playthrough.Steps()), static_cast<long long>(written), pauses.size(),
              playthrough.ErrorBoxes());
  return playthrough.ErrorBoxes() > 0 ? 1 : 0;
}
