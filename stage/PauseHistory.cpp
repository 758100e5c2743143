// SPDX-License-Identifier: GPL-3.0-or-later
#include "stage/PauseHistory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace quelvo {
namespace {

// Fast over slow: the tiles are mostly one colour, and a halt must not keep the lesson waiting.
constexpr int kCompressionLevel = 1;

// An image cut into square tiles, row by row; the last column and row may be narrower.
class TileGrid {
 public:
  // Sizes round up, so a width of 100 gives (100 + 31) / 32 = 4 columns, the last one 4 pixels
  // wide. Row offsets are whole bytes, so the format must use whole bytes per pixel.
  TileGrid(QSize size, QImage::Format format)
      : size_(size),
        bytes_per_pixel_(QImage::toPixelFormat(format).bitsPerPixel() / 8),
        columns_((size.width() + PauseHistory::kTileSize - 1) / PauseHistory::kTileSize),
        rows_((size.height() + PauseHistory::kTileSize - 1) / PauseHistory::kTileSize) {}

  uint32_t Count() const { return static_cast<uint32_t>(columns_) * static_cast<uint32_t>(rows_); }
  size_t BytesPerPixel() const { return static_cast<size_t>(bytes_per_pixel_); }

  // Whether every pixel of tile `index` in `image` has the same bytes: each row repeats its first pixel
  // when it equals itself shifted by one pixel, and every row equals the first.
  bool OneValue(const QImage& image, uint32_t index) const {
    bool same = true;
    const uchar* first = nullptr;
    const size_t pixel = BytesPerPixel();
    ForEachRow(index, [&](int y, size_t from, size_t count) {
      if (!same) return;
      const uchar* row = image.constScanLine(y) + from;
      if (first == nullptr) {
        first = row;
        same = std::memcmp(row + pixel, row, count - pixel) == 0;
      } else {
        same = std::memcmp(row, first, count) == 0;
      }
    });
    return same;
  }

  // Calls `row(y, first byte in the image row, byte count)` for every row of tile `index`.
  template <typename RowFn>
  void ForEachRow(uint32_t index, RowFn row) const {
    // With 4 columns, tile 6 is column 2 of row 1: left 64, top 32.
    const int left = static_cast<int>(index % static_cast<uint32_t>(columns_)) * PauseHistory::kTileSize;
    const int top = static_cast<int>(index / static_cast<uint32_t>(columns_)) * PauseHistory::kTileSize;
    const int right = std::min(left + PauseHistory::kTileSize, size_.width());
    const int bottom = std::min(top + PauseHistory::kTileSize, size_.height());
    for (int y = top; y < bottom; ++y) {
      row(y, static_cast<size_t>(left * bytes_per_pixel_),
          static_cast<size_t>((right - left) * bytes_per_pixel_));
    }
  }

  // Walks the same rows as packing and unpacking do, clipped edge tiles included, so the three
  // agree on the length to the byte.
  size_t BytesIn(const std::vector<uint32_t>& tiles) const {
    size_t bytes = 0;
    for (uint32_t tile : tiles) ForEachRow(tile, [&bytes](int, size_t, size_t count) { bytes += count; });
    return bytes;
  }

 private:
  QSize size_;
  int bytes_per_pixel_;
  int columns_;
  int rows_;
};

}  // namespace

// The length in front is checked before unpacking, so a damaged one is refused before it can set
// the size of a buffer. A head of 00 00 10 00 announces 4096 bytes, one full tile at 4 bytes per
// pixel.
QByteArray UnpackTiles(const QByteArray& packed, size_t expected) {
  // qCompress puts the unpacked length in front, big-endian.
  if (packed.size() < 4) throw DamagedHistoryError();
  const auto* head = reinterpret_cast<const uchar*>(packed.constData());
  const size_t length = (size_t{head[0]} << 24) | (size_t{head[1]} << 16) | (size_t{head[2]} << 8) | head[3];
  if (length != expected) throw DamagedHistoryError();
  QByteArray bytes = qUncompress(packed);
  // The head can be right while the data after it is damaged; qUncompress then returns an empty
  // array, which ends here too.
  if (static_cast<size_t>(bytes.size()) != expected) throw DamagedHistoryError();
  return bytes;
}

