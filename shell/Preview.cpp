// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Preview.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>

#include "lesson/Errors.h"
#include "player/Form2.h"
#include "player/HeadlessPlay.h"
#include "shell/Form3.h"
#include "lesson/Cp1251.h"
#include "pictures/LessonPictures.h"
#include "stage/StageAreas.h"
#include "check/LessonChecker.h"
#include "check/PictureCheck.h"
#include "play/LessonFile.h"

namespace quelvo {
namespace {

// Plays a lesson in a window and plays it again after each settled change to its script or
// pictures. File events and a timed look at the stamps both start one settling timer; when it runs
// out, the contents are compared and a difference emits Saved, which leads to Reload. Reload plays
// a fresh player out of sight, swaps it in if the script opened, then prints the checker's
// findings. RunPreview ties this to the about window and the event loop.
QString PathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

LessonWatch::LessonWatch(std::filesystem::path script, QObject* parent)
    : QObject(parent), script_(std::move(script)), stamps_(Stamps()), contents_(Contents()) {
  settle_.setSingleShot(true);
  // To the millisecond: a coarse timer may come 5% late, which the author waits for too.
  settle_.setTimerType(Qt::PreciseTimer);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, &LessonWatch::Settled);
  connect(&look_, &QTimer::timeout, this, &LessonWatch::Look);
  look_.start(kLookMs);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &LessonWatch::Noticed);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &LessonWatch::Noticed);
  watcher_.addPath(PathText(LessonFolder(script_)));
  WatchScript();
}

void LessonWatch::WatchScript() {
  // Watched afresh each time: after a rename over it, the path names a file the old watch never saw.
  watcher_.removePath(PathText(script_));
  // A name that cannot be followed (a link loop, a folder we may not search) is no file to watch; the
  // replay reports why.
  std::error_code unreachable;
  if (std::filesystem::exists(script_, unreachable)) watcher_.addPath(PathText(script_));
}

void LessonWatch::Noticed() {
  // What the watch has told is no news to the next look: else that look would start the settling over,
  // and the author would wait up to a settle delay more.
  stamps_ = Stamps();
  Changed();
}

void LessonWatch::Changed() {
  WatchScript();
  // Starting a running timer begins its wait again: events at 0, 30 and 50 ms settle once, at
  // about 90 ms.
  settle_.start();
}

void LessonWatch::Settled() {
  std::string now = Contents();
  if (now == contents_) return;
  contents_ = std::move(now);
  emit Saved();
}

// A save the watcher has already reported still differs from stamps_ here, so it calls Changed a
// second time; Settled then finds the contents equal and emits nothing more.
void LessonWatch::Look() {
  std::string now = Stamps();
  if (now == stamps_) return;
  stamps_ = std::move(now);
  Changed();
}

namespace {

// A file's identity, size and time of change, or nothing when it is not there.
std::string StampOf(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return {};
  // The inode tells a file renamed over the old one from it even when size and time agree. A
  // missing file gives an empty stamp, so coming and going both count as changes.
  return file.string() + ' ' + std::to_string(status.st_ino) + ' ' + std::to_string(status.st_size) + ' ' +
         std::to_string(status.st_mtim.tv_sec) + '.' + std::to_string(status.st_mtim.tv_nsec) + '\n';
}

std::string PictureStamps(const std::filesystem::path& script) {
  std::string stamps;
  const std::filesystem::path folder = LessonFolder(script);
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    if (const std::optional<std::filesystem::path> picture = LessonPictureFile(folder, slot)) {
      stamps += StampOf(*picture);
    }
  }
  return stamps;
}

}  // namespace

std::string LessonWatch::Stamps() const { return StampOf(script_) + PictureStamps(script_); }

std::string LessonWatch::Contents() const {
  const LessonFile file = ReadLessonFile(script_);
  // The script by its bytes: saving it unchanged plays nothing again.
  return std::to_string(static_cast<int>(file.outcome)) + '\n' + file.bytes + '\n' + PictureStamps(script_);
}

PreviewWindow::PreviewWindow(std::filesystem::path script, std::function<void()> show_about,
                             std::FILE* report)
    : script_(std::move(script)),
      name_(script_.string()),
      show_about_(std::move(show_about)),
      report_(report),
      watch_(script_) {
  setWindowTitle(QStringLiteral("Quelvo: %1").arg(PathText(script_.filename())));
  setFixedSize(kPlayerClientSize);
  connect(&watch_, &LessonWatch::Saved, this, &PreviewWindow::Reload);
  Reload();
}

PreviewWindow::~PreviewWindow() = default;

