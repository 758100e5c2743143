// The whole program on real X servers of the test's own: the splash, the mode switch, the player, the end.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <functional>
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

#define SKIP_UNLESS_ALLOWED(kind) \
  if (!XServer::AllowedHere(kind)) GTEST_SKIP() << "Xorg with a private configuration needs root"
using Size = std::pair<int, int>;

constexpr Size kDesktop{1024, 768};
constexpr Size kPlayer{800, 600};
constexpr uint32_t kWhite = 0xFFFFFF;

bool WaitFor(const std::function<bool()>& condition, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return true;
}

std::optional<XClient::TopWindow> WindowOfSize(const XClient& x, int width, int height) {
  for (const auto& window : x.VisibleWindows()) {
    if (window.width == width && window.height == height) return window;
  }
  return std::nullopt;
}

bool ExitedNormally(const std::optional<int>& status) { return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0; }

// A server, a lesson folder and the program started in it.
class ProgramRun {
 public:
  explicit ProgramRun(XServer::Kind kind, const std::string* script = nullptr, int width = 1024, int height = 768,
                      std::vector<std::string> arguments = {}) {
    std::string why_not;
    server_ = XServer::Start(kind, &why_not, width, height, 16);
    if (!server_) {
      ADD_FAILURE() << "no X server: " << why_not;
      return;
    }
    if (script) folder_.Write("Dode/Dode.tvk", *script);
    x_ = std::make_unique<XClient>(server_->display());
    program_ = std::make_unique<StartedProgram>(QUELVO_BINARY, folder_.path(), server_->display(),
                                                std::vector<std::string>{}, std::move(arguments));
  }

  bool Ready() const { return server_ && x_ && x_->Connected() && program_ && program_->Started(); }
  XClient& x() { return *x_; }
  StartedProgram& program() { return *program_; }
  TempFolder& folder() { return folder_; }

  std::optional<XClient::TopWindow> Splash() { return WindowOfSize(*x_, 392, 266); }
  std::optional<XClient::TopWindow> Player() {
    auto window = WindowOfSize(*x_, kPlayer.first, kPlayer.second);
    return window && window->x == 0 && window->y == 0 ? window : std::nullopt;
  }
  bool ScreenIs(Size size) { return x_->ScreenSize() == size; }

 private:
  std::unique_ptr<XServer> server_;
  TempFolder folder_;
  std::unique_ptr<XClient> x_;
  std::unique_ptr<StartedProgram> program_;
};

TEST(Startup, SplashThenPlayerAt800x600ThenTheDesktopModeAgain) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  const std::string script = ScriptOf({"Clear", "Line", "10", "20", "200", "20", "3", "255", "Pause"});
  ProgramRun run(XServer::Kind::DummyXorg, &script);
  ASSERT_TRUE(run.Ready());

  ASSERT_TRUE(WaitFor([&] { return run.Splash().has_value(); }, 4)) << "no splash window";
  const auto splash = *run.Splash();
  EXPECT_EQ(splash.x, (1024 - 392) / 2);
  EXPECT_EQ(splash.y, (768 - 266) / 2);
  EXPECT_EQ(splash.name, "Quelvo");
  EXPECT_TRUE(run.ScreenIs(kDesktop));

  ASSERT_TRUE(WaitFor([&] { return run.ScreenIs(kPlayer); }, 12)) << "the mode never switched";
  EXPECT_GE(run.program().SecondsSinceStart(), 4.9) << "the splash ended early";
  ASSERT_TRUE(WaitFor([&] { return run.Player().has_value(); }, 4)) << "no full-screen player window";
  EXPECT_FALSE(run.Splash().has_value()) << "the splash is still up";
  const Window player = run.Player()->id;
  EXPECT_TRUE(WaitFor([&] { return run.x().Focus() == player; }, 4)) << "the player window has no keyboard focus";

  // Before the first command the surface shows only the window background. On this 16-bit screen the
  // toolkit once drew stray copies of the panel's and the buttons' one-bit glyphs there.
  // Shown and focused is not yet painted: wait for the panel's white and one background colour above and
  // below the surface's edge.
  const auto painted = [&] {
    const uint32_t colour = run.x().ScreenPixel(100, 100);
    return colour != kWhite && colour == run.x().ScreenPixel(300, 550) && run.x().ScreenPixel(500, 300) == kWhite;
  };
  ASSERT_TRUE(WaitFor(painted, 4)) << "the player window was never painted";
  const uint32_t background = run.x().ScreenPixel(100, 100);
  const std::vector<uint32_t> surface = run.x().ScreenPixels(0, 0, 392, 465);
  EXPECT_EQ(std::count(surface.begin(), surface.end(), background), 392 * 465) << "stray pixels on the surface";
  const std::vector<uint32_t> below = run.x().ScreenPixels(0, 465, 520, 135);
  EXPECT_EQ(std::count(below.begin(), below.end(), background), 520 * 135) << "stray pixels below the surface";

  // Enter reaches the speed control, which starts the lesson: "Clear" whitens the surface, then the line.
  run.x().Type("Return");
  EXPECT_TRUE(WaitFor([&] { return run.x().ScreenPixel(100, 100) == kWhite; }, 4)) << "Enter did not start the lesson";
  EXPECT_TRUE(WaitFor([&] { return run.x().ScreenPixel(100, 20) == 0xFF0000; }, 4)) << "the red line never came";

  run.x().Click(736, 580);  // "Выход"
  EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(5))) << "the exit button did not end the program";
  EXPECT_TRUE(WaitFor([&] { return run.ScreenIs(kDesktop); }, 3)) << "the desktop's mode was not put back";
}

