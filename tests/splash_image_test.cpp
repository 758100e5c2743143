// SPDX-License-Identifier: GPL-3.0-or-later
// The splash picture as the splash window gets it: stretched in bands into a 32-bit image, it must be the
// picture Qt's own smooth stretch gives, pixel for pixel.
#include <gtest/gtest.h>

#include <QImage>

#include "pictures/PictureCatalogue.h"
#include "shell/Form1.h"
#include "shell/Startup.h"
#include "stage/Conversions.h"

namespace quelvo {
namespace {

TEST(SplashImage, IsThePictureAsQtStretchesItInTheWindowsFormat) {
  const QImage image = SplashImage();
  EXPECT_EQ(image.size(), TForm1::kPictureSize);
  EXPECT_EQ(image.format(), QImage::Format_RGB32);
  const QImage stretched = ImageOf(SplashPicture())
                               .scaled(TForm1::kPictureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGB32);
  int differing = 0;
  for (int y = 0; y < stretched.height() && image.size() == stretched.size(); ++y) {
    for (int x = 0; x < stretched.width(); ++x) differing += image.pixel(x, y) != stretched.pixel(x, y);
  }
  EXPECT_EQ(differing, 0) << "of " << stretched.width() * stretched.height() << " pixels";
}

}  // namespace
}  // namespace quelvo
