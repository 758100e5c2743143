// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on desktops the start-up tests do not cover: under a window manager (openbox), where the
// about window gets a frame and a caption of the window manager's and the user can minimize it, and on an
// 8-bit colour-mapped screen, which Qt cannot paint.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "pictures/PictureCatalogue.h"
#include "player/WindowLayout.h"
#include "tests/StartedProgram.h"
#include "tests/TempLesson.h"
#include "tests/WaitFor.h"
#include "tests/XServer.h"
// clang-format off
#include "tests/XClient.h"
#include "tests/WindowManager.h"
// clang-format on

namespace quelvo {
namespace {

using testing::ManagedWindows;
using testing::ScriptOf;
using testing::StartedProgram;
using testing::TempFolder;
using testing::WaitFor;
using testing::WindowManager;
using testing::XClient;
using testing::XServer;

std::string ProgramLog(const TempFolder& folder) {
  std::ifstream in(folder.path() / "program.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The about window in the running program, under openbox

constexpr int kPlayerWidth = 800, kPlayerHeight = 600;

QPoint Centre(const ControlPlace& control) { return control.rect.center(); }

// The managed, shown client of the given size, if there is one.
std::optional<Window> ShownClient(const ManagedWindows& x, int width, int height) {
  for (Window window : x.Stacking()) {
    const ManagedWindows::Rect client = x.Client(window);
    if (client.width == width && client.height == height && x.Normal(window)) return window;
  }
  return std::nullopt;
}

// What a user sees under a window manager: the captions exactly as the program gives them, the about window
// centred on the 800 x 600 screen the first time, and both ways of showing it (the authors button and the
// script's "Autors") bringing it back after the user minimized it.
TEST(ProgramUnderAWindowManager, AboutWindowCaptionPlaceAndComingBack) {
  if (!XServer::AllowedHere(XServer::Kind::DummyXorg))
    GTEST_SKIP() << "Xorg with a private configuration needs root";
  std::string why_not;
  const auto server = XServer::Start(XServer::Kind::DummyXorg, &why_not);
  ASSERT_TRUE(server) << why_not;
  const auto openbox = WindowManager::StartOpenbox(server->display(), &why_not);
  ASSERT_TRUE(openbox) << why_not;
  TempFolder folder;
  folder.Write("Dode/Dode.tvk", ScriptOf({"Autors", "Pause", "Autors", "Stop"}));
  StartedProgram program(QUELVO_BINARY, folder.path(), server->display());
  ASSERT_TRUE(program.Started());
  const ManagedWindows x(server->display());
  const XClient input(server->display());
  ASSERT_TRUE(x.Connected() && input.Connected());

  const auto splash = [&] { return ShownClient(x, 392, 266); };
  ASSERT_TRUE(WaitFor([&] { return splash().has_value(); }, 5)) << "no splash";
  EXPECT_EQ(x.NetWmName(*splash()), "Quelvo");
  const auto player = [&] { return ShownClient(x, kPlayerWidth, kPlayerHeight); };
  ASSERT_TRUE(WaitFor([&] { return player().has_value() && !splash(); }, 12)) << "no player after the splash";
  EXPECT_EQ(x.NetWmName(*player()), "Quelvo");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the first paint

  // The next button starts the lesson: "Autors", then "Pause".
  input.Click(Centre(kSpeedButton2).x(), Centre(kSpeedButton2).y());
  const auto about = [&] { return ShownClient(x, 392, 266); };
  ASSERT_TRUE(WaitFor([&] { return about().has_value(); }, 4)) << "\"Autors\" showed nothing";
  const Window window = *about();
  EXPECT_EQ(x.NetWmName(window), "О программе");
  EXPECT_EQ(x.WmName(window), "О программе");
  ASSERT_TRUE(WaitFor([&] { return x.FrameExtents(window).has_value() && x.OnTop(window); }, 4));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const ManagedWindows::Rect frame = x.Frame(window);
  EXPECT_LE(std::abs(2 * frame.x + frame.width - kPlayerWidth), 1) << frame.x << " " << frame.width;
  EXPECT_LE(std::abs(2 * frame.y + frame.height - kPlayerHeight), 1) << frame.y << " " << frame.height;
  EXPECT_GT(frame.height, 266) << "no frame";

  const std::vector<std::pair<const char*, ControlPlace>> ways = {
      {"the authors button", kSpeedButton4},
      {"the script's next \"Autors\"", kSpeedButton2},
  };
  for (const auto& [name, button] : ways) {
    SCOPED_TRACE(name);
    x.Minimize(window);
    ASSERT_TRUE(WaitFor([&] { return x.Iconic(window); }, 4)) << "openbox did not minimize it";
    input.Click(Centre(button).x(), Centre(button).y());
    EXPECT_TRUE(WaitFor([&] { return x.Normal(window) && x.OnTop(window); }, 4)) << "not back in front";
    // openbox animates the restore: the frame is back once the animation ends.
    EXPECT_TRUE(WaitFor([&] { return x.Frame(window) == frame; }, 2)) << "not where it was";
  }

  input.Click(Centre(kSpeedButton5).x(), Centre(kSpeedButton5).y());  // "Выход"
  const auto status = program.WaitForExit(5);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "the exit button did not end it";
}

// The splash on an 8-bit screen

// Reads screen colours through the screen's colour map, which is what a colour-mapped pixel means.
class MappedScreen {
 public:
  explicit MappedScreen(const std::string& display_name) : display_(XOpenDisplay(display_name.c_str())) {}
  ~MappedScreen() {
    if (display_) XCloseDisplay(display_);
  }
  MappedScreen(const MappedScreen&) = delete;
  MappedScreen& operator=(const MappedScreen&) = delete;

  bool Connected() const { return display_ != nullptr; }

  QImage Grab(int x, int y, int width, int height) const {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return {};
    // Each pixel value once: a query for every pixel would exceed the largest request.
    std::vector<unsigned long> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        pixels[static_cast<size_t>(row * width + column)] = XGetPixel(image, column, row);
      }
    }
    XDestroyImage(image);
    std::vector<unsigned long> values = pixels;
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::vector<XColor> colours(values.size());
    for (size_t i = 0; i < values.size(); ++i) colours[i].pixel = values[i];
    XQueryColors(display_, DefaultColormap(display_, DefaultScreen(display_)), colours.data(),
                 static_cast<int>(colours.size()));
    QImage grabbed(width, height, QImage::Format_RGB32);
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        const unsigned long pixel = pixels[static_cast<size_t>(row * width + column)];
        const XColor& colour = colours[static_cast<size_t>(
            std::lower_bound(values.begin(), values.end(), pixel) - values.begin())];
        grabbed.setPixel(column, row, qRgb(colour.red >> 8, colour.green >> 8, colour.blue >> 8));
      }
    }
    return grabbed;
  }