namespace {

// A run's header word has its top bit set: (header & kCountMask) copies of the word after it follow. A
// header without it: that many words follow as they are.
constexpr uint32_t kRunBit = 0x8000'0000u;
constexpr uint32_t kCountMask = kRunBit - 1;
// A run of fewer words takes no less room than the words themselves.
constexpr size_t kShortestRun = 3;

uint32_t WordAt(const char* bytes, size_t index) {
  uint32_t word;
  std::memcpy(&word, bytes + index * sizeof word, sizeof word);
  return word;
}

}  // namespace

QByteArray RunsOf(const QByteArray& words) {
  const size_t count = static_cast<size_t>(words.size()) / sizeof(uint32_t);
  const char* in = words.constData();
  std::vector<uint32_t> out;
  out.reserve(count / 8 + 8);
  const auto put_as_they_are = [&out, in](size_t from, size_t to) {
    for (size_t start = from; start < to;) {
      const size_t n = std::min<size_t>(to - start, kCountMask);
      out.push_back(static_cast<uint32_t>(n));
      const size_t at = out.size();
      out.resize(at + n);
      std::memcpy(out.data() + at, in + start * sizeof(uint32_t), n * sizeof(uint32_t));
      start += n;
    }
  };
  size_t pending = 0;  // the first word not yet put out
  for (size_t i = 0; i < count;) {
    const uint32_t word = WordAt(in, i);
    size_t end = i + 1;
    while (end < count && end - i < kCountMask && WordAt(in, end) == word) ++end;
    if (end - i >= kShortestRun) {
      put_as_they_are(pending, i);
      out.push_back(kRunBit | static_cast<uint32_t>(end - i));
      out.push_back(word);
      pending = end;
    }
    i = end;
  }
  put_as_they_are(pending, count);
  return QByteArray(reinterpret_cast<const char*>(out.data()),
                    static_cast<qsizetype>(out.size() * sizeof(uint32_t)));
}

QByteArray Words(const QByteArray& runs, size_t expected) {
  if (runs.size() % 4 != 0 || expected % 4 != 0) throw DamagedHistoryError();
  const size_t in_count = static_cast<size_t>(runs.size()) / sizeof(uint32_t);
  const size_t out_count = expected / sizeof(uint32_t);
  QByteArray words(static_cast<qsizetype>(expected), Qt::Uninitialized);
  char* out = words.data();
  const char* in = runs.constData();
  size_t written = 0;
  for (size_t i = 0; i < in_count;) {
    const uint32_t header = WordAt(in, i++);
    const size_t n = header & kCountMask;
    if (n > out_count - written) throw DamagedHistoryError();
    if (header & kRunBit) {
      if (i == in_count) throw DamagedHistoryError();
      const uint32_t word = WordAt(in, i++);
      for (size_t k = 0; k < n; ++k) std::memcpy(out + (written + k) * sizeof word, &word, sizeof word);
    } else {
      if (n > in_count - i) throw DamagedHistoryError();
      std::memcpy(out + written * sizeof(uint32_t), in + i * sizeof(uint32_t), n * sizeof(uint32_t));
      i += n;
    }
    written += n;
  }
  if (written != out_count) throw DamagedHistoryError();
  return words;
}

PauseHistory::SurfaceChange PauseHistory::Difference(const std::optional<QImage>& older,
                                                     const std::optional<QImage>& newer) {
  SurfaceChange change;
  if (!older) {
    change.absent = true;
    return change;
  }
  change.size = older->size();
  change.format = older->format();
  change.whole = !newer || newer->size() != older->size() || newer->format() != older->format() ||
                 newer->bytesPerLine() != older->bytesPerLine();
  // Shared pixels: the stage has not drawn since.
  if (!change.whole && newer->constBits() == older->constBits()) return change;

  const TileGrid grid(change.size, change.format);
  const size_t pixel = grid.BytesPerPixel();
  for (uint32_t tile = 0; tile < grid.Count(); ++tile) {
    if (change.whole) {
      // Most of a lesson's surface is background: such a tile costs one pixel's bytes.
      if (grid.OneValue(*older, tile)) {
        change.filled.push_back(tile);
        bool taken = false;
        grid.ForEachRow(tile, [&](int y, size_t from, size_t) {
          if (taken) return;
          const uchar* value = older->constScanLine(y) + from;
          change.fill_pixels.insert(change.fill_pixels.end(), value, value + pixel);
          taken = true;
        });
      } else {
        change.tiles.push_back(tile);
      }
      continue;
    }
    bool differs = false;
    grid.ForEachRow(tile, [&](int y, size_t from, size_t count) {
      differs =
          differs || std::memcmp(older->constScanLine(y) + from, newer->constScanLine(y) + from, count) != 0;
    });
    if (differs) change.tiles.push_back(tile);
  }
  change.filled.shrink_to_fit();
  change.fill_pixels.shrink_to_fit();
  if (change.tiles.empty()) return change;

  QByteArray bytes(static_cast<qsizetype>(grid.BytesIn(change.tiles)), Qt::Uninitialized);
  auto* out = reinterpret_cast<uchar*>(bytes.data());
  for (uint32_t tile : change.tiles) {
    grid.ForEachRow(tile, [&](int y, size_t from, size_t count) {
      const uchar* mine = older->constScanLine(y) + from;
      if (change.whole) {
        std::memcpy(out, mine, count);
      } else {
        const uchar* theirs = newer->constScanLine(y) + from;
        for (size_t i = 0; i < count; ++i) out[i] = mine[i] ^ theirs[i];
      }
      out += count;
    });
  }
  change.as_runs = bytes.size() % 4 == 0;
  if (change.as_runs) {
    bytes = RunsOf(bytes);
    change.runs_bytes = static_cast<size_t>(bytes.size());
  }
  change.packed = qCompress(bytes, kCompressionLevel);
  if (change.packed.isEmpty()) throw std::bad_alloc();
  // qCompress leaves room for the worst case; only what it wrote is kept.
  change.packed.squeeze();
  change.tiles.shrink_to_fit();
  return change;
}

