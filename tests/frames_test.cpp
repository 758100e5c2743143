// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "lesson/Interpreter.h"
#include "pictures/PictureCatalogue.h"
#include "stage/Stage.h"
#include "tests/ScriptRun.h"
#include "tests/SmallDisk.h"
#include "tests/TempLesson.h"
#include "tests/ToolRun.h"

namespace quelvo {
namespace {

using testing::ScriptAt;
using testing::ScriptOf;
using testing::ScriptRun;
using testing::TempFolder;

using testing::FilesIn;
using Result = testing::ToolRun;

Result RunFrames(const std::string& arguments) {
  return testing::RunShell(std::string(QUELVO_FRAMES_BINARY) + " " + arguments);
}

// Steps 3 (a hidden picture hidden again) and 4 ("Pause") change nothing that shows; "Stop" greys the
// next button.
const std::string kLesson =
    ScriptOf({"Clear", "Line",      "10",  "20",      "300",     "200",  "5",  "$0000FF",   "Im1N",
              "Pause", "Rectangle", "40",  "40",      "200",     "120",  "2",  "$00AA00",   "1",
              "Text",  "50",        "300", "$FF0000", "A label", "Memo", "10", "Explained", "Stop"});

TEST(QuelvoFrames, WritesTheStepsThatChangeTheWindowWithTheStagesPixels) {
  TempFolder folder;
  const auto script = folder.Write("lesson.tvk", kLesson);
  const auto out = folder.path() / "frames";
  const Result result = RunFrames(script.string() + " " + out.string());
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(FilesIn(out), (std::set<std::string>{"frame-000001.png", "frame-000002.png", "frame-000005.png",
                                                 "frame-000006.png", "frame-000007.png", "frame-000008.png",
                                                 "contact-sheet-1.png"}));

  // The same script on an in-memory stage: each frame's surface shows exactly the stage's pixels.
  ScriptRun<Stage> run(ScriptAt{script});
  const Stage& stage = run.stage();
  for (int step = 1; step <= 8; ++step) {
    run.Steps(1);
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", step);
    if (!std::filesystem::exists(out / name)) continue;
    const QImage frame =
        QImage(QString::fromStdString((out / name).string())).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(frame.size(), QSize(800, 600)) << name;
    ASSERT_TRUE(stage.HasBackingImage());
    int differing = 0;
    for (int y = 0; y < kSurfaceRect.height(); ++y) {
      for (int x = 0; x < kPanelRect.left(); ++x) {  // the panel covers the surface's last column
        differing += frame.pixel(x, y) != stage.BackingImage()->pixel(x, y);
      }
    }
    EXPECT_EQ(differing, 0) << name;
  }
}

TEST(QuelvoFrames, PausesOnlyAndTheContactSheet) {
  TempFolder folder;
  const auto script = folder.Write("lesson.tvk", kLesson);
  const auto out = folder.path() / "frames";
  const Result result = RunFrames("--pauses " + script.string() + " " + out.string());
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(FilesIn(out),
            (std::set<std::string>{"frame-000004.png", "frame-000008.png", "contact-sheet-1.png"}));
  EXPECT_NE(result.output.find("8 steps, 2 frames, 2 pauses, 0 error boxes"), std::string::npos)
      << result.output;

  // Each thumbnail is the frame at half size: the panel's white and the surface's blue line show there.
  const QImage sheet(QString::fromStdString((out / "contact-sheet-1.png").string()));
  const QImage frame(QString::fromStdString((out / "frame-000004.png").string()));
  ASSERT_FALSE(sheet.isNull());
  constexpr int kLeft = 8, kTop = 8 + 16;  // the first thumbnail, below its caption
  const QImage half = frame.scaled(400, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EXPECT_EQ(sheet.copy(kLeft, kTop, 400, 300).convertToFormat(QImage::Format_RGB32),
            half.convertToFormat(QImage::Format_RGB32));
}

TEST(QuelvoFrames, AsManyContactSheetsAsThePausesNeed) {
  TempFolder folder;
  std::string pauses;
  for (int i = 0; i < 13; ++i) pauses += "Pause\r\n";
  const auto script = folder.Write("lesson.tvk", pauses + "Stop\r\n");
  const auto out = folder.path() / "frames";
  const Result result = RunFrames("--pauses " + script.string() + " " + out.string());
  ASSERT_EQ(result.status, 0) << result.output;
  const QImage first(QString::fromStdString((out / "contact-sheet-1.png").string()));
  const QImage second(QString::fromStdString((out / "contact-sheet-2.png").string()));
  // Twelve half-size thumbnails on the first sheet, three columns by four rows; the other two on the second.
  EXPECT_EQ(first.size(), QSize(3 * 408 + 8, 4 * (300 + 16 + 8) + 8));
  EXPECT_EQ(second.size(), QSize(3 * 408 + 8, 300 + 16 + 8 + 8));
  EXPECT_FALSE(std::filesystem::exists(out / "contact-sheet-3.png"));
}

// A second run into the same folder: the earlier run's frames and sheets go, as do files by those names
// only; what the tool would never write stays, folders included.
TEST(QuelvoFrames, TheFolderHoldsThisRunsFramesOnly) {
  TempFolder folder;
  const auto out = folder.path() / "frames";
  std::string pauses;
  for (int i = 0; i < 13; ++i) pauses += "Pause\r\n";
  const auto earlier = folder.Write("earlier.tvk", pauses + "Stop\r\n");
  ASSERT_EQ(RunFrames("--pauses " + earlier.string() + " " + out.string()).status, 0);
  ASSERT_TRUE(std::filesystem::exists(out / "contact-sheet-2.png"));
  ASSERT_TRUE(std::filesystem::exists(out / "frame-000013.png"));
  const std::set<std::string> others = {"notes.txt",           "frame-1.png",        "frame-000003.jpg",
                                        "contact-sheet-0.png", "myframe-000001.png", "frame-000002.png.bak"};
  for (const std::string& name : others) folder.Write("frames/" + name, "kept");
  std::filesystem::create_directory(out / "frame-000099.png");
  std::filesystem::create_symlink(folder.path() / "earlier.tvk", out / "frame-000098.png");
  // What killed runs left while writing a file this run writes goes; a live writer's, and those beside
  // files this run does not write, stay.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child), live = std::to_string(::getpid());
  const std::set<std::string> leftovers = {"frame-000004.png.part-" + dead + "-abcdef",
                                           "contact-sheet-1.png.part-Abc123"};
  const std::set<std::string> kept_leftovers = {"frame-000008.png.part-" + live + "-abcdef",
                                                "frame-000050.png.part-" + dead + "-abcdef",
                                                "notes.txt.part-" + dead + "-abcdef"};
  for (const std::string& name : leftovers) folder.Write("frames/" + name, "half");
  for (const std::string& name : kept_leftovers) folder.Write("frames/" + name, "half");

  const auto script = folder.Write("lesson.tvk", kLesson);
  const Result result = RunFrames("--pauses " + script.string() + " " + out.string());
  ASSERT_EQ(result.status, 0) << result.output;
  std::set<std::string> expected = others;
  expected.insert(kept_leftovers.begin(), kept_leftovers.end());
  expected.insert({"frame-000099.png", "frame-000004.png", "frame-000008.png", "contact-sheet-1.png"});
  EXPECT_EQ(FilesIn(out), expected);
  // The link went, not the file it named; the other files are as they were.
  EXPECT_TRUE(std::filesystem::exists(earlier));
  EXPECT_EQ(std::filesystem::file_size(out / "notes.txt"), 4u);
}

TEST(QuelvoFrames, AFolderOrAnUnreadableFileIsAClearErrorNotAnAbort) {
  TempFolder folder;
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {folder.path().string(), folder.path().string() + ": error: is a folder, not a lesson script\n"},
      {"/proc/self/mem", "/proc/self/mem: error: cannot be read: Input/output error\n"},
  };
  for (const auto& c : cases) {
    const Result result = RunFrames(c.path + " " + (folder.path() / "frames").string());
    EXPECT_EQ(result.status, 2) << c.path;
    EXPECT_EQ(result.output, c.message);
  }
}

// A frame that cannot be written stops the run with the file named and exit 2, not a run that goes on to
// the end as if all was written.
TEST(QuelvoFrames, AFrameThatCannotBeWrittenStopsTheRun) {
  TempFolder folder;
  std::string lesson;
  for (int i = 0; i < 40; ++i)
    lesson += ScriptOf({"Line", "10", std::to_string(10 + i), "300", "40", "1", "0"});
  const auto script = folder.Write("lesson.tvk", lesson + "Stop\r\n");
  const auto out = folder.path() / "frames";
  // A folder in the third frame's place: that file can never be put under its name.
  std::filesystem::create_directories(out / "frame-000003.png" / "inside");
  const Result result = RunFrames(script.string() + " " + out.string());
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find("quelvo-frames: cannot write " + (out / "frame-000003.png").string()),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("40 frames"), std::string::npos) << result.output;
  EXPECT_FALSE(std::filesystem::exists(out / "frame-000040.png"));
}

TEST(QuelvoFrames, ErrorBoxesGoToStandardErrorWithTheirStepAndLine) {
  TempFolder folder;
  const auto script =
      folder.Write("lesson.tvk", ScriptOf({"Clear", "Line", "10", "x", "30", "40", "1", "0", "Stop"}));
  const Result result = RunFrames(script.string() + " " + (folder.path() / "frames").string());
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find(script.string() + ":4: step 2: error box: 'x' is not a valid integer value."),
            std::string::npos)
      << result.output;