 private:
  Display* display_;
};

// How far two pictures are apart where an eye sees it, averaged over 8 x 8 blocks as a dithered screen is
// seen: the largest and the mean difference of a block's mean colour, in 0-255 channel steps.
struct BlockDifference {
  int largest = 255;
  double mean = 255;
};
BlockDifference Compare(const QImage& shown, const QImage& expected) {
  constexpr int kBlock = 8;
  BlockDifference difference{0, 0};
  int blocks = 0;
  for (int top = 0; top + kBlock <= expected.height(); top += kBlock) {
    for (int left = 0; left + kBlock <= expected.width(); left += kBlock) {
      int sums[2][3] = {};
      for (int y = top; y < top + kBlock; ++y) {
        for (int x = left; x < left + kBlock; ++x) {
          for (int which = 0; which < 2; ++which) {
            const QRgb pixel = (which == 0 ? shown : expected).pixel(x, y);
            sums[which][0] += qRed(pixel), sums[which][1] += qGreen(pixel), sums[which][2] += qBlue(pixel);
          }
        }
      }
      for (int channel = 0; channel < 3; ++channel) {
        const int step = std::abs(sums[0][channel] - sums[1][channel]) / (kBlock * kBlock);
        difference.largest = std::max(difference.largest, step);
        difference.mean += step;
      }
      ++blocks;
    }
  }
  difference.mean /= blocks * 3;
  return difference;
}

