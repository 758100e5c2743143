// quelvo-frames: plays a lesson in the real player window, off screen, and writes what it shows.
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lesson/Errors.h"
#include "player/Form2.h"
#include "stage/Conversions.h"
#include "stage/Fonts.h"
#include "tools/support/LessonFile.h"
#include "tools/support/Offscreen.h"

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
// With the width above, the fixed size every pause is scaled to, which lets ContactSheet place its
// cells by plain arithmetic.
constexpr int kThumbnailHeight = 300;
constexpr int kSheetColumns = 3;
constexpr int kSheetRows = 4;

// Turns Windows-1251 bytes into UTF-8 for messages on the terminal.
std::string Utf8(const std::string& bytes) { return quelvo::Cp1251ToQString(bytes).toStdString(); }

// A progress bar on the terminal, redrawn a few times a second; nothing when the output is not a terminal.
class Progress {
 public:
  // The total is at least 1 because Update divides by it. Whether standard error is a terminal is
  // asked once, and if it is not, the other methods print nothing.
  explicit Progress(int64_t total) : total_(total > 0 ? total : 1), shown_(::isatty(STDERR_FILENO) != 0) {}
  ~Progress() {
    if (shown_ && drawn_) std::fputs("\n", stderr);
  }
  void Update(int64_t done, int64_t step) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // Redraws less than 100 ms apart are dropped, except for the first one and for any at or past
    // the total, so that a full bar is not lost.
    if (drawn_ && now - last_ < std::chrono::milliseconds(100) && done < total_) return;
    last_ = now;
    drawn_ = true;
    constexpr int kWidth = 40;
    // Capped, as the count may pass the total. With 50 of 200 done, 50 * 40 / 200 fills 10 places
    // and the figure shown is 25%.
    const int filled = static_cast<int>(std::min<int64_t>(kWidth, done * kWidth / total_));
    std::fprintf(stderr, "\r[%s%s] %3d%%  step %lld", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), '.').c_str(),
                 static_cast<int>(std::min<int64_t>(100, done * 100 / total_)), static_cast<long long>(step));
    std::fflush(stderr);
  }
  // Messages must not land in the middle of the bar.
  void Interrupt() {
    // Ends the bar's line and forgets that it was drawn. The next Update therefore draws at once,
    // and neither a second call nor the destructor adds another line break.
    if (shown_ && drawn_) std::fputs("\n", stderr);
    drawn_ = false;
  }

 private:
  int64_t total_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_;
};

struct Pause {
  int64_t step;
  QImage thumbnail;
};

