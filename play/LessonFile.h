// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quelvo {

// A lesson script read whole, for the authors' tools. The player reads lines as it goes and reports its own
// errors; a tool looks at the file first, so that a folder or an unreadable file gets a clear message
// instead of a stream exception.
struct LessonFile {
  enum class Outcome {
    Read,        // `bytes` holds the whole file
    NotOpened,   // no such file, or no way to open it: the player's own open reports why
    Unreadable,  // a folder, or a read that failed: `problem` says which
  };
  Outcome outcome = Outcome::NotOpened;
  std::string bytes;
  std::string problem;  // for Unreadable: "is a folder, not a lesson script", "cannot be read: ..."

  // Its lines, the last one counted whether or not it ends in a line break: a progress bar's whole.
  int64_t Lines() const;
};

LessonFile ReadLessonFile(const std::filesystem::path& path);

}  // namespace quelvo
