// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace quelvo {

// The authors' tools draw and measure with the player's fonts but never show a window: they run on Qt's
// offscreen platform unless told otherwise, and pass on only the toolkit's critical messages (its notes
// about the session, a missing runtime folder and the like, are no concern of an author). Call before the
// application object is made.
inline void PrepareOffscreenTool() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg || type == QtCriticalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
  });
}

}  // namespace quelvo
