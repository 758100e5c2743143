// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QRect>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "stage/Stage.h"

namespace quelvo::testing {

// Exact pixel comparisons for tests that render into a QImage. The checks return an
// AssertionResult, so a test wraps them in EXPECT_TRUE or ASSERT_TRUE. On a mismatch of pixels
// they hand the image, and the wrong points where they have them, to SaveFailure, whose file paths
// end up in the failure message. Image colours are 0xAARRGGBB and compared whole, alpha included,
// while script colours carry red in the lowest byte: red is 0xFFFF0000 in an image and 0x0000FF in
// a script.
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kBlue = 0xFF0000FF;

// Script colours (0x00BBGGRR) of the same.
constexpr Colour kScriptRed = 0x0000FF;
constexpr Colour kScriptGreen = 0x00FF00;
constexpr Colour kScriptBlue = 0xFF0000;

// Every pixel of `rect` (cut to the image) must have `colour`.
struct Area {
  QRect rect;
  QRgb colour;
};

// Exactly `count` pixels of `rect` must have `colour`.
struct Count {
  QRect rect;
  QRgb colour;
  int64_t count;
};

// Every character but letters and digits becomes an underscore: "Hello, world" gives
// "Hello__world". Names that differ only in punctuation therefore share their files, and the later
// failure overwrites the earlier.
inline std::string SafeName(std::string name) {
  for (char& c : name) {
    // The cast matters: isalnum is undefined for a negative char, which bytes above 127 are where
    // char is signed.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// Where failing tests leave their images.
inline std::filesystem::path ArtefactFolder() {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "quelvo-stage-failures";
  std::filesystem::create_directories(folder);
  return folder;
}

// Saves the image, and a diff where every wrong pixel is magenta over a faded copy; returns where.
inline std::string SaveFailure(const std::string& name, const QImage& actual,
                               const std::vector<QPoint>& wrong) {
  const std::filesystem::path folder = ArtefactFolder();
  const std::string base = SafeName(name);
  const std::string actual_path = (folder / (base + "-actual.png")).string();
  const std::string diff_path = (folder / (base + "-diff.png")).string();
  actual.save(QString::fromStdString(actual_path));
  // In RGB32 setPixel takes a colour; in an indexed format it would take a palette index.
  QImage diff = actual.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < diff.height(); ++y) {
    for (int x = 0; x < diff.width(); ++x) {
      const QColor c = QColor::fromRgb(diff.pixel(x, y));
      // A quarter of each channel on top of 192 stays in range: 0 becomes 192 and 255 becomes 255.
      // No faded pixel has green below 192, so magenta, with green 0, stands out.
      diff.setPixel(x, y, qRgb(192 + c.red() / 4, 192 + c.green() / 4, 192 + c.blue() / 4));
    }
  }
  for (const QPoint& p : wrong) diff.setPixel(p, qRgb(255, 0, 255));
  diff.save(QString::fromStdString(diff_path));
  return actual_path + " and " + diff_path;
}

inline std::string Hex(QRgb colour) {
  char text[16];
  std::snprintf(text, sizeof text, "#%08X", colour);
  return text;
}

// Goes through the areas in order, each row by row. A wrong pixel that lies in two areas counts
// twice, and an area wholly off the image checks nothing and passes.
inline ::testing::AssertionResult HasAreas(const QImage& image, const std::vector<Area>& areas,
                                           const std::string& name) {
  std::vector<QPoint> wrong;
  std::string first;
  for (const Area& area : areas) {
    // Without an overlap the intersection is an empty rectangle, whose right and bottom lie before
    // its left and top, so the loops don't run.
    const QRect rect = area.rect & image.rect();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
      for (int x = rect.left(); x <= rect.right(); ++x) {
        if (image.pixel(x, y) == area.colour) continue;
        if (wrong.empty()) {
          first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                  Hex(image.pixel(x, y)) + ", expected " + Hex(area.colour);
        }
        wrong.emplace_back(x, y);
      }
    }
  }
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << wrong.size() << " wrong pixels, first " << first << "; saved " << SaveFailure(name, image, wrong);
}

inline int64_t CountOf(const QImage& image, QRect rect, QRgb colour) {
  rect &= image.rect();
  int64_t count = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) count += image.pixel(x, y) == colour ? 1 : 0;
  }
  return count;
}

inline ::testing::AssertionResult HasCounts(const QImage& image, const std::vector<Count>& counts,
                                            const std::string& name) {
  // Stops at the first count that differs. No single pixel can be blamed, so the saved diff is
  // just the faded copy.
  for (const Count& c : counts) {
    const int64_t actual = CountOf(image, c.rect, c.colour);
    if (actual != c.count) {
      return ::testing::AssertionFailure() << actual << " pixels of " << Hex(c.colour) << " where " << c.count
                                           << " were expected; saved " << SaveFailure(name, image, {});
    }
  }
  return ::testing::AssertionSuccess();
}

// The two images must be equal pixel for pixel.
inline ::testing::AssertionResult SameImages(const QImage& actual, const QImage& expected,
                                             const std::string& name) {
  // The loop below reads both images at the same coordinates, so it needs equal sizes. Nothing is
  // saved for this failure.
  if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
  // QImage's == is false for images of different formats, so both are brought to RGB32 first. The
  // slow loop runs only when this comparison fails.
  if (actual.convertToFormat(QImage::Format_RGB32) == expected.convertToFormat(QImage::Format_RGB32)) {
    return ::testing::AssertionSuccess();
  }
  std::vector<QPoint> wrong;
  for (int y = 0; y < actual.height(); ++y) {
    for (int x = 0; x < actual.width(); ++x) {
      if (actual.pixel(x, y) != expected.pixel(x, y)) wrong.emplace_back(x, y);
    }
  }
  if (wrong.empty()) return ::testing::AssertionSuccess();
  // Saved under a name of its own, so that the files of the actual image don't overwrite it; both
  // diffs mark the same points.
  SaveFailure(name + "-expected", expected, wrong);
  return ::testing::AssertionFailure()
         << wrong.size() << " pixels differ, first at (" << wrong[0].x() << ", " << wrong[0].y()
         << "): " << Hex(actual.pixel(wrong[0])) << " instead of " << Hex(expected.pixel(wrong[0]))
         << "; saved " << SaveFailure(name, actual, wrong);
}

inline QImage WhiteImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  // A new QImage holds uninitialised pixels until it is filled.
  image.fill(kWhite);
  return image;
}

// Milliseconds that `work` takes.
template <typename Work>
double MillisecondsOf(Work&& work) {
  // The steady clock never runs backwards, so setting the system time can't distort the result.
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace quelvo::testing
