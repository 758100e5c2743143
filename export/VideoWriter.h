// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/LessonRecording.h"

namespace quelvo {

struct VideoOptions {
  int interval_ms = 500;       // each step's frame, as the speed control's pace
  std::optional<int> hold_ms;  // each halt's frame; by default long enough to read what the panel gained
  int scale = 1;               // each window pixel as scale x scale pixels
  bool lossless = false;  // every frame's pixels exact (for checking; large, and not every player plays it)
};

// Reading a halt's new panel text: this long for each of its characters, and never less than the minimum.
inline constexpr int kReadingMsPerCharacter = 60;
inline constexpr int kMinimumHoldMs = 3000;

// When each frame shows: the window before the first step, then one frame a step, a halt's for its hold.
struct VideoTimeline {
  struct Chapter {
    int64_t start_ms = 0, end_ms = 0;
    QString title;
  };
  std::vector<int64_t> start_ms;  // by frame: 0 for the window before the first step, then step by step
  std::vector<int64_t> duration_ms;
  std::vector<Chapter> chapters;  // the start, then one at each halt from the moment it shows
  int64_t total_ms = 0;
};

VideoTimeline PlanVideo(const LessonRecording& recording, const VideoOptions& options);

// The container and encoder for `out` by its ending: ".webm" (VP9) or ".mp4" (H.264); empty when neither, or
// when the FFmpeg libraries at hand lack the encoder (the reason is then in `why`).
struct VideoFormat {
  std::string container;  // libavformat's name
  std::string encoder;    // libavcodec's name
};
std::optional<VideoFormat> VideoFormatFor(const std::filesystem::path& out, bool lossless, std::string& why);

// Encodes the recording to `out` (written beside it and renamed over it once complete). `progress` is told
// of each frame encoded. Returns why it failed, or "" on success.
std::string WriteVideo(const LessonRecording& recording, const VideoTimeline& timeline,
                       const VideoOptions& options, const VideoFormat& format,
                       const std::filesystem::path& out,
                       const std::function<void(size_t frame)>& progress = {});

}  // namespace quelvo
