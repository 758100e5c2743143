// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "check/LessonChecker.h"

namespace quelvo {

// A finding about one of the lesson's own pictures, reported against the picture's file.
struct PictureFinding {
  std::string file;
  Finding finding;  // line 0
};

// The pictures beside `script` as the player reads them, in file name order: files that cannot be read
// (errors); pictures larger than their slot, whose cut part never shows; pictures whose bottom-left pixel is
// not white, so that their white is not see-through; and files the player passes over: a BMP beside a PNG
// for the same slot, and names that are almost ImN.png (warnings).
std::vector<PictureFinding> CheckLessonPictures(const std::filesystem::path& script);

// "FILE: error|warning: ..." lines.
std::string FormatPictureFindings(const std::vector<PictureFinding>& findings);

}  // namespace quelvo
