// SPDX-License-Identifier: GPL-3.0-or-later
#include "stage/Conversions.h"

#include <algorithm>

#include "lesson/Cp1251.h"

namespace quelvo {

// Turns the program's bytes and decoded pictures into Qt's types, element by element or row by
// row, into storage allocated at full size beforehand. The image functions return a null image
// when Qt cannot create one.
QString Cp1251ToQString(std::string_view bytes) {
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  std::transform(bytes.begin(), bytes.end(), text.data(),
                 [](char byte) { return QChar(Cp1251ToUnicode(static_cast<unsigned char>(byte))); });
  return text;
}

QImage ImageOf(const Picture& picture) {
  QImage image(picture.width, picture.height, QImage::Format_RGB888);
  if (image.isNull()) return image;
  // Picture rows are packed without gaps, while QImage aligns each scan line to 4 bytes: at width
  // 3, 9 bytes are copied into a 12-byte line.
  const auto row_bytes = static_cast<size_t>(picture.width) * 3;
  for (int y = 0; y < picture.height; ++y) {
    std::copy_n(picture.rgb.data() + static_cast<size_t>(y) * row_bytes, row_bytes, image.scanLine(y));
  }
  return image;
}

QImage Rgb32ImageOf(const Picture& picture) {
  QImage image(picture.width, picture.height, QImage::Format_RGB32);
  if (image.isNull()) return image;
  const std::uint8_t* from = picture.rgb.data();
  for (int y = 0; y < picture.height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    // The source pointer runs on across rows, having no padding to skip; qRgb sets alpha to 255.
    for (int x = 0; x < picture.width; ++x, from += 3) row[x] = qRgb(from[0], from[1], from[2]);
  }
  return image;
}

}  // namespace quelvo