TEST(Startup, SignalsEndTheProgramAndPutTheModeBack) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    const std::string script = ScriptOf({"Stop"});
    ProgramRun run(XServer::Kind::DummyXorg, &script);
    ASSERT_TRUE(run.Ready());
    ASSERT_TRUE(WaitFor([&] { return run.Player().has_value() && run.ScreenIs(kPlayer); }, 12)) << signal_number;
    run.program().Signal(signal_number);
    EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(5))) << signal_number;
    EXPECT_TRUE(WaitFor([&] { return run.ScreenIs(kDesktop); }, 3)) << signal_number;
  }
}

TEST(Startup, AKilledProgramStillGetsTheModePutBack) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  const std::string script = ScriptOf({"Stop"});
  ProgramRun run(XServer::Kind::DummyXorg, &script);
  ASSERT_TRUE(run.Ready());
  ASSERT_TRUE(WaitFor([&] { return run.ScreenIs(kPlayer); }, 12));
  run.program().Signal(SIGKILL);
  run.program().WaitForExit(5);
  EXPECT_TRUE(WaitFor([&] { return run.ScreenIs(kDesktop); }, 5));
}

TEST(Startup, ClosingTheSplashEndsTheProgramAndLeavesTheModeAlone) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  const std::string script = ScriptOf({"Stop"});
  ProgramRun run(XServer::Kind::DummyXorg, &script);
  ASSERT_TRUE(run.Ready());
  ASSERT_TRUE(WaitFor([&] { return run.Splash().has_value(); }, 4));
  run.x().RequestClose(run.Splash()->id);
  EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(4)));
  EXPECT_LT(run.program().SecondsSinceStart(), 5.0);
  EXPECT_TRUE(run.ScreenIs(kDesktop));
}

// Xvfb has one mode only: the request fails, and the program ends quietly right after the splash.
TEST(Startup, AScreenWithout800x600EndsTheProgramAfterTheSplash) {
  const std::string script = ScriptOf({"Stop"});
  ProgramRun run(XServer::Kind::Xvfb, &script);
  ASSERT_TRUE(run.Ready());
  ASSERT_TRUE(WaitFor([&] { return run.Splash().has_value(); }, 4));
  EXPECT_EQ(run.x().VisibleWindows().size(), 1u) << "only the splash is shown";
  EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(12))) << "no error box may hold the program";
  EXPECT_GE(run.program().SecondsSinceStart(), 4.9);
  EXPECT_TRUE(run.ScreenIs(kDesktop));
}

TEST(Startup, AMissingLessonShowsItsErrorBoxDuringTheSplash) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  for (const bool with_folder : {false, true}) {
    ProgramRun run(XServer::Kind::DummyXorg);
    ASSERT_TRUE(run.Ready());
    if (with_folder) std::filesystem::create_directory(run.folder().path() / "Dode");
    const auto box = [&]() -> std::optional<XClient::TopWindow> {
      for (const auto& window : run.x().VisibleWindows()) {
        if (window.name == "Quelvo" && !(window.width == 392 && window.height == 266)) return window;
      }
      return std::nullopt;
    };
    ASSERT_TRUE(WaitFor([&] { return box().has_value() && run.Splash().has_value(); }, 4))
        << "no error box over the splash, folder " << with_folder;
    run.x().RequestClose(box()->id);
    ASSERT_TRUE(WaitFor([&] { return run.ScreenIs(kPlayer) && run.Player().has_value(); }, 12))
        << "the program did not go on after the box";
    run.program().Signal(SIGTERM);
    EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(5)));
  }
}

