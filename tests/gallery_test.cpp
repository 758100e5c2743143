// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QImage>
#include <cstdlib>
#include <string>

#include "tests/TempLesson.h"

namespace quelvo {
namespace {

// The guide's picture gallery is what quelvo-gallery draws from the real pictures today: a change to a
// picture, a slot size or the way slots show makes this fail until the gallery is drawn again.
TEST(PictureGallery, TheGuidesGalleryIsCurrent) {
  testing::TempFolder folder;
  const auto drawn = folder.path() / "gallery.png";
  const std::string command = std::string(QUELVO_GALLERY_BINARY) + " " + drawn.string();
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

  const QImage fresh = QImage(QString::fromStdString(drawn.string())).convertToFormat(QImage::Format_RGB32);
  const QImage shipped = QImage(QStringLiteral(QUELVO_SOURCE_DIR "/docs/picture-gallery.png"))
                             .convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(fresh.isNull());
  ASSERT_FALSE(shipped.isNull()) << "docs/picture-gallery.png is missing";
  EXPECT_TRUE(fresh == shipped) << "docs/picture-gallery.png is out of date: run build/quelvo-gallery "
                                   "docs/picture-gallery.png";
}

}  // namespace
}  // namespace quelvo