// The splash picture as Image1 shows it: stretched to 384 x 258.
QImage ExpectedImage1() {
  const Picture splash = SplashPicture();
  QImage picture(splash.width, splash.height, QImage::Format_RGB888);
  for (int y = 0; y < splash.height; ++y) {
    const auto row_bytes = static_cast<size_t>(splash.width) * 3;
    std::copy_n(splash.rgb.data() + static_cast<size_t>(y) * row_bytes, row_bytes, picture.scanLine(y));
  }
  return picture.scaled(384, 258, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_RGB32);
}

// On a true-colour screen the splash shows its picture exactly as Qt's smooth stretch of the decoded chart
// gives it.
TEST(SplashOnATrueColourScreen, ShowsItsPictureStretchedPixelForPixel) {
  std::string why_not;
  const auto server = XServer::Start(XServer::Kind::Xvfb, &why_not, 1024, 768, 24);
  ASSERT_TRUE(server) << why_not;
  TempFolder folder;
  folder.Write("Dode/Dode.tvk", ScriptOf({"Stop"}));
  StartedProgram program(QUELVO_BINARY, folder.path(), server->display());
  ASSERT_TRUE(program.Started());
  const MappedScreen screen(server->display());
  ASSERT_TRUE(screen.Connected());

  const QImage expected = ExpectedImage1();
  QImage shown;
  // The splash is centred; its picture 4 pixels inside. Looked at until painted, well within the 5 s.
  WaitFor(
      [&] {
        shown = screen.Grab((1024 - 392) / 2 + 4, (768 - 266) / 2 + 4, 384, 258);
        return shown == expected;
      },
      3.5);
  int differing = 0;
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) differing += shown.isNull() || shown.pixel(x, y) != expected.pixel(x, y);
  }
  EXPECT_EQ(differing, 0) << "of " << expected.width() * expected.height() << " pixels";
  program.Signal(SIGTERM);
  EXPECT_TRUE(program.WaitForExit(10).has_value());
}

// Qt paints nothing on an 8-bit colour-mapped screen (once: a black splash and "QPainter::begin: Paint
// device returned engine == 0"); the splash must show its picture in the colours the screen can give.
TEST(SplashOnAnEightBitScreen, ShowsItsPictureInTheColoursTheScreenHas) {
  std::string why_not;
  const auto server = XServer::Start(XServer::Kind::Xvfb, &why_not, 1024, 768, 8);
  ASSERT_TRUE(server) << why_not;
  TempFolder folder;
  folder.Write("Dode/Dode.tvk", ScriptOf({"Stop"}));
  StartedProgram program(QUELVO_BINARY, folder.path(), server->display());
  ASSERT_TRUE(program.Started());
  const XClient windows(server->display());
  const MappedScreen screen(server->display());
  ASSERT_TRUE(windows.Connected() && screen.Connected());

  std::optional<XClient::TopWindow> splash;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const auto& window : windows.VisibleWindows()) {
          if (window.width == 392 && window.height == 266) splash = window;
        }
        return splash.has_value();
      },
      4))
      << "no splash window";

  const QImage expected = ExpectedImage1();
  BlockDifference difference;
  QImage shown;
  // Shown is not yet painted: look until the picture is there or the splash time is nearly over.
  WaitFor(
      [&] {
        shown = screen.Grab(splash->x + 4, splash->y + 4, 384, 258);
        difference = shown.isNull() ? BlockDifference{} : Compare(shown, expected);
        return difference.largest <= 12 && difference.mean <= 1;
      },
      3.5);
  // Measured: largest 4, mean 0.05.
  EXPECT_LE(difference.largest, 12) << "mean difference " << difference.mean;
  EXPECT_LE(difference.mean, 1.0) << "largest difference " << difference.largest;
  // The picture's own common colours (the white ground, the bars' red, the curve's blue) get cells of their
  // own, so most pixels are exact, not dithered (measured: 81%).
  int exact = 0;
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) exact += shown.pixel(x, y) == expected.pixel(x, y);
  }
  EXPECT_GE(exact, expected.width() * expected.height() * 6 / 10);

  const auto status = program.WaitForExit(10);  // no 800 x 600 at 16 bits here: the program ends
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  const std::string log = ProgramLog(folder);
  for (const char* warning : {"QPainter", "paintEngine", "Unsupported screen format"}) {
    EXPECT_EQ(log.find(warning), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace quelvo
