// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lesson/StageOperations.h"
#include "pictures/PictureCatalogue.h"

namespace quelvo {

// A lesson may bring its own pictures for its slots: ImN.png or ImN.bmp (N from 1 to 22) in the folder of
// its script. Each replaces slot N's built-in picture for that lesson; the slot keeps its size, rank and
// see-through rule.

// The largest picture file read: a 4096 x 4096 24-bit BMP and then some.
inline constexpr std::uintmax_t kMaxPictureFileBytes = std::uintmax_t{64} << 20;

// The folder a script's pictures are looked for in: the script's own folder.
std::filesystem::path LessonFolder(const std::filesystem::path& script);

// The file slot `slot` takes from `folder`, if one is there: ImN.png, else ImN.bmp.
std::optional<std::filesystem::path> LessonPictureFile(const std::filesystem::path& folder, int slot);

// Reads one picture file, PNG or BMP (ReadLessonBmp) by its name's ending, with the strict checks of the
// built-in pictures and at most kMaxPictureSide pixels a side, and keeps what `keep` keeps of it. Every
// failure is a PictureError "NAME: why", NAME the file's name as given.
Picture ReadLessonPicture(const std::filesystem::path& file, PictureKeep keep = {});

// Which version of which file a picture was read from, as the file system tells it: a file written again,
// replaced or touched gets another stamp.
struct FileStamp {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0, modified_ns = 0, changed_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

struct LessonPictures {
  std::array<std::optional<Picture>, kSlotCount> by_slot;      // by slot number from 1: by_slot[N - 1]
  std::array<std::optional<FileStamp>, kSlotCount> read_from;  // the file each picture came from
  std::vector<std::string> failures;                           // "NAME: why", one for each file not read
};

// Every picture the lesson of `script` brings, each cut to `keep[N - 1]` (a slot shows only its top-left
// corner). A file that cannot be read is left out, with its failure. A picture of `earlier` whose file still
// has the same stamp is taken from there instead of being read again.
LessonPictures ReadLessonPictures(const std::filesystem::path& script,
                                  const std::array<PictureKeep, kSlotCount>& keep = {},
                                  const LessonPictures* earlier = nullptr);

}  // namespace quelvo
