// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lesson/Errors.h"
#include "lesson/ScriptReader.h"
#include "stage/StageState.h"

namespace quelvo {

// Kept halts are only ever damaged by a fault of the program; going back then says so in the error box
// instead of passing for a shortage of memory.
class DamagedHistoryError : public LessonError {
 public:
  DamagedHistoryError()
      : LessonError("The halt before this one cannot be shown: what was kept of it is damaged") {}
};

// The `expected` bytes that qCompress packed into `packed`: a DamagedHistoryError when they do not unpack
// to exactly that many.
QByteArray UnpackTiles(const QByteArray& packed, size_t expected);

// Tile bytes (a whole number of 32-bit words) as runs of one repeated word and stretches of words as they
// are: the tiles are mostly one colour, and two halts' XOR mostly zero, so this shrinks what the slower
// compression after it has to go through. RunsOf(Words(...)) gives the bytes back; Words() raises a
// DamagedHistoryError when the runs do not make exactly `expected` bytes.
QByteArray RunsOf(const QByteArray& words);
QByteArray Words(const QByteArray& runs, size_t expected);

// What the player window showed at one halt of the lesson, and where its script stood then.
struct LessonSnapshot {
  StageState stage;
  ScriptReader::Place script;
  bool next_button_enabled = true;
};

// The halts of a lesson, oldest first, for going back one halt at a time. No surface is kept as an image:
// the newest and the first are kept whole, each tile of one colour as that colour and the other tiles
// compressed; each halt between keeps only the square tiles in which its surface differs from the next
// newer one's, compressed, so a halt that changed little costs little and one that changed nothing costs no
// pixels at all. A panel text equal to the next newer one's is kept once. Past the budget the oldest halts
// but the first are let go: the first and the newest always stay, so going back always reaches the
// lesson's first halt.
class PauseHistory {
 public:
  static constexpr size_t kDefaultBudget = size_t{16} << 20;
  static constexpr int kTileSize = 32;

  explicit PauseHistory(size_t budget = kDefaultBudget) : budget_(budget) {}

  // The lesson has halted with `snapshot` on screen. On failure (memory) the history is left as it was.
  void Push(LessonSnapshot snapshot);
  // The halt before the newest, whole; none when there are fewer than two. Changes nothing that can be seen.
  std::optional<LessonSnapshot> Previous() const;
  // Lets the newest halt go, so that the one before it is the newest. Right after Previous() it cannot
  // fail; otherwise on failure the history is left as it was.
  void DropNewest();
  void Clear();

  size_t Size() const { return halts_.size(); }
  // The memory held: the packed surfaces, texts, and the records themselves. The only image it may hold is
  // the one the last Previous() gave, until the history next changes; it counts while nothing else holds it.
  size_t Bytes() const;

 private:
  // How a surface differs from the next newer one: absent, or the tiles (by index, row by row) whose bytes
  // differ, XORed with the newer surface's and compressed. `whole` when there is no newer surface of the
  // same shape to build on: every tile is then kept as it is, a tile of one pixel value as that value.
  // `packed` holds the other tiles' bytes as runs (RunsOf, `runs_bytes` long) when they are a whole number of
  // words, as they are otherwise.
  struct SurfaceChange {
    bool absent = false;
    bool whole = false;
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
    std::vector<uint32_t> tiles;
    bool as_runs = false;
    size_t runs_bytes = 0;
    QByteArray packed;
    std::vector<uint32_t> filled;    // whole only: the tiles of one pixel value
    std::vector<uchar> fill_pixels;  // their values, a pixel's bytes each
  };
  struct Halt {
    LessonSnapshot rest;  // its backing image and panel text left empty
    std::shared_ptr<const std::string> panel_text;
    SurfaceChange change;  // against the next newer halt; the newest's own surface is in newest_ instead
    size_t bytes = 0;      // what this halt holds, its text counted by the oldest halt that shares it
  };

  static SurfaceChange Difference(const std::optional<QImage>& older, const std::optional<QImage>& newer);
  // `newer` is written on when it is the only holder of its pixels, else copied.
  static std::optional<QImage> Apply(const SurfaceChange& change, std::optional<QImage> newer);
  static size_t BytesOf(const SurfaceChange& change);
  // Works out the halt before the newest: its surface, and what it keeps once it is the newest.
  void KnowPrevious() const;
  void DropSecondOldest();
  void Forget();  // what the last Previous() worked out

  size_t budget_;
  std::deque<Halt> halts_;
  SurfaceChange newest_;  // the newest halt's surface, whole
  size_t bytes_ = 0;
  // What the last Previous() worked out, kept until the history changes: the surface, and when the halt's
  // own change is not whole, that surface packed whole.
  mutable bool previous_known_ = false;
  mutable std::optional<QImage> previous_surface_;
  mutable std::optional<SurfaceChange> previous_whole_;
};

}  // namespace quelvo
