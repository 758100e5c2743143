// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/PictureCheck.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>
#include <system_error>

#include "lesson/Errors.h"
#include "pictures/LessonPictures.h"
#include "stage/Stage.h"

namespace quelvo {
namespace {

using Severity = Finding::Severity;

// Checks the picture files in a lesson's folder and turns what it finds into warnings and errors
// against each file. It first asks which file the player takes for each slot, then goes through
// the folder in name order and keeps the names that resemble a slot picture. A file that is taken
// is read and measured against its slot; the others get a warning saying why they are passed over.
// The formatter then writes one line per finding.
std::string Lower(std::string text) {
  // tolower() is undefined for negative values other than EOF, so bytes above 127 must go in as
  // unsigned char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The slot a file name almost names (im03.PNG, Im23.jpg), or none for a name that is nothing like one.
std::optional<int> AlmostSlot(const std::string& name) {
  // Matching ignores case and leading zeros: "im03.PNG" gives 3. The caller compares the exact
  // file afterwards, so a near miss is still told apart from the right name.
  const std::string lower = Lower(name);
  if (lower.size() < 3 || lower.compare(0, 2, "im") != 0) return std::nullopt;
  size_t end = 2;
  while (end < lower.size() && std::isdigit(static_cast<unsigned char>(lower[end]))) ++end;
  // At least one digit is needed, and at most six keep std::stoi below within the range of int.
  if (end == 2 || end - 2 > 6) return std::nullopt;
  const std::string ending = lower.substr(end);
  if (ending != ".png" && ending != ".bmp" && ending != ".jpg" && ending != ".jpeg" && ending != ".gif") {
    return std::nullopt;
  }
  return std::stoi(lower.substr(2, end - 2));
}

std::string Size(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

// Both ends are included: ("column", 100, 119) gives "columns 100-119", and equal ends give
// "column 100".
std::string Span(const char* what, int first, int last) {
  return first == last ? std::string(what) + " " + std::to_string(first)
                       : std::string(what) + "s " + std::to_string(first) + "-" + std::to_string(last);
}

void CheckPicture(const Picture& picture, int slot, std::vector<Finding>& out) {
  // The bottom-left pixel sets the see-through colour for the whole picture, so both tests below
  // depend on it.
  const std::uint32_t see_through = PixelAt(picture, 0, picture.height - 1);
  const QSize slot_size = SlotTable()[static_cast<size_t>(slot - 1)].size;
  const int w = slot_size.width(), h = slot_size.height();
  if (picture.width > w || picture.height > h) {
    std::string cut;
    // Columns count from 0, so a slot w wide shows 0 to w - 1 and the cut starts at w.
    if (picture.width > w) cut = Span("column", w, picture.width - 1);
    if (picture.height > h) cut += (cut.empty() ? "" : " and ") + Span("row", h, picture.height - 1);
    int64_t ink = 0;
    for (int y = 0; y < picture.height; ++y) {
      // Rows inside the slot's height lose only the columns from w on; rows below it are lost
      // whole. For a 103 x 52 picture in a 100 x 50 slot that is 50 x 3 + 2 x 103 = 356 pixels
      // looked at, the corner counted once.
      for (int x = y < h ? w : 0; x < picture.width; ++x) ink += PixelAt(picture, x, y) != see_through;
    }
    out.push_back({0, Severity::Warning,
                   Size(picture.width, picture.height) + " pixels, larger than slot " + std::to_string(slot) +
                       " (" + Size(w, h) + "): " + cut + " never show" +
                       (ink > 0 ? ", and " + std::to_string(ink) + " of their pixels are not see-through"
                                : " (all of them see-through)")});
  }
  // Only the three colour bytes are compared; the top byte plays no part.
  if ((see_through & 0xFFFFFFu) != 0xFFFFFFu) {
    std::ostringstream colour;
    colour << '(' << ((see_through >> 16) & 0xFF) << ", " << ((see_through >> 8) & 0xFF) << ", "
           << (see_through & 0xFF) << ')';
    out.push_back(
        {0, Severity::Warning,
         "its bottom-left pixel is " + colour.str() +
             ", not white: that colour is the see-through one, and the picture's white hides what lies "
             "beneath"});
  }
}

}  // namespace

std::vector<PictureFinding> CheckLessonPictures(const std::filesystem::path& script) {
  const std::filesystem::path folder = LessonFolder(script);
  // An entry stays an empty path when the slot has no file of its own, and so equals no file in
  // the folder.
  std::vector<std::filesystem::path> taken(kSlotCount);
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    if (auto file = LessonPictureFile(folder, slot)) taken[static_cast<size_t>(slot - 1)] = *file;
  }

  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting makes the report repeatable. It goes by characters, so
  // "Im10.png" comes before "Im2.png".
  std::sort(names.begin(), names.end());

  std::vector<PictureFinding> findings;
  for (const std::string& name : names) {
    const std::optional<int> slot = AlmostSlot(name);
    if (!slot) continue;
    const std::filesystem::path file = folder / name;
    std::vector<Finding> found;
    const bool in_range = *slot >= 1 && *slot <= kSlotCount;
    // The range test guards the index, as a name can give 0 or a number above the last slot. The
    // comparison is of whole paths, case included.
    if (in_range && taken[static_cast<size_t>(*slot - 1)] == file) {
      try {
        // A picture that cannot be read becomes an error finding and the loop goes on with the
        // next name.
        CheckPicture(ReadLessonPicture(file), *slot, found);
      } catch (const PictureError& failure) {
        // The reader names the file; the finding is already against it.
        const std::string prefix = file.string() + ": ";
        const std::string message = failure.what();
        // The prefix is dropped only where the message really begins with it; otherwise the
        // message is kept whole.
        found.push_back(
            {0, Severity::Error,
             "cannot be read, slot " + std::to_string(*slot) + " keeps its built-in picture: " +
                 (message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message)});
      }
    } else if (!in_range) {
      found.push_back({0, Severity::Warning,
                       "is not read: there is no slot " + std::to_string(*slot) + " (slots 1 to 22)"});
    } else if (name == "Im" + std::to_string(*slot) + ".bmp") {
      // The name is exactly right for a BMP, yet the slot took another file: with Im7.png beside
      // Im7.bmp, taken[6] holds the PNG.
      found.push_back({0, Severity::Warning,
                       "is not read: Im" + std::to_string(*slot) + ".png is slot " + std::to_string(*slot) +
                           "'s picture"});
    } else {
      // What remains has a valid slot number but a spelling or ending the player does not look
      // for, such as im07.png or Im7.jpg.
      found.push_back({0, Severity::Warning,
                       "is not read: slot " + std::to_string(*slot) + "'s picture is named Im" +
                           std::to_string(*slot) + ".png or Im" + std::to_string(*slot) + ".bmp"});
    }
    for (Finding& finding : found) findings.push_back({file.string(), std::move(finding)});
  }
  return findings;
}

std::string FormatPictureFindings(const std::vector<PictureFinding>& findings) {
  std::string out;
  for (const PictureFinding& finding : findings) {
    // The name goes through PrintableFileName() so that a control character in it, such as a line
    // break, cannot split the line.
    out += PrintableFileName(finding.file) + (finding.finding.severity == Severity::Error ? ": error: " : ": warning: ") +
           finding.finding.text + '\n';
  }
  return out;
}

}  // namespace quelvo
