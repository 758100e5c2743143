// SPDX-License-Identifier: GPL-3.0-or-later
// quelvo-web as an author runs it: what it refuses and what it leaves behind, and the two pieces the page's
// exactness rests on (the changed areas and the PNG pictures).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TempLesson.h"
#include "ToolRun.h"
#include "export/LessonRecording.h"
#include "export/WebPage.h"

namespace quelvo {
namespace {

using testing::FilesIn;
using testing::Quoted;
using testing::RunShell;
using testing::ScriptOf;
using testing::TempFolder;
using testing::ToolRun;

// The first tests launch the quelvo-web binary on lessons in a temporary folder and judge it by
// exit status, message and the files it leaves. Status 0 goes with a finished page, 1 with a page
// whose lesson raised error boxes, and 2 with a refusal. The last two tests call ChangedAreas and
// ExactPng directly on images built in memory, where every pixel can be compared. No state passes
// from one test to another.
ToolRun Web(const std::filesystem::path& script, const std::filesystem::path& out) {
  return RunShell(std::string(QUELVO_WEB_BINARY) + " " + Quoted(script) + " " + Quoted(out));
}

// A file that cannot be opened reads as an empty string, so the comparisons that follow fail
// instead of throwing.
std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(QuelvoWeb, AScriptThatCannotBeReadGivesAMessageStatus2AndNoFile) {
  TempFolder folder;
  std::filesystem::create_directories(folder.path() / "a-folder.tvk");
  struct Case {
    const char* what;
    std::filesystem::path script;
    const char* said;
  };
  const Case cases[] = {
      {"a folder", folder.path() / "a-folder.tvk", "is a folder"},
      {"no such file", folder.path() / "missing.tvk", "File not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = Web(c.script, folder.path() / "out.html");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.html"));
  }
  // The folder posing as a script is all that may remain, which also rules out temporary files
  // under other names.
  EXPECT_EQ(FilesIn(folder.path()), std::set<std::string>{"a-folder.tvk"});
}

TEST(QuelvoWeb, TheOldPageIsReplacedWholeAndNothingIsLeftBeside) {
  TempFolder folder;
  const auto script = folder.Write("lesson.tvk", ScriptOf({"Memo", "10", "one", "Pause"}));
  const auto out = folder.Write("lesson.html", "an older page");
  ::chmod(out.c_str(), 0600);
  const ToolRun run = Web(script, out);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string page = Read(out);
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("</html>"), std::string::npos);
  EXPECT_EQ(FilesIn(folder.path()), (std::set<std::string>{"lesson.html", "lesson.tvk"}));
  struct stat status {};
  ASSERT_EQ(::stat(out.c_str(), &status), 0);
  // 0044 is the read bit for group and for others. The old page was set to 0600 above, so this
  // also shows that its narrower mode is not carried over to the new one.
  EXPECT_EQ(status.st_mode & 0044, 0044u) << "a page to share is readable by others";

  // A folder it cannot write in: the old page stays as it was.
  const auto locked = folder.path() / "locked";
  std::filesystem::create_directories(locked);
  // Written before the folder loses its write permission below, as the file could not be created
  // afterwards.
  const auto kept = folder.Write("locked/lesson.html", "kept");
  ::chmod(locked.c_str(), 0500);
  // Root is not held back by permission bits, so the refusal can only be seen as another user.
  if (::geteuid() != 0) {
    const ToolRun refused = Web(script, kept);
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_EQ(Read(kept), "kept");
  }
  const ToolRun nowhere = Web(script, folder.path() / "no" / "such" / "folder.html");
  EXPECT_EQ(nowhere.status, 2) << nowhere.output;
  EXPECT_NE(nowhere.output.find("cannot write"), std::string::npos) << nowhere.output;
}

TEST(QuelvoWeb, ErrorBoxesGiveStatus1AndAreInThePage) {
  TempFolder folder;
  // "x" stands where Line needs a number, which raises an error box at step 1. The page is written
  // all the same, with the box recorded under its "e" key.
  const auto script = folder.Write("lesson.tvk", ScriptOf({"Line", "10", "x", "Stop"}));
  const ToolRun run = Web(script, folder.path() / "lesson.html");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("step 1: error box"), std::string::npos) << run.output;
  EXPECT_NE(Read(folder.path() / "lesson.html").find("\"e\":["), std::string::npos);
}

