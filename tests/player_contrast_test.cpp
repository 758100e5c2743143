// SPDX-License-Identifier: GPL-3.0-or-later
// High contrast in the player window, read from what its backing store holds: the colour the panel's text
// is drawn in, and the speed control's focus frame.
#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <set>

#include "player_fixture.h"
#include "player/WindowLayout.h"

using quelvo::kPanelRect;
using quelvo::kTrackBar1;
using quelvo::testing::PlayerFixture;
using quelvo::testing::SaveFailure;
using quelvo::testing::ScriptOf;

namespace {

// The guidelines' relative luminance and contrast ratio, worked out here on its own.
double Luminance(QColor colour) {
  double sum = 0;
  const double weights[] = {0.2126, 0.7152, 0.0722};
  const double channels[] = {colour.redF(), colour.greenF(), colour.blueF()};
  for (int i = 0; i < 3; ++i) {
    const double c = channels[i];
    sum += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return sum;
}
double Ratio(QColor a, QColor b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette PaletteOf(QColor window, QColor window_text, QColor base, QColor text, QColor disabled_text) {
  QPalette palette = QApplication::style()->standardPalette();
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::Button, window);
  palette.setColor(QPalette::WindowText, window_text);
  palette.setColor(QPalette::ButtonText, window_text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Disabled, QPalette::Text, disabled_text);
  return palette;
}

// The colours inside `rect` of `image`.
std::set<QRgb> ColoursIn(const QImage& image, const QRect& rect) {
  std::set<QRgb> colours;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) colours.insert(image.pixel(x, y) & 0xFFFFFF);
  }
  return colours;
}

// The ink of a text on `background`: of the colours present, the one that stands out most.
QColor InkOf(const std::set<QRgb>& colours, QColor background) {
  QColor ink = background;
  for (QRgb colour : colours) {
    if (Ratio(QColor(colour), background) > Ratio(ink, background)) ink = QColor(colour);
  }
  return ink;
}

struct ContrastSetting {
  explicit ContrastSetting(const QByteArray& value) {
    if (value.isEmpty()) {
      qunsetenv("QUELVO_CONTRAST");
    } else {
      qputenv("QUELVO_CONTRAST", value);
    }
  }
  ~ContrastSetting() {
    qunsetenv("QUELVO_CONTRAST");
    QApplication::setPalette(QApplication::style()->standardPalette());
  }
};

}  // namespace

class PlayerContrastTest : public QObject {
  Q_OBJECT

 private slots:
  void PanelText_data() {
    QTest::addColumn<QByteArray>("setting");  // QUELVO_CONTRAST
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<bool>("high");  // the text in the palette's text colour (or black or white)
    QTest::addColumn<QColor>("ink");  // expected, when high

    const QPalette standard = QApplication::style()->standardPalette();
    const QPalette black_on_white = PaletteOf(Qt::white, Qt::black, Qt::white, Qt::black, QColor(128, 128, 128));
    const QPalette white_on_black = PaletteOf(Qt::black, Qt::white, Qt::black, Qt::white, QColor(128, 128, 128));
    const QPalette faint_text = PaletteOf(QColor(239, 239, 239), QColor(60, 60, 60), Qt::white,
                                          QColor(150, 150, 150), QColor(200, 200, 200));
    QTest::newRow("the usual palette keeps its grey") << QByteArray() << standard << false << QColor();
    QTest::newRow("asked for, on the usual palette")
        << QByteArray("high") << standard << true << standard.color(QPalette::Active, QPalette::Text);
    QTest::newRow("a high-contrast theme, black on white")
        << QByteArray() << black_on_white << true << QColor(Qt::black);
    QTest::newRow("a high-contrast theme, white on black")
        << QByteArray() << white_on_black << true << QColor(Qt::white);
    QTest::newRow("normal asked for, on a high-contrast theme")
        << QByteArray("normal") << white_on_black << false << QColor();
    // Asked for where the palette's own text is too faint for 7:1: black instead.
    QTest::newRow("asked for, the palette's text too faint")
        << QByteArray("high") << faint_text << true << QColor(Qt::black);
  }
  void PanelText() {
    QFETCH(QByteArray, setting);
    QFETCH(QPalette, palette);
    QFETCH(bool, high);
    QFETCH(QColor, ink);
    const ContrastSetting contrast(setting);
    QApplication::setPalette(palette);
    PlayerFixture player(ScriptOf({"Memo", "10", "Explanation in the panel", "Pause"}));
    QVERIFY(player.Show());
    player.Step();
    QTRY_VERIFY(player.form->Memo1()->Text().startsWith("Explanation"));

    const QImage shown = player.BackingStore();
    const QRect panel = kPanelRect & QRect(0, 0, 800, 600);
    const QColor background = palette.color(QPalette::Active, QPalette::Base);
    const std::set<QRgb> colours = ColoursIn(shown, panel);
    const QColor drawn = InkOf(colours, background);
    if (high) {
      if (drawn != ink) SaveFailure(shown, QTest::currentDataTag());
      QCOMPARE(drawn, ink);
      QVERIFY2(Ratio(drawn, background) >= 7.0, qPrintable(QString::number(Ratio(drawn, background))));
    } else {
      // The grey of disabled text (darkened where a theme makes it too pale to read), not the text colour.
      QVERIFY(drawn != background);
      QVERIFY(drawn != palette.color(QPalette::Active, QPalette::Text));
      QVERIFY(Ratio(drawn, background) >= 4.5);
    }
  }

  // With high contrast the focused speed control is framed in the window text colour, which stands out
  // against the window; without it the style's own look is left alone.
  void FocusFrame_data() {
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<bool>("framed");
    QTest::newRow("high contrast") << QByteArray("high") << true;
    QTest::newRow("normal") << QByteArray("normal") << false;
  }
  void FocusFrame() {
    QFETCH(QByteArray, setting);
    QFETCH(bool, framed);
    const ContrastSetting contrast(setting);
    PlayerFixture player(ScriptOf({"Pause"}));
    QVERIFY(player.Show());
    QTRY_VERIFY(player.form->TrackBar1()->hasFocus());
    QCoreApplication::processEvents();

    const QImage shown = player.BackingStore();
    const QPalette palette = player.form->TrackBar1()->palette();
    const QColor frame = palette.color(QPalette::Active, QPalette::WindowText);
    const QRect bar = kTrackBar1.rect;
    int frame_pixels = 0, border_pixels = 0;
    for (const QRect& edge : {QRect(bar.left(), bar.top(), bar.width(), 2), QRect(bar.left(), bar.bottom() - 1, bar.width(), 2),
                              QRect(bar.left(), bar.top(), 2, bar.height()), QRect(bar.right() - 1, bar.top(), 2, bar.height())}) {
      for (int y = edge.top(); y <= edge.bottom(); ++y) {
        for (int x = edge.left(); x <= edge.right(); ++x) {
          ++border_pixels;
          frame_pixels += QColor(shown.pixel(x, y)) == frame ? 1 : 0;
        }
      }
    }
    if (framed) {
      if (frame_pixels != border_pixels) SaveFailure(shown, "focus frame");
      QCOMPARE(frame_pixels, border_pixels);
      QVERIFY(Ratio(frame, palette.color(QPalette::Active, QPalette::Button)) >= 3.0);
    } else {
      QVERIFY2(frame_pixels < border_pixels / 2, qPrintable(QString::number(frame_pixels)));
    }
  }
};

QTEST_MAIN(PlayerContrastTest)
#include "player_contrast_test.moc"