// The splash waits for a start-up error box that is still open when its time runs out.
TEST(Startup, TheSplashWaitsForAnOpenErrorBox) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  ProgramRun run(XServer::Kind::DummyXorg);
  ASSERT_TRUE(run.Ready());
  ASSERT_TRUE(WaitFor([&] { return WindowOfSize(run.x(), 392, 266).has_value(); }, 4));
  std::this_thread::sleep_for(std::chrono::milliseconds(6500));
  EXPECT_TRUE(run.ScreenIs(kDesktop));
  EXPECT_TRUE(run.Splash().has_value()) << "the splash ended under the open box";
  for (const auto& window : run.x().VisibleWindows()) {
    if (window.name == "Quelvo" && window.width != 392) run.x().RequestClose(window.id);
  }
  EXPECT_TRUE(WaitFor([&] { return run.ScreenIs(kPlayer) && run.Player().has_value(); }, 4));
  EXPECT_FALSE(run.Splash().has_value());
  run.program().Signal(SIGTERM);
  EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(5)));
  EXPECT_TRUE(WaitFor([&] { return run.ScreenIs(kDesktop); }, 3));
}

// `quelvo LESSON` from a folder that holds no lesson: the named file plays, and the restart button opens it
// again by its name, so a lesson saved over (by a rename, as editors do) plays as it now is.
TEST(Startup, ALessonGivenByPathPlaysFromAnotherFolderAndRestartReadsItAgain) {
  SKIP_UNLESS_ALLOWED(XServer::Kind::DummyXorg);
  const TempFolder lessons;
  const std::filesystem::path lesson = lessons.Write(
      "my lessons/урок 1.tvk", ScriptOf({"Clear", "Line", "10", "20", "200", "20", "3", "255", "Pause"}));
  // Relative to the program's own folder, a sibling of this one in the temporary folder.
  const std::filesystem::path relative = std::filesystem::path("..") / lessons.path().filename() / "my lessons" / "урок 1.tvk";
  ProgramRun run(XServer::Kind::DummyXorg, nullptr, 1024, 768, {relative.string()});
  ASSERT_TRUE(run.Ready());
  ASSERT_EQ(run.folder().path().parent_path(), lessons.path().parent_path());
  ASSERT_TRUE(WaitFor([&] { return run.ScreenIs(kPlayer) && run.Player().has_value(); }, 12)) << "no player";
  const auto painted = [&] { return run.x().ScreenPixel(500, 300) == kWhite && run.x().ScreenPixel(100, 100) != kWhite; };
  ASSERT_TRUE(WaitFor(painted, 4)) << "the player window was never painted";

  run.x().Type("Return");
  EXPECT_TRUE(WaitFor([&] { return run.x().ScreenPixel(100, 20) == 0xFF0000; }, 4)) << "the given lesson did not play";

  const std::filesystem::path saved = lessons.Write("saved.tvk", ScriptOf({"Clear", "Line", "10", "60", "200", "60", "3",
                                                                          "65280", "Pause"}));
  std::filesystem::rename(saved, lesson);
  run.x().Click(736, 516);  // "В начало"
  run.x().Type("Return");
  EXPECT_TRUE(WaitFor([&] { return run.x().ScreenPixel(100, 60) == 0x00FF00; }, 4)) << "the restart did not read the file again";
  EXPECT_EQ(run.x().ScreenPixel(100, 20), kWhite) << "the new lesson's Clear did not run first";

  run.x().Click(736, 580);  // "Выход"
  EXPECT_TRUE(ExitedNormally(run.program().WaitForExit(5)));
}

// Qt's -display is passed on: with no DISPLAY in the environment, the windows come up where it says.
TEST(Startup, TheToolkitsDisplayOptionPutsTheWindowsOnThatDisplay) {
  std::string why_not;
  const std::unique_ptr<XServer> server = XServer::Start(XServer::Kind::Xvfb, &why_not, 1024, 768, 16);
  ASSERT_TRUE(server) << why_not;
  const TempFolder folder;
  folder.Write("Dode/Dode.tvk", ScriptOf({"Stop"}));
  const XClient x(server->display());
  StartedProgram program(QUELVO_BINARY, folder.path(), "", {}, {"-display", server->display()});
  ASSERT_TRUE(x.Connected() && program.Started());
  EXPECT_TRUE(WaitFor([&] { return WindowOfSize(x, 392, 266).has_value(); }, 4)) << "no splash on that display";
  // Xvfb has no 800 x 600 mode: the program ends quietly after the splash, as on any such screen.
  EXPECT_TRUE(ExitedNormally(program.WaitForExit(12)));
}

}  // namespace
}  // namespace quelvo