// The pauses from `first`, as many as a sheet holds.
QImage ContactSheet(const std::vector<Pause>& all, size_t first) {
  // The slice is clipped to the list's end, so the last sheet may hold fewer than twelve. The
  // start must not lie beyond the end of the list.
  const std::vector<Pause> pauses(
      all.begin() + static_cast<std::ptrdiff_t>(first),
      all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), first + kSheetColumns * kSheetRows)));
  // Rounds up: 7 pauses give (7 + 2) / 3 = 3 rows.
  const int rows = static_cast<int>((pauses.size() + kSheetColumns - 1) / kSheetColumns);
  constexpr int kLabel = 16, kGap = 8;
  // Each cell is a label, a thumbnail and a gap, with one more gap at the far edge: 3 * 408 + 8 =
  // 1232 pixels wide, and 4 * 324 + 8 = 1304 high for four rows. At least one row is kept, so a
  // sheet without pauses is still a valid image.
  QImage sheet(kSheetColumns * (kThumbnailWidth + kGap) + kGap,
               std::max(1, rows) * (kThumbnailHeight + kLabel + kGap) + kGap, QImage::Format_RGB32);
  sheet.fill(QColor(96, 96, 96));
  QPainter painter(&sheet);
  painter.setPen(Qt::white);
  painter.setFont(quelvo::SurfaceFont());
  for (size_t i = 0; i < pauses.size(); ++i) {
    // Cells fill row by row: index 5 is column 2, row 1, which puts its corner at x = 824, y =
    // 332.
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
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--pauses") == 0) {
      pauses_only = true;
    } else {
      operands.emplace_back(argv[i]);
    }
  }
  if (operands.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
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
  // Only the scale of the progress bar. A file ending in LF counts one line more than it has text
  // for.
  const int64_t line_count = 1 + std::count(file.bytes.begin(), file.bytes.end(), '\n');

  quelvo::PrepareOffscreenTool();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quelvo"));

  int64_t step = 0;
  int errors = 0;
  Progress progress(line_count);
  // Declared ahead of the callback, which may run while the form is still being built and then
  // finds this pointer null. The form also comes after the application object and the locals the
  // callback captures by reference, so it is destroyed before them.
  std::unique_ptr<quelvo::TForm2> form;
  quelvo::Form2Links links;
  links.script = script;
  links.error_box = [&](const std::string& message) {
    ++errors;
    progress.Interrupt();
    const long long line = form ? static_cast<long long>(form->Script().LinesRead()) : 0;
    if (step == 0) {
      std::fprintf(stderr, "%s: error box at the start: %s\n", script.c_str(),
                   Utf8(quelvo::ErrorBoxText(message)).c_str());
    } else {
      std::fprintf(stderr, "%s:%lld: step %lld: error box: %s\n", script.c_str(), line,
                   static_cast<long long>(step), Utf8(quelvo::ErrorBoxText(message)).c_str());
    }
  };
  form = std::make_unique<quelvo::TForm2>(std::move(links));
  form->resize(quelvo::kPlayerClientSize);
  if (!form->Script().IsOpen()) return 2;

  std::vector<Pause> pauses;
  // The window before the first step, so that a step which leaves it unchanged writes no frame.
  QImage shown = form->grab().toImage();
  int64_t written = 0;
  const auto write = [&](const QImage& image) {
    // Room for the longest name: 6 characters, up to 19 digits, 4 for the ending and a NUL make
    // 30.
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(step));
    if (!image.save(QString::fromStdString((out / name).string()))) {
      progress.Interrupt();
      std::fprintf(stderr, "quelvo-frames: cannot write %s\n", (out / name).c_str());
      std::exit(2);
    }
    ++written;
  };

  // Sets the lesson going; the same call resumes it after a pause. The loop then calls the timer's
  // handler itself, so no real time is waited between steps.
  form->SpeedButton2Click();
  for (;;) {
    // Raised before the step runs, because the error callback prints this number. If the lesson
    // turns out to have ended, the count is taken back.
    ++step;
    const int64_t lines_before = form->Script().LinesRead();
    form->Timer1Timer();
    if (form->LessonEnded()) {
      --step;
      break;
    }
    // A step that read nothing and is not at the end failed to read the file: every later one would too.
    if (form->Script().LinesRead() == lines_before && !form->Script().PastEnd()) {
      progress.Interrupt();
      std::fprintf(stderr, "%s: error: the file could not be read on from line %lld; stopped\n",
                   script.c_str(), static_cast<long long>(lines_before + 1));
      return 2;
    }
    // A timer found switched off after a step is what marks a pause here.
    const bool paused = !form->Timer1().Enabled();
    const QImage now = form->grab().toImage();
    if (paused) {
      pauses.push_back({step, now.scaled(kThumbnailWidth, kThumbnailHeight, Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation)});
    }
    // With --pauses only the pause counts, even if the window did not change. Otherwise only a
    // change counts, so a pause may get a thumbnail and no frame of its own.
    if (pauses_only ? paused : now != shown) write(now);
    shown = now;
    progress.Update(form->Script().LinesRead(), step);
    // Tested after the frame is handled, so the last step's picture is kept too.
    if (form->Script().PastEnd() || !form->Script().IsOpen()) break;
    // A student presses the next button (Enter, after "Stop") to go on.
    if (paused) form->SpeedButton2Click();
  }
  progress.Interrupt();
  const size_t per_sheet = kSheetColumns * kSheetRows;
  // Runs at least once, so a lesson without pauses still gets one blank sheet. With 13 pauses it
  // starts at 0 and 12 and makes two.
  for (size_t first = 0, sheet = 1; first < std::max<size_t>(pauses.size(), 1); first += per_sheet, ++sheet) {
    const std::string name = "contact-sheet-" + std::to_string(sheet) + ".png";
    if (!ContactSheet(pauses, first).save(QString::fromStdString((out / name).string()))) {
      std::fprintf(stderr, "quelvo-frames: cannot write %s\n", (out / name).c_str());
      return 2;
    }
  }
  std::printf("%s: %lld steps, %lld frames, %zu pauses, %d error boxes\n", script.c_str(),
              static_cast<long long>(step), static_cast<long long>(written), pauses.size(), errors);
  return errors > 0 ? 1 : 0;
}