std::optional<QImage> PauseHistory::Apply(const SurfaceChange& change, std::optional<QImage> newer) {
  if (change.absent) return std::nullopt;
  QImage image;
  if (change.whole) {
    image = QImage(change.size, change.format);
  } else {
    image = std::move(*newer);
    image.detach();  // a copy only when the pixels are shared
  }
  if (image.isNull()) throw std::bad_alloc();
  const TileGrid grid(change.size, change.format);
  const size_t pixel = grid.BytesPerPixel();
  // Bytes past a row's last pixel belong to no tile.
  if (change.whole && static_cast<size_t>(image.bytesPerLine()) != pixel * static_cast<size_t>(image.width()))
    image.fill(0);

  for (size_t i = 0; i < change.filled.size(); ++i) {
    const uchar* value = change.fill_pixels.data() + i * pixel;
    const uchar* first = nullptr;
    grid.ForEachRow(change.filled[i], [&](int y, size_t from, size_t count) {
      uchar* row = image.scanLine(y) + from;
      if (first == nullptr) {
        // One pixel, then twice as much at each copy.
        std::memcpy(row, value, pixel);
        for (size_t done = pixel; done < count; done *= 2)
          std::memcpy(row + done, row, std::min(done, count - done));
        first = row;
      } else {
        std::memcpy(row, first, count);
      }
    });
  }
  if (change.tiles.empty()) return image;

  const size_t tile_bytes = grid.BytesIn(change.tiles);
  const QByteArray bytes = change.as_runs ? Words(UnpackTiles(change.packed, change.runs_bytes), tile_bytes)
                                          : UnpackTiles(change.packed, tile_bytes);
  const auto* in = reinterpret_cast<const uchar*>(bytes.constData());
  for (uint32_t tile : change.tiles) {
    grid.ForEachRow(tile, [&](int y, size_t from, size_t count) {
      uchar* pixels = image.scanLine(y) + from;
      if (change.whole) {
        std::memcpy(pixels, in, count);
      } else {
        for (size_t i = 0; i < count; ++i) pixels[i] ^= in[i];
      }
      in += count;
    });
  }
  return image;
}

size_t PauseHistory::BytesOf(const SurfaceChange& change) {
  return (change.tiles.capacity() + change.filled.capacity()) * sizeof(uint32_t) +
         change.fill_pixels.capacity() + static_cast<size_t>(change.packed.capacity());
}