std::unique_ptr<TForm2> PreviewWindow::MakePlayer(bool keep_halts) {
  Form2Links links;
  links.keep_pause_history = keep_halts;
  // Only the pictures whose files changed are read again.
  if (player_) links.known_pictures = &player_->LessonOwnPictures();
  links.script = script_;
  links.error_box = [this](const std::string& message) {
    if (!replaying_) ReportError(message);
  };
  links.show_about = [this] {
    if (!replaying_ && show_about_) show_about_();
  };
  links.closed = [this] { close(); };
  return std::make_unique<TForm2>(std::move(links));
}

std::unique_ptr<TForm2> PreviewWindow::PlayedTo(int halt, bool keep_halts) {
  std::unique_ptr<TForm2> player = MakePlayer(keep_halts);
  const int reached = PlayToHalt(*player, halt);
  if (reached < halt && reached > 0 && player->LessonEnded()) {
    player = MakePlayer(keep_halts);
    PlayToHalt(*player, reached);
  }
  return player;
}

void PreviewWindow::Reload() {
  QElapsedTimer played;
  played.start();
  if (player_ && player_->HaltMoves() != moves_when_shown_) author_halt_ = std::max(1, player_->Halts());
  const int halt = author_halt_;
  // The author waits for the pixels: the lesson is played and shown first, without the halts for
  // Backspace (most of a replay's time goes into keeping them), and painted at once. The checker and a
  // second replay that keeps the halts come after, before any key of the author's is taken.
  replaying_ = true;
  std::unique_ptr<TForm2> player = PlayedTo(halt, false);
  replaying_ = false;
  const bool opened = player->Script().IsOpen();
  // Without a script to play, the lesson last played stays; at start-up the player shows its empty window.
  std::unique_ptr<TForm2> retired;
  if (opened || !player_) {
    retired = ShowPlayer(std::move(player));
    repaint();
  }
  const qint64 play_ms = played.elapsed();
  retired.reset();

  QElapsedTimer checked;
  checked.start();
  ReportFindings();
  const qint64 check_ms = checked.elapsed();
  if (opened) {
    replaying_ = true;
    std::unique_ptr<TForm2> keeping = PlayedTo(halt, true);
    replaying_ = false;
    // The same lesson to the same halt, unless the file changed again in between: then the next reload
    // follows, and until it there is no going back.
    if (keeping->Halts() == player_->Halts() && keeping->LessonEnded() == player_->LessonEnded()) {
      player_->TakeHistory(*keeping);
    }
    Print(name_ + ": played to " +
          (player_->LessonEnded() && player_->Halts() < halt ? "its end, halt " : "halt ") +
          std::to_string(player_->Halts()) + " in " + std::to_string(play_ms) + " ms, checked in " +
          std::to_string(check_ms) + " ms\n");
  }
}

std::unique_ptr<TForm2> PreviewWindow::ShowPlayer(std::unique_ptr<TForm2> player) {
  if (player_) player->TrackBar1()->setValue(player_->TrackBar1()->value());
  player->setParent(this, Qt::Widget);
  player->setGeometry(QRect(QPoint(0, 0), kPlayerClientSize));
  player->show();
  player->TrackBar1()->setFocus(Qt::OtherFocusReason);
  player.swap(player_);
  moves_when_shown_ = player_->HaltMoves();
  if (player) player->hide();
  return player;
}

void PreviewWindow::ReportFindings() {
  const CheckReport report = CheckLesson(script_);
  std::string text = FormatFindings(name_, report);
  if (report.played) text += FormatPictureFindings(CheckLessonPictures(script_));
  Print(text);
}

void PreviewWindow::ReportError(const std::string& message) {
  const int64_t line = player_ ? player_->Script().LinesRead() : 0;
  Print(name_ + ":" + std::to_string(line) +
        ": error: " + Cp1251ToUtf8(ErrorBoxText(message)) + "\n");
}

void PreviewWindow::Print(const std::string& text) {
  // Whole strings: a finding may quote a line with a NUL in it.
  std::fwrite(text.data(), 1, text.size(), report_);
  std::fflush(report_);
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  emit Closed();
}

int RunPreview(const std::filesystem::path& script) {
  // Declared before the preview so that it outlives it: the preview's callback refers to it. It is
  // still null while the preview's constructor plays the lesson.
  std::unique_ptr<TForm3> form3;
  PreviewWindow preview(
      script,
      [&form3] {
        if (form3) form3->Show();
      },
      stderr);
  form3 = std::make_unique<TForm3>();
  // Quits explicitly, since an about window still open would keep Qt from ending with its last
  // window.
  QObject::connect(&preview, &PreviewWindow::Closed, qApp, [] { QCoreApplication::quit(); });
  preview.show();
  return QApplication::exec();
}

}  // namespace quelvo