  const Result missing =
      RunFrames((folder.path() / "none.tvk").string() + " " + (folder.path() / "f2").string());
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.output.find("File not found."), std::string::npos) << missing.output;
}

// The frames show what the player shows: slot 3 the lesson's own picture, slot 4 its built-in one when the
// lesson's file for it cannot be read, and that file named in the error box at the start.
TEST(QuelvoFrames, TheLessonsOwnPicturesShowInTheirSlots) {
  TempFolder folder;
  const auto script =
      folder.Write("lesson/Dode.tvk", ScriptOf({"Im3V", "10", "10", "Im4V", "10", "100", "Stop"}));
  QImage own(153, 57, QImage::Format_RGB32);
  own.fill(Qt::white);
  for (int y = 5; y < 40; ++y)
    for (int x = 30; x < 120; ++x) own.setPixel(x, y, qRgb(200, 0, 0));
  ASSERT_TRUE(own.save(QString::fromStdString((folder.path() / "lesson" / "Im3.png").string())));
  folder.Write("lesson/Im4.png", "\x89PNG but no more");

  const auto out = folder.path() / "frames";
  const Result result = RunFrames(script.string() + " " + out.string());
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(
      result.output.find("error box at the start: " + (folder.path() / "lesson" / "Im4.png").string() + ": "),
      std::string::npos)
      << result.output;

  const QImage frame = QImage(QString::fromStdString((out / "frame-000002.png").string()))
                           .convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(frame.size(), QSize(800, 600)) << result.output;
  // Slot 3's red where the lesson's picture has it, and only there: its white lets the window through.
  int red_differing = 0;
  for (int y = 0; y < own.height(); ++y) {
    for (int x = 0; x < own.width(); ++x)
      red_differing +=
          (frame.pixel(10 + x, 10 + y) == own.pixel(x, y)) != (own.pixel(x, y) == qRgb(200, 0, 0));
  }
  EXPECT_EQ(red_differing, 0);
  // The built-in picture of slot 4 where its ink is.
  const Picture& built_in = DecodeSlotPicture(4);
  int ink = 0, differing = 0;
  for (int y = 0; y < built_in.height; ++y) {
    for (int x = 0; x < built_in.width; ++x) {
      const std::uint32_t pixel = PixelAt(built_in, x, y);
      if ((pixel & 0xFFFFFFu) == 0xFFFFFFu) continue;
      ++ink;
      differing += (frame.pixel(10 + x, 100 + y) & 0xFFFFFFu) != (pixel & 0xFFFFFFu);
    }
  }
  EXPECT_GT(ink, 100);
  EXPECT_EQ(differing, 0);
}

