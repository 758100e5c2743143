// SPDX-License-Identifier: GPL-3.0-or-later
// Backspace in the whole program on a real X server of the test's own, seen as the student sees it: the
// window's pixels on the screen.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/StartedProgram.h"
#include "tests/TempLesson.h"
#include "tests/WaitFor.h"
#include "tests/XServer.h"
// clang-format off
#include "tests/XClient.h"
// clang-format on

namespace quelvo {
namespace {

using testing::ScriptOf;
using testing::StartedProgram;
using testing::TempFolder;
using testing::WaitFor;
using testing::XClient;
using testing::XServer;

using Pixels = std::vector<uint32_t>;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;

// Three pages; the last command drawn before each halt leaves a mark at a point of its own, so the test
// knows when the page is complete.
const std::string kLesson = ScriptOf(
    {"Im4N", "Clear", "Memo", "10",    "one", "Line",    "10",       "20",   "300",       "20", "5",
     "255",  "Pause", "Im4V", "184",   "80",  "MemoAdd", "12",       "two",  "Rectangle", "50", "100",
     "150",  "200",   "1",    "65280", "1",   "Pause",   "Clear",    "Im4N", "Memo",      "8",  "three",
     "Line", "10",    "300",  "300",   "300", "5",       "16711680", "Stop"});

struct Mark {
  int x, y;
  uint32_t colour;
};
constexpr Mark kMarks[] = {{100, 20, kRed}, {100, 150, kGreen}, {100, 300, kBlue}};

size_t Differing(const Pixels& a, const Pixels& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  size_t count = 0;
  for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i] ? 1u : 0u;
  return count;
}

class GoingBackRun {
 public:
  GoingBackRun() {
    std::string why_not;
    // One 800 x 600 mode at 16 bits: the player's own screen.
    server_ = XServer::Start(XServer::Kind::Xvfb, &why_not, 800, 600, 16);
    if (!server_) {
      ADD_FAILURE() << "no X server: " << why_not;
      return;
    }
    folder_.Write("Dode/Dode.tvk", kLesson);
    x_ = std::make_unique<XClient>(server_->display());
    program_ = std::make_unique<StartedProgram>(QUELVO_BINARY, folder_.path(), server_->display());
  }

  bool Ready() const { return server_ && x_ && x_->Connected() && program_ && program_->Started(); }
  XClient& x() { return *x_; }
  StartedProgram& program() { return *program_; }

  bool PlayerShown() {
    for (const auto& window : x_->VisibleWindows()) {
      if (window.width == 800 && window.height == 600 && window.x == 0 && window.y == 0) return true;
    }
    return false;
  }
  Pixels Window() { return x_->ScreenPixels(0, 0, 800, 600); }

  // The window once it has stayed the same for longer than a step takes.
  Pixels Settled() {
    Pixels last = Window();
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      Pixels now = Window();
      if (now == last) return now;
      last = std::move(now);
    }
    return last;
  }
  // Enter, then the page `page` (0..2) complete and halted.
  Pixels PlayTo(int page) {
    x_->Type("Return");
    const Mark& mark = kMarks[page];
    EXPECT_TRUE(WaitFor([&] { return x_->ScreenPixel(mark.x, mark.y) == mark.colour; }, 10))
        << "page " << page;
    return Settled();
  }
  bool Becomes(const Pixels& expected) {
    return WaitFor([&] { return Window() == expected; }, 5);
  }

 private:
  std::unique_ptr<XServer> server_;
  TempFolder folder_;
  std::unique_ptr<XClient> x_;
  std::unique_ptr<StartedProgram> program_;
};

TEST(GoingBack, BackspaceShowsThePauseBeforeAndEnterPlaysOnAsTheFirstTime) {
  GoingBackRun run;
  ASSERT_TRUE(run.Ready());
  ASSERT_TRUE(WaitFor([&] { return run.PlayerShown(); }, 15)) << "no full-screen player window";
  ASSERT_TRUE(WaitFor([&] { return run.x().ScreenPixel(500, 300) == kWhite; }, 5)) << "never painted";

  const Pixels first = run.PlayTo(0);
  const Pixels second = run.PlayTo(1);
  ASSERT_GT(Differing(first, second), 1000u);

  run.x().Type("BackSpace");
  EXPECT_TRUE(run.Becomes(first)) << Differing(run.Window(), first) << " pixels differ from the first pause";
  run.x().Type("BackSpace");  // at the first pause: nothing
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Differing(run.Window(), first), 0u) << "Backspace at the first pause changed the window";

  run.x().Type("Return");
  EXPECT_TRUE(run.Becomes(second)) << Differing(run.Window(), second)
                                   << " pixels differ from the second pause";
  EXPECT_EQ(Differing(run.Settled(), second), 0u);

  // From the Stop, whose next button is greyed, back to the second pause with the button as it was there.
  const Pixels stopped = run.PlayTo(2);
  ASSERT_GT(Differing(stopped, second), 1000u);
  run.x().Type("BackSpace");
  EXPECT_TRUE(run.Becomes(second)) << Differing(run.Window(), second)
                                   << " pixels differ after going back from Stop";

  // The restart button forgets the pauses passed: nothing to go back to, and the restarted lesson's first
  // pause has nothing before it.
  run.x().Click(736, 516);  // "В начало"
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Pixels restarted = run.Settled();
  run.x().Type("BackSpace");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Differing(run.Window(), restarted), 0u) << "Backspace after the restart changed the window";
  const Pixels again = run.PlayTo(0);
  EXPECT_EQ(Differing(again, first), 0u) << "the restarted lesson's first pause";
  run.x().Type("BackSpace");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Differing(run.Window(), again), 0u) << "Backspace at the restarted lesson's first pause";

  run.x().Click(736, 580);  // "Выход"
  const std::optional<int> status = run.program().WaitForExit(5);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
}  // namespace quelvo
