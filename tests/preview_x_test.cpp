// SPDX-License-Identifier: GPL-3.0-or-later
// `quelvo --preview LESSON` on a real X server of the test's own: the author saves the lesson, and the
// window shows the change at the halt the author was at.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include "tests/StartedProgram.h"
#include "tests/TempLesson.h"
#include "tests/XServer.h"
// clang-format off
#include "tests/XClient.h"
// clang-format on

namespace quelvo {
namespace {

using testing::ScriptOf;
using testing::StartedProgram;
using testing::TempFolder;
using testing::XClient;
using testing::XServer;

constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF,
                   kMagenta = 0xFF00FF, kYellow = 0xFFFF00;
// Where each of the lesson's lines lies on the surface, in window coordinates.
constexpr int kX = 100, kFirstY = 20, kSecondY = 60, kThirdY = 80, kAfterStopY = 100;

struct Area {
  int x, y, width, height;
  bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};
constexpr Area kSpeedControl{520, 544, 150, 45};

// Colours as the script writes them: $BBGGRR, in decimal.
std::string ScriptColour(uint32_t rgb) {
  return std::to_string(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16));
}

// Three halts: a red line, then a green and a yellow one, then (after "Stop") a blue one.
std::string Lesson(uint32_t second = kGreen, const std::string& second_y1 = std::to_string(kSecondY)) {
  const auto line = [](const std::string& y1, int y2, uint32_t colour) {
    return ScriptOf({"Line", "10", y1, "200", std::to_string(y2), "3", ScriptColour(colour)});
  };
  return ScriptOf({"Clear"}) + line(std::to_string(kFirstY), kFirstY, kRed) + ScriptOf({"Pause"}) +
         line(second_y1, kSecondY, second) + line(std::to_string(kThirdY), kThirdY, kYellow) +
         ScriptOf({"Pause"}) + line(std::to_string(kAfterStopY), kAfterStopY, kBlue) + ScriptOf({"Stop"});
}

bool WaitFor(const std::function<bool()>& condition, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A server of the test's own, the lesson in a folder, and previews of it started one after the other.
class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    // The windows of other clients (xdotool's among them) may go between listing them and asking about
    // them; the listing passes over those, and Xlib must not end the test for it.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::string why_not;
    server_ = XServer::Start(XServer::Kind::Xvfb, &why_not, 1024, 768, 24);
    ASSERT_TRUE(server_) << why_not;
    x_ = std::make_unique<XClient>(server_->display());
    ASSERT_TRUE(x_->Connected());
    lesson_ = folder_.Write("lessons/lesson.tvk", Lesson());
  }

  // Starts the preview and waits until its window shows the lesson's first halt.
  void Start() {
    program_.reset();
    program_ = std::make_unique<StartedProgram>(QUELVO_BINARY, folder_.path(), server_->display(),
                                                std::vector<std::string>{},
                                                std::vector<std::string>{"--preview", lesson_.string()});
    ASSERT_TRUE(program_->Started());
    ASSERT_TRUE(WaitFor([&] { return Window().has_value() && Pixel(kX, kFirstY) == kRed; }, 10))
        << "no preview at the first halt:\n"
        << Log();
    EXPECT_EQ(Pixel(kX, kSecondY), kWhite) << "played beyond the first halt";
  }

  // Enter, as the author presses it: on to the second halt, the yellow line's step and the "Pause" after it.
  void PlayToTheSecondHalt() {
    const XClient::TopWindow window = *Window();
    x_->Click(window.x + 300, window.y + 500);  // an empty place of the surface: the pointer gives the focus
    x_->Type("Return");
    ASSERT_TRUE(WaitFor([&] { return Pixel(kX, kThirdY) == kYellow; }, 4)) << "Enter did not play on";
    // The "Pause" is the next step, one tick (250 ms) on; nothing on screen shows it.
    std::this_thread::sleep_for(std::chrono::milliseconds(750));
    ASSERT_EQ(Pixel(kX, kAfterStopY), kWhite) << "played beyond the second halt";
  }

  void Stop() {
    x_->RequestClose(Window()->id);
    const std::optional<int> status = program_->WaitForExit(5);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "the preview did not end on a close";
    program_.reset();
  }

  std::optional<XClient::TopWindow> Window() const {
    for (const XClient::TopWindow& window : x_->VisibleWindows()) {
      if (window.width == 800 && window.height == 600) return window;
    }
    return std::nullopt;
  }
  // The window's own pixels.
  uint32_t Pixel(int x, int y) const {
    const std::optional<XClient::TopWindow> window = Window();
    if (!window) return 0xFFFFFFFFu;
    const std::vector<uint32_t> pixels = x_->ScreenPixels(x, y, 1, 1, window->id);
    return pixels.empty() ? 0xFFFFFFFFu : pixels[0];
  }
  std::vector<uint32_t> WholeWindow() const { return x_->ScreenPixels(0, 0, 800, 600, Window()->id); }
  std::string Log() const { return ReadAll(folder_.path() / "program.log"); }

