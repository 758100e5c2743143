// quelvo-frames: plays a lesson in the real player window, off screen, and writes what it shows.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/ToolCommandLine.h"
#include "play/LessonFile.h"
#include "play/Offscreen.h"
#include "play/Playthrough.h"
#include "player/Form2.h"
#include "player/HeadlessPlay.h"
#include "stage/Fonts.h"

namespace {

constexpr const char* kUsage = R"(Usage: quelvo-frames [--pauses] SCRIPT OUTDIR

Plays the lesson SCRIPT in the player window, off screen, from its first line to its end, as a student who
presses the next button at every pause would see it, and writes the window as PNG files into OUTDIR:
frame-NNNNNN.png after every step that changes what the window shows (NNNNNN is the step's number), or with
--pauses only at each "Pause" and "Stop"; and contact-sheet-N.png, the pauses at half size, twelve a sheet.
The error boxes the player would show are printed on standard error with their step and line.

Options:
  --pauses    write a frame only at each "Pause" and "Stop"
  -h, --help  display this help and exit

Exit status: 0 no error box, 1 error boxes, 2 a script that cannot be read or an output that cannot be
written.
)";

// Half the window's size: the panel's text stays readable.
constexpr int kThumbnailWidth = 400;
constexpr int kThumbnailHeight = 300;
constexpr int kSheetColumns = 3;
constexpr int kSheetRows = 4;

struct Pause {
  int64_t step;
  QImage thumbnail;
};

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

}  // namespace

int main(int argc, char** argv) {
  bool pauses_only = false;
  const std::vector<std::string> operands =
      quelvo::ToolOperands(argc, argv, kUsage, 2, {{"--pauses", &pauses_only}});
  const std::filesystem::path script = operands[0];
  const std::filesystem::path out = operands[1];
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
  QApplication app(argc, argv);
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

  quelvo::WindowPlay play(*form);
  std::vector<Pause> pauses;
  QImage shown = form->grab().toImage();
  int64_t written = 0;
  const bool read_through = playthrough.Run(play, [&](int64_t step, bool paused) {
    const QImage now = form->grab().toImage();
    if (paused) {
      pauses.push_back({step, now.scaled(kThumbnailWidth, kThumbnailHeight, Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation)});
    }
    if (pauses_only ? paused : now != shown) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(step));
      if (!now.save(QString::fromStdString((out / name).string()))) {
        playthrough.Bar().Interrupt();
        std::fprintf(stderr, "quelvo-frames: cannot write %s\n", (out / name).c_str());
        return false;
      }
      ++written;
    }
    shown = now;
    return true;
  });
  if (!read_through) return 2;
  const size_t per_sheet = kSheetColumns * kSheetRows;
  for (size_t first = 0, sheet = 1; first < std::max<size_t>(pauses.size(), 1); first += per_sheet, ++sheet) {
    const std::string name = "contact-sheet-" + std::to_string(sheet) + ".png";
    if (!ContactSheet(pauses, first).save(QString::fromStdString((out / name).string()))) {
      std::fprintf(stderr, "quelvo-frames: cannot write %s\n", (out / name).c_str());
      return 2;
    }
  }
  std::printf("%s: %lld steps, %lld frames, %zu pauses, %d error boxes\n", script.c_str(),
              static_cast<long long>(playthrough.Steps()), static_cast<long long>(written), pauses.size(),
              playthrough.ErrorBoxes());
  return playthrough.ErrorBoxes() > 0 ? 1 : 0;
}
