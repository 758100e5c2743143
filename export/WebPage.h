// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <string>

#include "export/LessonRecording.h"

namespace quelvo {

// The page that plays `recording` in a browser: one HTML file with its script, style and pictures inside.
// `title` names the lesson in the browser's tab.
std::string WebPage(const LessonRecording& recording, const QString& title);

// An image as PNG bytes, exact: its colours as they are (eight-bit indexed when it has 256 or fewer), no
// colour space or gamma for a browser to convert by.
QByteArray ExactPng(const QImage& image);

}  // namespace quelvo
