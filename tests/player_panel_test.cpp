// SPDX-License-Identifier: GPL-3.0-or-later
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QtTest>
#include <limits>

#include "stage/PanelLayout.h"
#include "stage/Stage.h"

using quelvo::PanelFont;
using quelvo::PanelLayout;

namespace {

// Checks how PanelLayout breaks a text into positioned lines for a box of 409 by 465 pixels. Each
// test builds a layout from a text, a PanelFont and this box, then reads the resulting lines'
// texts and rectangles; nothing is painted. Expected heights come from the same font's metrics at
// run time, so they hold for whatever font the machine supplies.
const QSize kPanelBox{409, 465};

QStringList LineTexts(const PanelLayout& layout) {
  QStringList texts;
  for (const PanelLayout::Line& line : layout.Lines()) texts << line.text;
  return texts;
}

}  // namespace

// Qt Test runs each function once per row of its namesake ending in _data, so a new case needs
// only a new row with the same columns.
class PanelLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void Lines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("markup shows as written") << "<b>x</b> &amp; <br>" << QStringList{"<b>x</b> &amp; <br>"};
    QTest::newRow("CR LF starts a new line") << "ab\r\ncd" << QStringList{"ab", "cd"};
    QTest::newRow("an empty line keeps its place") << "a\r\n\r\nb" << QStringList{"a", "", "b"};
    // Each lone LF or CR becomes a space, so the result is a single line.
    QTest::newRow("a lone LF or CR breaks nothing") << "a\nb\rc" << QStringList{"a b c"};
  }
  void Lines() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    const PanelLayout layout(text, PanelFont(8), kPanelBox);
    QCOMPARE(LineTexts(layout), lines);
    const int height = QFontMetrics(PanelFont(8)).height();
    for (size_t i = 0; i < layout.Lines().size(); ++i) {
      // Rows are evenly spaced from 0, so the empty line in "a\r\n\r\nb" takes a full row and "b"
      // starts at twice the height.
      QCOMPARE(layout.Lines()[i].rect.top(), qreal(int(i) * height));
    }
  }

  // Wrapped lines fit the width and lose no character; whole words stay whole unless one is wider than
  // the panel, which is then broken between characters.
  void Wrapping_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("words_whole");
    // Trimming drops the last space, so the text ends in 'd'.
    QTest::newRow("words") << QString("word ").repeated(200).trimmed() << true;
    QTest::newRow("a word wider than the panel") << QString("W").repeated(300) << false;
    QTest::newRow("a long word among words") << "short " + QString("m").repeated(200) + " tail" << false;
  }
  void Wrapping() {
    QFETCH(QString, text);
    QFETCH(bool, words_whole);
    const PanelLayout layout(text, PanelFont(8), kPanelBox);
    QVERIFY(layout.Lines().size() > 1);
    QString joined;
    for (const PanelLayout::Line& line : layout.Lines()) {
      QVERIFY2(line.rect.right() <= kPanelBox.width(), qPrintable(line.text));
      // The joined text below would not reveal a stray empty line.
      QVERIFY(!line.text.isEmpty());
      joined += line.text;
      // A line ending in 'w', 'o' or 'r' would mean a word was split.
      if (words_whole) QVERIFY2(line.text.endsWith(' ') || line.text.endsWith('d'), qPrintable(line.text));
    }
    // Spaces at the breaks must be kept too, or the joined text comes out shorter.
    QCOMPARE(joined, text);
  }

  // The panel has no scroll bars: only lines that start above its bottom edge are set at all.
  void NothingBelowTheBottom() {
    const QString text = QString("line\r\n").repeated(1000);
    const PanelLayout layout(text, PanelFont(8), kPanelBox);
    const int height = QFontMetrics(PanelFont(8)).height();
    // Division rounded up: at a height of 13, 477 / 13 gives 36 lines, the last starting at 455
    // and cut by the edge at 465.
    QCOMPARE(int(layout.Lines().size()), (kPanelBox.height() + height - 1) / height);
    for (const PanelLayout::Line& line : layout.Lines()) QVERIFY(line.rect.top() < kPanelBox.height());
  }

  // Any size, however large or small, and any amount of text are set in bounded time.
  void BoundedWork_data() {
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("text");
    const QString words = QString("слово ").repeated(2'000'000);  // 12 M characters
    QTest::newRow("default size, 12 M characters of words") << 0 << words;
    QTest::newRow("one word of 10 M characters") << 8 << QString("x").repeated(10'000'000);
    QTest::newRow("10 M characters of line breaks") << 8 << QString("\r\n").repeated(5'000'000);
    // These add no width, so a width limit alone would never end the line.
    QTest::newRow("10 M zero-width characters") << 8 << QString(QChar(0x200B)).repeated(10'000'000);
    QTest::newRow("largest size") << std::numeric_limits<int32_t>::max() << words;
    // This value has no positive counterpart in 32 bits, so plainly negating it would overflow.
    QTest::newRow("smallest size") << std::numeric_limits<int32_t>::min() << words;
    QTest::newRow("a cell height of one point") << -1 << words;
  }
  void BoundedWork() {
    QFETCH(int, points);
    QFETCH(QString, text);
    QElapsedTimer clock;
    // Started after the row's text is fetched, so only making the font and the layout is timed.
    clock.start();
    const PanelLayout layout(text, PanelFont(points), kPanelBox);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // Returning no lines would be fast too, so at least one is required at every size.
    QVERIFY(!layout.Lines().empty());
  }
};

// Also creates the application object, which QFontMetrics needs before any test runs.
QTEST_MAIN(PanelLayoutTest)
#include "player_panel_test.moc"