  // Saves `bytes` and waits, at most `seconds`, until (kX, y) shows `colour`; the time it took.
  std::optional<double> SaveAndWait(const std::function<void()>& save, int y, uint32_t colour,
                                    double seconds) {
    const auto saved = std::chrono::steady_clock::now();
    save();
    if (!WaitFor([&] { return Pixel(kX, y) == colour; }, seconds)) return std::nullopt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - saved).count();
  }
  void SaveInPlace(const std::string& bytes) { folder_.Write("lessons/lesson.tvk", bytes); }
  void SaveByRename(const std::string& bytes) {
    std::filesystem::rename(folder_.Write("lessons/.lesson.tvk.new", bytes), lesson_);
  }

  std::unique_ptr<XServer> server_;
  std::unique_ptr<XClient> x_;
  TempFolder folder_;
  std::filesystem::path lesson_;
  std::unique_ptr<StartedProgram> program_;
};

// The author at the second halt changes a line on disk: within a second the window shows it, still at the
// second halt, pixel for pixel as a preview started on the changed lesson shows its second halt.
TEST_F(Preview, AChangedLineShowsWithinASecondAtTheSameHalt) {
  Start();
  PlayToTheSecondHalt();
  ASSERT_EQ(Pixel(kX, kSecondY), kGreen);

  const std::optional<double> took =
      SaveAndWait([&] { SaveInPlace(Lesson(kMagenta)); }, kSecondY, kMagenta, 3);
  ASSERT_TRUE(took) << "the change never showed:\n" << Log();
  EXPECT_LT(*took, 1.0);
  EXPECT_EQ(Pixel(kX, kFirstY), kRed);
  EXPECT_EQ(Pixel(kX, kThirdY), kYellow);
  EXPECT_EQ(Pixel(kX, kAfterStopY), kWhite) << "not at the same halt: played beyond it";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<uint32_t> reloaded = WholeWindow();
  EXPECT_NE(Log().find("lesson.tvk: played to halt 2 in "), std::string::npos) << Log();
  Stop();

  Start();
  PlayToTheSecondHalt();
  ASSERT_EQ(Pixel(kX, kSecondY), kMagenta);
  const std::vector<uint32_t> fresh = WholeWindow();
  ASSERT_EQ(reloaded.size(), fresh.size());
  size_t differing = 0;
  std::string where;
  for (size_t i = 0; i < fresh.size(); ++i) {
    // The speed control is the desktop style's: its focus marks follow the window's activation and the
    // pointer's history, which differ between the two runs.
    if (kSpeedControl.contains(static_cast<int>(i % 800), static_cast<int>(i / 800))) continue;
    if (reloaded[i] == fresh[i]) continue;
    if (++differing <= 8) {
      char text[64];
      std::snprintf(text, sizeof text, " (%zu, %zu) %06X not %06X", i % 800, i / 800, reloaded[i], fresh[i]);
      where += text;
    }
  }
  EXPECT_EQ(differing, 0u) << "the reloaded window differs from a fresh play of the changed lesson at"
                           << where;
  Stop();
}

// Editors that write a new file and rename it over the lesson: every such save is seen, the second one too
// (the first rename replaced the file the watch was on).
TEST_F(Preview, SavesByRenameAreFollowed) {
  Start();
  PlayToTheSecondHalt();
  std::optional<double> took = SaveAndWait([&] { SaveByRename(Lesson(kMagenta)); }, kSecondY, kMagenta, 3);
  ASSERT_TRUE(took) << "the first rename never showed:\n" << Log();
  EXPECT_LT(*took, 1.0);
  took = SaveAndWait([&] { SaveByRename(Lesson(kBlue)); }, kSecondY, kBlue, 3);
  ASSERT_TRUE(took) << "the second rename never showed:\n" << Log();
  EXPECT_LT(*took, 1.0);
  took = SaveAndWait([&] { SaveInPlace(Lesson(kGreen)); }, kSecondY, kGreen, 3);
  ASSERT_TRUE(took) << "a write in place after the renames never showed:\n" << Log();
  EXPECT_EQ(Pixel(kX, kAfterStopY), kWhite);
  Stop();
}

// A line broken on disk: its finding goes to standard error with its file and line, no error box comes
// up, and the preview shows the rest of what plays (the red and the yellow line, at the second halt).
TEST_F(Preview, ABrokenLineIsReportedAndTheRestStillShows) {
  Start();
  PlayToTheSecondHalt();
  const std::optional<double> took =
      SaveAndWait([&] { SaveInPlace(Lesson(kGreen, "abc")); }, kSecondY, kWhite, 3);
  ASSERT_TRUE(took) << "the broken line was still drawn:\n" << Log();
  EXPECT_LT(*took, 1.0);
  EXPECT_EQ(Pixel(kX, kFirstY), kRed);
  EXPECT_EQ(Pixel(kX, kThirdY), kYellow);
  EXPECT_EQ(Pixel(kX, kAfterStopY), kWhite);
  // The broken number is the second stretch's first line's second parameter: line 12 of the script.
  const std::string finding = lesson_.string() + ":12: error: 'abc' is not a valid integer value";
  EXPECT_TRUE(WaitFor([&] { return Log().find(finding) != std::string::npos; }, 2)) << Log();
  // Only the preview's own window: no box.
  for (const XClient::TopWindow& window : x_->VisibleWindows()) {
    EXPECT_TRUE(window.width == 800 && window.height == 600) << "another window: " << window.name;
  }
  // Mended again, it shows again: the preview went on watching.
  EXPECT_TRUE(SaveAndWait([&] { SaveInPlace(Lesson(kMagenta)); }, kSecondY, kMagenta, 3));
  Stop();
}

}  // namespace
}  // namespace quelvo
