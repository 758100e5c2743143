// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>
#include <string_view>

#include "pictures/PictureCatalogue.h"

namespace quelvo {

// Script text and the program's own captions, Windows-1251 bytes, as Qt text: one character a byte.
QString Cp1251ToQString(std::string_view bytes);

// A decoded picture as an image of its own size, Format_RGB888.
QImage ImageOf(const Picture& picture);

// The same as Format_RGB32, converted on this thread: a smooth stretch drawn from it gives ImageOf's pixels in
// less than half the time.
QImage Rgb32ImageOf(const Picture& picture);

}  // namespace quelvo