void PauseHistory::Push(LessonSnapshot snapshot) {
  std::optional<QImage> surface = std::move(snapshot.stage.backing);
  snapshot.stage.backing.reset();
  const bool same_text = !halts_.empty() && *halts_.back().panel_text == snapshot.stage.panel_text;
  std::shared_ptr<const std::string> text =
      same_text ? halts_.back().panel_text
                : std::make_shared<const std::string>(std::move(snapshot.stage.panel_text));
  snapshot.stage.panel_text.clear();

  // The halt that was the newest keeps how it differs from this one; the first halt keeps its whole
  // surface, built on nothing, so it stays when the halts after it are let go.
  std::optional<SurfaceChange> change;
  bool same_surface = false;
  if (halts_.size() >= 2) {
    change = Difference(Apply(newest_, std::nullopt), surface);
    same_surface = !change->absent && !change->whole && change->tiles.empty();
  }
  // A surface the stage has not changed since is already packed.
  SurfaceChange newest = same_surface ? SurfaceChange() : Difference(surface, std::nullopt);

  Halt halt{.rest = std::move(snapshot), .panel_text = std::move(text), .change = {}, .bytes = 0};
  halt.bytes =
      sizeof(Halt) + halt.rest.script.line_buffer.capacity() + (same_text ? 0 : halt.panel_text->size());
  halts_.push_back(std::move(halt));

  // Nothing below can fail.
  Forget();
  bytes_ += halts_.back().bytes;
  bytes_ -= BytesOf(newest_);
  if (halts_.size() >= 2) {
    Halt& before = halts_[halts_.size() - 2];
    before.change = halts_.size() == 2 ? std::move(newest_) : std::move(*change);
    before.bytes += BytesOf(before.change);
    bytes_ += BytesOf(before.change);
  }
  if (!same_surface) newest_ = std::move(newest);
  bytes_ += BytesOf(newest_);
  while (halts_.size() > 2 && bytes_ > budget_) DropSecondOldest();
}

void PauseHistory::KnowPrevious() const {
  if (previous_known_) return;
  const SurfaceChange& change = halts_[halts_.size() - 2].change;
  const bool on_its_own = change.absent || change.whole;
  std::optional<QImage> surface = Apply(change, on_its_own ? std::nullopt : Apply(newest_, std::nullopt));
  std::optional<SurfaceChange> whole;
  // A halt whose surface the next one did not change is packed as that one is.
  if (!on_its_own) whole = change.tiles.empty() ? newest_ : Difference(surface, std::nullopt);
  previous_surface_ = std::move(surface);
  previous_whole_ = std::move(whole);
  previous_known_ = true;
}

std::optional<LessonSnapshot> PauseHistory::Previous() const {
  if (halts_.size() < 2) return std::nullopt;
  KnowPrevious();
  const Halt& previous = halts_[halts_.size() - 2];
  LessonSnapshot snapshot = previous.rest;
  snapshot.stage.backing = previous_surface_;
  snapshot.stage.panel_text = *previous.panel_text;
  return snapshot;
}

void PauseHistory::DropNewest() {
  if (halts_.size() < 2) {
    Clear();
    return;
  }
  KnowPrevious();
  Halt& before = halts_[halts_.size() - 2];
  const size_t change_bytes = BytesOf(before.change);
  bytes_ -= halts_.back().bytes + change_bytes + BytesOf(newest_);
  before.bytes -= change_bytes;
  // A change that is whole already is the surface packed whole.
  newest_ = previous_whole_ ? std::move(*previous_whole_) : std::move(before.change);
  before.change = SurfaceChange();
  halts_.pop_back();
  Forget();
  bytes_ += BytesOf(newest_);
}

// Needs at least three halts. Only this one can go without breaking a chain: the first is kept
// whole, while every later halt but the newest is rebuilt from the one after it.
void PauseHistory::DropSecondOldest() {
  Halt& dropped = halts_[1];
  // A text it counted and shares with the halt after it now counts there.
  if (dropped.panel_text != halts_[0].panel_text && halts_[2].panel_text == dropped.panel_text) {
    // If halts 1 and 2 share a text of 300 bytes, those 300 move to halt 2, and the total falls
    // only by what is really freed.
    dropped.bytes -= dropped.panel_text->size();
    halts_[2].bytes += dropped.panel_text->size();
  }
  bytes_ -= dropped.bytes;
  halts_.erase(halts_.begin() + 1);
  // With three halts, the dropped one was the very halt Previous() returns, so a surface kept for
  // it would be the wrong one.
  Forget();
}

size_t PauseHistory::Bytes() const {
  size_t bytes = bytes_;
  if (previous_known_) {
    // The image counts once nobody else holds it: the stage keeps its own after going back.
    if (previous_surface_ && previous_surface_->isDetached())
      bytes += static_cast<size_t>(previous_surface_->sizeInBytes());
    if (previous_whole_) bytes += BytesOf(*previous_whole_);
  }
  return bytes;
}

void PauseHistory::Forget() {
  previous_known_ = false;
  previous_surface_.reset();
  previous_whole_.reset();
}

void PauseHistory::Clear() {
  Forget();
  halts_.clear();
  newest_ = SurfaceChange();
  bytes_ = 0;
}

}  // namespace quelvo
