// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quelvo {

class TForm2;

// Follows a lesson's files as its author saves them: the script and the lesson's own pictures beside it.
// Saved() comes once a save has settled, and only when what the files hold has changed (an editor's swap
// file in the same folder is no save). Editors that write a new file and rename it over the old one end
// the old file's watch; the folder's watch sees the new one come, and it is watched again. Where the
// system has no file watches left to give (each user has a fixed number), the toolkit quietly falls back
// to looking once a second; the files' sizes and times are therefore also looked at every kLookMs.
class LessonWatch : public QObject {
  Q_OBJECT

 public:
  explicit LessonWatch(std::filesystem::path script, QObject* parent = nullptr);

  // How long the files must stay quiet before a change counts: an editor writes a file in pieces.
  static constexpr int kSettleMs = 40;
  static constexpr int kLookMs = 200;

 signals:
  void Saved();

 private:
  void Noticed();  // from the file watch
  void Changed();
  void Settled();
  void WatchScript();
  void Look();
  // The script's and each picture file's identity, size and time of change: cheap to take, and different
  // after any save.
  std::string Stamps() const;
  // Everything a save can change that the player reads: the script's bytes and the pictures' stamps.
  std::string Contents() const;

  std::filesystem::path script_;
  QFileSystemWatcher watcher_;
  QTimer settle_;
  QTimer look_;
  std::string stamps_;
  std::string contents_;
};

// The author's preview: the player window, in an ordinary window of its size, played at once to the
// lesson's first halt and, whenever the lesson is saved, played again from its start up to the halt the
// author is at (or its last one, if it now has fewer) and put in place of the window shown. The author's
// halt moves only when the author plays (Enter, Backspace, restart): a reload that reaches fewer halts,
// as a half-written file does, leaves it where it was, and the next reload goes back there. No error box
// opens: the checker's findings for the file go to `report` at each of these, in its FILE:LINE: form, and
// so does each error the player meets while the author plays on.
class PreviewWindow : public QWidget {
  Q_OBJECT

 public:
  PreviewWindow(std::filesystem::path script, std::function<void()> show_about, std::FILE* report);
  ~PreviewWindow() override;

  TForm2& Player() { return *player_; }
  // Plays the lesson again from its start and shows it at the halt the author is at now. A script that
  // cannot be opened leaves the window as it is.
  void Reload();

 signals:
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::unique_ptr<TForm2> MakePlayer(bool keep_halts);
  // A fresh player, played to `halt` or, should the lesson now end before it, to its last halt; keeping
  // the halts it passes for Backspace, or (faster by far) not.
  std::unique_ptr<TForm2> PlayedTo(int halt, bool keep_halts);
  // Puts `player` in place of the one shown, which it returns, hidden, for the caller to let go once the
  // window has been painted.
  std::unique_ptr<TForm2> ShowPlayer(std::unique_ptr<TForm2> player);
  void ReportFindings();
  void ReportError(const std::string& message);
  void Print(const std::string& text);

  std::filesystem::path script_;
  std::string name_;  // the script as findings name it
  std::function<void()> show_about_;
  std::FILE* report_;
  std::unique_ptr<TForm2> player_;
  int author_halt_ = 1;
  int64_t moves_when_shown_ = 0;  // the shown player's HaltMoves() when it was put in place
  // While a fresh player is played to its halt: its errors and its "Autors" were met before, or the
  // checker reports them.
  bool replaying_ = false;
  LessonWatch watch_;
};

// Runs the preview of `script` with the about window beside it, until the preview window is closed.
int RunPreview(const std::filesystem::path& script);

}  // namespace quelvo