TEST(QuelvoWeb, TheShippedLessonsPageIsAtMostTwoMegabytes) {
  TempFolder folder;
  const ToolRun run =
      Web(std::filesystem::path(QUELVO_SOURCE_DIR) / "Dode" / "Dode.tvk", folder.path() / "d.html");
  ASSERT_EQ(run.status, 0) << run.output;
  // The limit is 2 shifted by 20 bits, 2,097,152 bytes.
  EXPECT_LE(std::filesystem::file_size(folder.path() / "d.html"), size_t{2} << 20);
}

// Putting each changed area of `now` over `before` must give `now`, and an area holds only tiles that
// changed.
TEST(ChangedAreas, CoverEveryChangeAndOnlyChangedTiles) {
  struct Case {
    const char* what;
    std::vector<QRect> painted;
    // How many rectangles are expected; neighbouring changed tiles must be merged to meet it.
    size_t areas;
    int pixels;  // in all areas together
  };
  // Tiles are 16 pixels square, counted from the top left. Pixel 17,3 lies in the tile that starts
  // at 16,0. Columns 15 and 16 fall in two tiles, joined as one area of 32 by 16. The image is 100
  // wide, so its last column of tiles is only 4 wide, which gives 4 * 16 at the right edge.
  const Case cases[] = {
      {"nothing", {}, 0, 0},
      {"one pixel: its tile", {QRect(17, 3, 1, 1)}, 1, 16 * 16},
      {"a tile's corner pixels of two tiles side by side", {QRect(15, 0, 2, 1)}, 1, 32 * 16},
      {"two far apart", {QRect(0, 0, 1, 1), QRect(90, 70, 1, 1)}, 2, 2 * 16 * 16},
      {"a block of tiles is one area", {QRect(16, 16, 32, 32)}, 1, 32 * 32},
      {"at the ragged edge", {QRect(99, 79, 1, 1)}, 1, 4 * 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QImage before(100, 80, QImage::Format_RGB32);
    before.fill(0xFF336699u);
    QImage now = before;
    for (const QRect& rect : c.painted) {
      // QRect's bottom and right are the last row and column inside it, hence the inclusive loops.
      for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) now.setPixel(x, y, 0xFFFF0000u);
    }
    const std::vector<QRect> areas = ChangedAreas(before, now);
    EXPECT_EQ(areas.size(), c.areas);
    QImage rebuilt = before;
    int pixels = 0;
    for (const QRect& area : areas) {
      pixels += area.width() * area.height();
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) rebuilt.setPixel(x, y, now.pixel(x, y));
    }
    // Equality shows that no change was missed; the pixel total below shows that no unchanged tile
    // was included and no areas overlap. Both checks are needed, since one area over the whole
    // image would pass this one.
    EXPECT_EQ(rebuilt, now);
    EXPECT_EQ(pixels, c.pixels);
  }
}

// The page's pictures come back with the very colours, few or many, and say nothing of colour spaces that a
// browser would convert by.
TEST(ExactPng, KeepsEveryColourAndNamesNoColourSpace) {
  // `few` holds two colours and `many` a wide spread over the same 1200 pixels, so both sparse and
  // rich palettes are tried.
  QImage few(40, 30, QImage::Format_RGB32), many(40, 30, QImage::Format_RGB32);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      few.setPixel(x, y, (x + y) % 3 == 0 ? 0xFF010203u : 0xFFFEFDFCu);
      many.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) & 255));
    }
  }
  for (const QImage* image : {&few, &many}) {
    const QByteArray png = ExactPng(*image);
    // The chunk names are searched for as plain bytes in the whole file, so no PNG parsing is
    // needed.
    for (const char* chunk : {"gAMA", "iCCP", "sRGB", "cHRM"}) EXPECT_EQ(png.indexOf(chunk), -1) << chunk;
    EXPECT_EQ(QImage::fromData(png, "png").convertToFormat(QImage::Format_RGB32), *image);
  }
  // The image with two colours must come out smaller than the one with many, though both have the
  // same dimensions.
  EXPECT_LT(ExactPng(few).size(), ExactPng(many).size());
}

}  // namespace
}  // namespace quelvo