// A lesson of many pauses, each a new line and text: every step writes a frame.
std::string ManyPauses(int pauses) {
  std::string script;
  for (int pause = 0; pause < pauses; ++pause) {
    script += ScriptOf({"Line", "0", std::to_string(pause), "390", "460", "1", "$0000FF", "Memo", "10",
                        "pause " + std::to_string(pause), "Pause"});
  }
  return script;
}

// Every frame in `folder` is a whole picture of the window.
void ExpectWholeFrames(const std::filesystem::path& folder) {
  for (const std::string& name : FilesIn(folder)) {
    EXPECT_TRUE(name.starts_with("frame-") || name.starts_with("contact-sheet-")) << name;
    const QImage frame(QString::fromStdString((folder / name).string()));
    EXPECT_FALSE(frame.isNull()) << name << " is not a whole picture";
  }
}

// A full disk: the run stops at the first frame it cannot write, with the system's words and status 2, and
// every frame left is whole.
TEST(QuelvoFrames, AFullDiskStopsTheRunAtOnceAndLeavesOnlyWholeFrames) {
  testing::SmallDisk disk(256 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  TempFolder folder;
  const auto script = folder.Write("lesson.tvk", ManyPauses(200));
  const Result result = RunFrames(script.string() + " " + disk.path().string());
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find("No space left on device"), std::string::npos) << result.output;
  EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << "one message, then the end:\n"
                                                                             << result.output;
  EXPECT_GT(FilesIn(disk.path()).size(), 0u);
  ExpectWholeFrames(disk.path());
}

// Killed at any moment, the run leaves no empty or partial frame under a frame's name.
TEST(QuelvoFrames, KilledAtAnyMomentItLeavesOnlyWholeFrames) {
  TempFolder folder;
  const auto script = folder.Write("lesson.tvk", ManyPauses(40));
  const auto out = folder.path() / "frames";
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunFrames(script.string() + " " + out.string()).status, 0);
  const auto whole_run = std::chrono::steady_clock::now() - started;
  std::mt19937 random(20261225);
  for (int run = 0; run < 8; ++run) {
    const int signal_number = run % 2 == 0 ? SIGKILL : SIGTERM;
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(whole_run) *
                       std::uniform_real_distribution<double>(0.0, 1.0)(random);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::execl(QUELVO_FRAMES_BINARY, QUELVO_FRAMES_BINARY, script.c_str(), out.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(delay);
    ::kill(child, signal_number);
    ::waitpid(child, nullptr, 0);
    SCOPED_TRACE("run " + std::to_string(run) + ", signal " + std::to_string(signal_number) + " after " +
                 std::to_string(delay.count()) + " us");
    ExpectWholeFrames(out);
  }
}

}  // namespace
}  // namespace quelvo
