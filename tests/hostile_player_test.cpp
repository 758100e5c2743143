// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile lesson scripts played through the real player window on the offscreen platform: huge lines,
// huge scripts, extreme numbers, bytes no editor writes, and a script that changes under the player. Each
// must finish promptly, raise exactly the errors a user would see, and leave the window answering its
// buttons. The big cases hold hundreds of megabytes, so only one case runs at a time (see hostile.cmake).

#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lesson/Cp1251.h"
#include "lesson/Errors.h"
#include "lesson/Interpreter.h"
#include "player/ErrorBox.h"
#include "player_fixture.h"
#include "stage/Conversions.h"
#include "stage/Stage.h"
#include "tests/ScriptRun.h"

using quelvo::TForm2;
using quelvo::testing::PlayerFixture;
using quelvo::testing::ScriptOf;

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr size_t kMiB = size_t{1} << 20;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kRed = 0xFFFF0000;    // script colour 255
constexpr QRgb kGreen = 0xFF00FF00;  // script colour 65280
constexpr QRgb kBlue = 0xFF0000FF;   // script colour 16711680

// Bounds on wall time are generous: the sanitizer build runs about three times slower than the normal
// one, and test machines are shared. They catch a hang or a quadratic blow-up, not a slow day.
constexpr double kBigCaseSeconds = 20;
constexpr double kSmallCaseSeconds = 5;

constexpr int kChangedLines = 200'000;

std::string Number(int64_t value) { return std::to_string(value); }

// `size` bytes of `pattern` over and over.
std::string Repeated(std::string_view pattern, size_t size) {
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() + pattern.size() <= size) bytes.append(pattern);
  bytes.append(pattern.substr(0, size - bytes.size()));
  return bytes;
}

std::string ConversionMessage(std::string_view line) {
  return "'" + std::string(line) + "' is not a valid integer value";
}

double SecondsOf(const QElapsedTimer& clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e9; }

// The resident high-water mark of this process, which the kernel lets us reset, so each case sees its own.
struct PeakMemory {
  static void Reset() { std::ofstream("/proc/self/clear_refs") << "5"; }
  static size_t MiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
      if (key == "VmHWM:") {
        size_t kib = 0;
        status >> kib;
        return kib / 1024;
      }
      status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
  }
};

// For the record of how long each case takes on each build.
void Report(const char* what, const QElapsedTimer& clock) {
  qInfo("timing: %s: %.3f s, peak %zu MiB", what, SecondsOf(clock), PeakMemory::MiB());
}

void Click(PlayerFixture& player, const quelvo::SpeedButton& button) {
  QTest::mouseClick(player.form.get(), Qt::LeftButton, Qt::NoModifier, button.Rect().center());
}

// Steps as ticks would, letting the window paint every few thousand steps (painting after each one would
// make a million steps take minutes), until the script is read to its end or `limit` steps have run;
// returns the steps run.
int64_t PlayToTheEnd(PlayerFixture& player, int64_t limit) {
  int64_t steps = 0;
  while (steps < limit && !player.form->LessonEnded()) {
    player.form->Timer1Timer();
    ++steps;
    if (steps % 4096 == 0) QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  return steps;
}

// After a hostile case the window must still answer its user: the restart button reopens the script (or
// reports why it cannot), the next button starts the real step timer and its tick reads the script (or
// fails with I/O error 104 when there is none), and the exit button closes the window.
void ExpectResponsive(PlayerFixture& player, const std::string& restart_error = {}) {
  TForm2& form = *player.form;
  std::vector<std::string>& messages = player.errors.messages;
  const size_t before = messages.size();

  Click(player, form.SpeedButton3());
  QVERIFY(form.SpeedButton2().Enabled());
  if (restart_error.empty()) {
    QCOMPARE(messages.size(), before);
    QVERIFY(form.Script().IsOpen());
    QCOMPARE(form.Script().LinesRead(), int64_t{0});
  } else {
    QCOMPARE(messages.size(), before + 1);
    QCOMPARE(messages.back(), restart_error);
    QVERIFY(!form.Script().IsOpen());
  }

  Click(player, form.SpeedButton2());
  QVERIFY(form.Timer1().Enabled());
  if (restart_error.empty()) {
    QTRY_VERIFY_WITH_TIMEOUT(form.Script().LinesRead() > 0 || form.Script().PastEnd(), 10000);
  } else {
    QTRY_VERIFY_WITH_TIMEOUT(messages.size() > before + 1, 10000);
    QCOMPARE(messages.back(), std::string("I/O error 104"));
    Click(player, form.SpeedButton3());
    QCOMPARE(messages.back(), std::string("I/O error 103"));
  }

  Click(player, form.SpeedButton5());
  QCOMPARE(player.closed, 1);
  QVERIFY(!form.isVisible());
}

// Where a 200 MB line stands in its script, and so what reading it must do.
enum class BigLineRole { CommandWord, IntegerParameter, MemoText, MemoAddText, SurfaceText };

struct Probe {
  QPoint at;
  QRgb colour;
};

// A script of extreme numbers and the pixels of the window it must leave.
struct GeometryCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<Probe> probes;
};

std::vector<Probe> CornersAndMiddle(QRgb colour) {
  return {
      {{0, 0}, colour}, {{391, 0}, colour}, {{0, 464}, colour}, {{391, 464}, colour}, {{200, 230}, colour}};
}

const std::vector<GeometryCase>& GeometryCases() {
  static const std::vector<GeometryCase> cases{
      {"thin diagonal from the lowest corner of the range to the highest",
       {"Line", Number(kMin), Number(kMin), Number(kMax), Number(kMax), "1", "255"},
       {{{0, 0}, kRed}, {{100, 100}, kRed}, {{391, 391}, kRed}, {{1, 0}, kWhite}, {{100, 101}, kWhite}}},
      {"thin horizontal across the whole range",
       {"Line", Number(kMin), "10", Number(kMax), "10", "0", "255"},
       {{{0, 10}, kRed}, {{391, 10}, kRed}, {{0, 9}, kWhite}, {{391, 11}, kWhite}}},
      {"thin vertical across the whole range, drawn upwards",
       {"Line", "20", Number(kMax), "20", Number(kMin), "1", "65280"},
       {{{20, 0}, kGreen}, {{20, 464}, kGreen}, {{19, 0}, kWhite}, {{21, 464}, kWhite}}},
      {"wide line along the far edge of the range misses the surface",
       {"Line", Number(kMin), Number(kMin), Number(kMin), Number(kMax), "5", "255"},
       CornersAndMiddle(kWhite)},
      {"widest pen, a dot in the middle",
       {"Line", "100", "100", "100", "100", Number(kMax), "255"},
       CornersAndMiddle(kRed)},
      {"widest pen from corner to corner of the range",
       {"Line", Number(kMin), Number(kMin), Number(kMax), Number(kMax), Number(kMax), "16711680"},
       CornersAndMiddle(kBlue)},
      {"a negative pen width is ignored",
       {"Line", "0", "0", "0", "0", Number(kMin), "255", "Line", "10", "10", "20", "10", "-1", "255"},
       {{{10, 10}, kRed}, {{19, 10}, kRed}, {{20, 10}, kWhite}, {{10, 11}, kWhite}}},
      {"solid rectangle over the whole range",
       {"Rectangle", Number(kMin), Number(kMin), Number(kMax), Number(kMax), "1", "255", "1"},
       CornersAndMiddle(kRed)},
      {"solid rectangle over the whole range, corners reversed",
       {"Rectangle", Number(kMax), Number(kMax), Number(kMin), Number(kMin), "1", "65280", "1"},
       CornersAndMiddle(kGreen)},
      {"cross hatch over the whole range keeps its grid",
       {"Rectangle", Number(kMin), Number(kMin), Number(kMax), Number(kMax), "2", "255", "1"},
       {{{4, 0}, kRed}, {{0, 3}, kRed}, {{388, 459}, kRed}, {{0, 0}, kWhite}, {{5, 5}, kWhite}}},
      {"rectangle outlined with the widest pen",
       {"Line", "0", "0", "0", "0", "1", "255", "Rectangle", "10", "10", "20", "20", "1", "65280",
        Number(kMax)},
       CornersAndMiddle(kRed)},
      {"Clear with the widest pen paints the surface in the pen colour",
       {"Line", Number(kMin), Number(kMin), Number(kMin), Number(kMin), Number(kMax), "255", "Clear"},
       CornersAndMiddle(kRed)},
      {"surface text at the top end of the range",
       {"Text", Number(kMax), Number(kMax), "255", "Far away", "Text", Number(kMax), "0", "0", "Wraps"},
       CornersAndMiddle(kWhite)},
      {"surface text at the bottom end of the range",
       {"Text", Number(kMin), Number(kMin), "255", "Far away", "Text", Number(kMin), "0", "0", "Wraps"},
       CornersAndMiddle(kWhite)},
      {"slots shown at the ends of the range",
       {"Clear", "Im1V", Number(kMin), Number(kMin), "Im22V", Number(kMax), Number(kMax), "Im2V",
        Number(kMin), Number(kMax), "Im3V", Number(kMax), Number(kMin), "Im1V", Number(kMax), Number(kMax),
        "Im22V", Number(kMin), Number(kMin)},
       CornersAndMiddle(kWhite)},
  };
  return cases;
}

}  // namespace

// What happens to the script's file while the lesson plays from it.
enum class Change {
  TruncatedToNothing,
  TruncatedMidLine,
  RewrittenInPlace,
  ReplacedByRename,
  Deleted,
  FolderRemoved,
  ReplacedByFolder,
  ReplacedByFifo,
};

Q_DECLARE_METATYPE(BigLineRole)
Q_DECLARE_METATYPE(Change)

class HostilePlayerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QCoreApplication::setApplicationName("Quelvo"); }

  // One line of 200 MB, in each place a line can stand. Reading it takes one pass; what it becomes (a
  // word that names nothing, a conversion error carrying all of it, the panel's text, a surface text) is
  // whole and exact, and the lesson reads on after it.
  void BigLine_data() {
    QTest::addColumn<BigLineRole>("role");
    QTest::addColumn<std::vector<std::string>>("before");
    QTest::newRow("command word") << BigLineRole::CommandWord << std::vector<std::string>{};
    QTest::newRow("integer parameter")
        << BigLineRole::IntegerParameter << std::vector<std::string>{"Line", "10"};
    QTest::newRow("Memo text") << BigLineRole::MemoText << std::vector<std::string>{"Memo", "12"};
    QTest::newRow("MemoAdd text") << BigLineRole::MemoAddText << std::vector<std::string>{"MemoAdd", "12"};
    QTest::newRow("surface text") << BigLineRole::SurfaceText
                                  << std::vector<std::string>{"Text", "5", "5", "0"};
  }
  void BigLine() {
    QFETCH(BigLineRole, role);
    QFETCH(std::vector<std::string>, before);
    constexpr size_t kSize = 200 * kMiB;
    // Words of Windows-1251 letters, digits and a keyword, so the panel has something to wrap.
    const std::string kPattern = quelvo::EncodeCp1251("Урок 12 Line ёЖ ");
    QCOMPARE(kSize % kPattern.size(), size_t{0});
    std::string line = Repeated(kPattern, kSize);
    std::string script;
    script.reserve(kSize + 100);
    for (const std::string& word : before) script.append(word).append("\r\n");
    script.append(line).append("\r\n").append(ScriptOf({"20", "30", "40", "1", "0", "Memo", "8", "after"}));

    PeakMemory::Reset();
    PlayerFixture player(script);
    script = std::string();
    QVERIFY(player.Show());
    TForm2& form = *player.form;
    const QString welcome = form.Memo1()->Text();

    QElapsedTimer clock;
    clock.start();
    player.Step();
    const double seconds = SecondsOf(clock);
    Report("big step", clock);
    QVERIFY2(seconds < kBigCaseSeconds, qPrintable(QString::number(seconds)));
    QCOMPARE(form.Script().LinesRead(), int64_t(before.size() + 1));

    switch (role) {
      case BigLineRole::IntegerParameter:
        QCOMPARE(player.errors.messages.size(), size_t{1});
        QVERIFY(player.errors.messages[0] == ConversionMessage(line));
        QVERIFY(!form.LessonStage().HasBackingImage());
        break;
      case BigLineRole::MemoText:
        QVERIFY(player.errors.messages.empty());
        QVERIFY(form.Memo1()->Text() == quelvo::Cp1251ToQString(line));
        QVERIFY(!form.Memo1()->Layout().Lines().empty());
        QVERIFY(quelvo::Cp1251ToQString(line).startsWith(form.Memo1()->Layout().Lines().front().text));
        break;
      case BigLineRole::MemoAddText:
        QVERIFY(player.errors.messages.empty());
        QVERIFY(form.Memo1()->Text() == welcome + "\r\n" + quelvo::Cp1251ToQString(line));
        break;
      case BigLineRole::SurfaceText: {
        QVERIFY(player.errors.messages.empty());
        const QImage& surface = *form.LessonStage().BackingImage();
        int inked = 0;
        for (int x = 5; x < surface.width(); ++x) inked += surface.pixel(x, 9) != kWhite;
        QVERIFY2(inked > 20, "the text's first characters are not on the surface");
        // The position moved on by the width of the whole text, wrapping as 32-bit numbers do: the line
        // repeats its pattern a whole number of times, and the face neither kerns nor joins.
        const int64_t pattern_width =
            QFontMetrics(quelvo::SurfaceFont()).horizontalAdvance(quelvo::Cp1251ToQString(kPattern));
        const auto wrapped = static_cast<int32_t>(
            static_cast<uint32_t>(5 + static_cast<uint64_t>(pattern_width) * (kSize / kPattern.size())));
        QCOMPARE(form.LessonStage().PenPosition(), QPoint(wrapped, 5));
        break;
      }
      case BigLineRole::CommandWord:
        QVERIFY(player.errors.messages.empty());
        QCOMPARE(form.Memo1()->Text(), welcome);
        break;
    }
    line = std::string();
    // What the window holds of the line (the reader's buffer, the interpreter's text, the panel's bytes
    // and its UTF-16 text) stays a small multiple of it.
    QVERIFY2(PeakMemory::MiB() < 20 * kSize / kMiB, qPrintable(QString::number(PeakMemory::MiB())));

    // The lesson goes on after the line: the parameters left over are words, then "Memo" runs.
    const size_t errors = player.errors.messages.size();
    clock.restart();
    PlayToTheEnd(player, 100);
    QCOMPARE(player.errors.messages.size(), errors);
    QCOMPARE(form.Memo1()->Text(), QString("after"));
    QVERIFY(SecondsOf(clock) < kBigCaseSeconds);
    Report("rest", clock);
    ExpectResponsive(player);
  }

  // A million lines, played step by step as the timer would (a million ticks of the real timer would take
  // days): each step costs what its own command costs, whatever came before.
  void MillionLines_data() {
    QTest::addColumn<std::vector<std::string>>("block");
    QTest::addColumn<int>("steps_per_block");
    QTest::addColumn<QString>("panel");
    QTest::newRow("one-line commands")
        << std::vector<std::string>{"Im1N", "Pause", "Autors", "line", ""} << 5 << QString();
    QTest::newRow("every kind of command")
        << std::vector<std::string>{"Line", "-5",        "7",       "400", "300",    "3",    "255",  "Memo",
                                    "8",    "first",     "MemoAdd", "10",  "second", "Im5V", "300",  "200",
                                    "Im5N", "Rectangle", "10",      "10",  "50",     "40",   "2",    "65280",
                                    "1",    "Text",      "30",      "60",  "0",      "Text", "Stop", "12"}
        // 32 lines
        << 9 << QString("first\r\nsecond");
  }
  void MillionLines() {
    QFETCH(std::vector<std::string>, block);
    QFETCH(int, steps_per_block);
    QFETCH(QString, panel);
    constexpr int64_t kLines = 1'000'000;
    QCOMPARE(kLines % int64_t(block.size()), int64_t{0});
    const int64_t blocks = kLines / int64_t(block.size());
    std::string once;
    for (const std::string& line : block) once.append(line).append("\r\n");
    std::string script;
    script.reserve(once.size() * size_t(blocks));
    for (int64_t i = 0; i < blocks; ++i) script.append(once);

    PeakMemory::Reset();
    PlayerFixture player(script);
    script = std::string();
    QVERIFY(player.Show());
    const QString welcome = player.form->Memo1()->Text();

    QElapsedTimer clock;
    clock.start();
    const int64_t steps = PlayToTheEnd(player, 2 * kLines);
    Report("million lines", clock);
    QVERIFY2(SecondsOf(clock) < 60, qPrintable(QString::number(SecondsOf(clock))));
    QCOMPARE(steps, blocks * steps_per_block + 1);  // and one more that finds the end
    QCOMPARE(player.form->Script().LinesRead(), kLines);
    QVERIFY(player.errors.messages.empty());
    QCOMPARE(player.about_shown, block[2] == "Autors" ? int(blocks) : 0);
    QCOMPARE(player.form->Memo1()->Text(), panel.isEmpty() ? welcome : panel);
    ExpectResponsive(player);
  }

  // Coordinates and sizes at the ends of the 32-bit range: drawing is cut at the surface's edges, pens of
  // any width cost no more than the surface, and the window paints and answers as ever.
  void ExtremeGeometry_data() {
    QTest::addColumn<size_t>("index");
    for (size_t i = 0; i < GeometryCases().size(); ++i) QTest::newRow(GeometryCases()[i].name) << i;
  }
  void ExtremeGeometry() {
    QFETCH(size_t, index);
    const GeometryCase& hostile = GeometryCases()[index];
    std::string script;
    for (const std::string& line : hostile.lines) script.append(line).append("\r\n");
    PlayerFixture player(script);
    QVERIFY(player.Show());

    QElapsedTimer clock;
    clock.start();
    PlayToTheEnd(player, 100);
    const QImage window = player.Grab();
    Report("geometry", clock);
    QVERIFY2(SecondsOf(clock) < kSmallCaseSeconds, qPrintable(QString::number(SecondsOf(clock))));
    QVERIFY(player.errors.messages.empty());
    for (const Probe& probe : hostile.probes) {
      QVERIFY2(window.pixel(probe.at) == probe.colour, qPrintable(QString("(%1, %2) is %3")
                                                                      .arg(probe.at.x())
                                                                      .arg(probe.at.y())
                                                                      .arg(window.pixel(probe.at), 8, 16)));
    }
    ExpectResponsive(player);
  }

  // A surface text that starts millions of pixels to the left of the surface and runs onto it: the part
  // that lands there is drawn exactly where the same text drawn from the surface's edge would be.
  void FarLeftTextLinesUp() {
    // 16 bytes, so that the text's pieces of 4096 characters each start with the pattern; with a soft
    // hyphen and a form feed, which take no room inside a run of text though they do on their own.
    const std::string pattern = quelvo::EncodeCp1251("Интеграл") +
                                "\xAD"
                                "12\x0C"
                                "fi. ";
    QCOMPARE(pattern.size(), size_t{16});
    const int64_t width =
        QFontMetrics(quelvo::SurfaceFont()).horizontalAdvance(quelvo::Cp1251ToQString(pattern));
    constexpr size_t kOffLeft = 256 * 1000;  // repeats: a thousand pieces of text left of the surface
    constexpr size_t kOnSurface = 256;
    const std::string shown = Repeated(pattern, pattern.size() * kOnSurface);
    PlayerFixture far(ScriptOf({"Text", Number(-int64_t(kOffLeft) * width), "7", "0",
                                Repeated(pattern, pattern.size() * kOffLeft) + shown}));
    PlayerFixture near(ScriptOf({"Text", "0", "7", "0", shown}));
    QElapsedTimer clock;
    clock.start();
    far.Step();
    Report("far left text", clock);
    QVERIFY(SecondsOf(clock) < kSmallCaseSeconds);
    near.Step();
    QVERIFY(far.errors.messages.empty());
    QCOMPARE(*far.form->LessonStage().BackingImage(), *near.form->LessonStage().BackingImage());
    QCOMPARE(far.form->LessonStage().PenPosition(), near.form->LessonStage().PenPosition());
    QVERIFY(far.Show());
    ExpectResponsive(far);
  }

  // The panel's font at the ends of the range, with a text of 10 MB: the panel lays out only what it shows.
  void PanelExtremes_data() {
    QTest::addColumn<int32_t>("size");
    QTest::addColumn<std::string>("pattern");
    const std::string words = quelvo::EncodeCp1251("Площадь под кривой равна интегралу ");
    QTest::newRow("largest size") << kMax << words;
    QTest::newRow("smallest size") << kMin << words;
    QTest::newRow("size 0") << 0 << words;
    QTest::newRow("size 8, one word of 10 MB") << 8 << std::string("W");
    QTest::newRow("largest size, one word of 10 MB") << kMax << std::string("W");
  }
  void PanelExtremes() {
    QFETCH(int32_t, size);
    QFETCH(std::string, pattern);
    const std::string text = Repeated(pattern, 10 * kMiB);
    PlayerFixture player(ScriptOf({"Memo", Number(size), text, "MemoAdd", Number(size), text}));
    QVERIFY(player.Show());
    TForm2& form = *player.form;

    QElapsedTimer clock;
    clock.start();
    player.Step();
    const QImage first = player.Grab();
    player.Step();
    player.Grab();
    Report("panel", clock);
    QVERIFY2(SecondsOf(clock) < kBigCaseSeconds, qPrintable(QString::number(SecondsOf(clock))));
    QVERIFY(player.errors.messages.empty());
    QCOMPARE(form.LessonStage().PanelFontSize(), size);
    const QString shown = quelvo::Cp1251ToQString(text);
    QVERIFY(form.Memo1()->Text() == shown + "\r\n" + shown);
    const auto& lines = form.Memo1()->Layout().Lines();
    QVERIFY(!lines.empty());
    QVERIFY(shown.startsWith(lines.front().text));
    for (const auto& line : lines) QVERIFY(line.rect.top() < quelvo::kPanelRect.height());
    // Something of the text is painted in the panel's grey.
    const QRgb grey = form.LessonStage().Resolve(quelvo::clGrayText) | 0xFF000000u;
    int inked = 0;
    for (int y = 0; y < quelvo::kPanelRect.height(); ++y) {
      for (int x = quelvo::kPanelRect.left() + 1; x < 800; ++x) inked += first.pixel(x, y) == grey;
    }
    QVERIFY(inked > 0);
    ExpectResponsive(player);
  }

  // NUL bytes and bytes from 0x80 up, in each kind of line: nothing is cut, folded or decoded on the way,
  // except where the panel ends its text at a NUL.
  void HostileBytes_data() {
    using namespace std::string_literals;
    QTest::addColumn<std::string>("script");
    QTest::addColumn<std::vector<std::string>>("messages");
    QTest::addColumn<QString>("panel");  // null: the welcome text stays
    QTest::newRow("NUL after a keyword names nothing")
        << "Memo\0\r\n8\r\nx\r\n"s << std::vector<std::string>{} << QString();
    QTest::newRow("NUL inside an integer")
        << "Memo\r\n1\0002\r\ntext\r\n"s << std::vector<std::string>{"'1\0002' is not a valid integer value"s}
        << QString();
    QTest::newRow("NUL alone as an integer")
        << "Memo\r\n\0\r\ntext\r\n"s << std::vector<std::string>{"'\0' is not a valid integer value"s}
        << QString();
    QTest::newRow("bytes above 0x7F as an integer")
        << "Line\r\n\x80\xFF\x98\r\n"s
        << std::vector<std::string>{"'\x80\xFF\x98' is not a valid integer value"s} << QString();
    QTest::newRow("a NUL ends the panel's text")
        << "Memo\r\n8\r\nab\0cd\r\n"s << std::vector<std::string>{} << QString("ab");
    QTest::newRow("a NUL alone empties the panel")
        << "Memo\r\n8\r\n\0\r\n"s << std::vector<std::string>{} << QString("");
    QTest::newRow("MemoAdd of a text after a NUL adds nothing but the break")
        << "Memo\r\n8\r\nab\r\nMemoAdd\r\n8\r\n\0cd\r\n"s << std::vector<std::string>{} << QString("ab\r\n");
    QTest::newRow("a keyword after a NUL in a text runs nothing")
        << "Memo\r\n8\r\n\0Pause\r\nMemo\r\n8\r\nlast\r\n"s << std::vector<std::string>{} << QString("last");
  }
  void HostileBytes() {
    QFETCH(std::string, script);
    QFETCH(std::vector<std::string>, messages);
    QFETCH(QString, panel);
    PlayerFixture player(script);
    QVERIFY(player.Show());
    const QString welcome = player.form->Memo1()->Text();
    QElapsedTimer clock;
    clock.start();
    PlayToTheEnd(player, 100);
    QVERIFY(SecondsOf(clock) < kSmallCaseSeconds);
    QCOMPARE(player.errors.messages, messages);
    QCOMPARE(player.form->Memo1()->Text(), panel.isNull() ? welcome : panel);
    ExpectResponsive(player);
  }

  // The script's file is changed under the player, which keeps it open: what was read stays read, the
  // open file plays on to whatever end it now has, and the restart button opens whatever the path now names.
  void ChangedWhilePlaying_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("about");  // "Autors" lines played in all; -1: some, not all
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<std::string>("restart_error");
    QTest::newRow("truncated to nothing") << Change::TruncatedToNothing << -1 << false << std::string();
    QTest::newRow("truncated in the middle of a line")
        << Change::TruncatedMidLine << kChangedLines / 2 << false << std::string();
    QTest::newRow("rewritten in place with other lines")
        << Change::RewrittenInPlace << -1 << true << std::string();
    QTest::newRow("replaced by another file")
        << Change::ReplacedByRename << kChangedLines << false << std::string();
    QTest::newRow("deleted") << Change::Deleted << kChangedLines << false << std::string("File not found");
    QTest::newRow("folder removed") << Change::FolderRemoved << kChangedLines << false
                                    << std::string("Invalid filename");
    QTest::newRow("replaced by a folder")
        << Change::ReplacedByFolder << kChangedLines << false << std::string("I/O error 21");
    QTest::newRow("replaced by a FIFO") << Change::ReplacedByFifo << kChangedLines << false << std::string();
  }
  void ChangedWhilePlaying() {
    QFETCH(Change, change);
    QFETCH(int, about);
    QFETCH(bool, stopped);
    QFETCH(std::string, restart_error);
    // Seven bytes a line, and many more of them than any read buffer holds.
    const std::string kLine = "Autors\n";
    std::string script;
    for (int i = 0; i < kChangedLines; ++i) script.append(kLine);
    PlayerFixture player(script);
    QVERIFY(player.Show());
    const std::filesystem::path path = player.folder.path() / "Dode" / "Dode.tvk";
    for (int i = 0; i < 100; ++i) player.form->Timer1Timer();
    QCOMPARE(player.about_shown, 100);

    switch (change) {
      case Change::TruncatedToNothing:
        std::filesystem::resize_file(path, 0);
        break;
      case Change::TruncatedMidLine:
        std::filesystem::resize_file(path, kLine.size() * size_t(kChangedLines / 2) + 3);  // "Aut" last
        break;
      case Change::RewrittenInPlace: {
        // Seven bytes a line as well; the reads go on at their offset in the new lines.
        std::string other;
        for (int i = 0; i < kChangedLines; ++i) other.append("Stop\r\r\n");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << other;
        break;
      }
      case Change::ReplacedByRename:
        player.folder.Write("Dode/new.tvk", ScriptOf({"Memo", "8", "new"}));
        std::filesystem::rename(player.folder.path() / "Dode" / "new.tvk", path);
        break;
      case Change::Deleted:
        std::filesystem::remove(path);
        break;
      case Change::FolderRemoved:
        std::filesystem::remove_all(path.parent_path());
        break;
      case Change::ReplacedByFolder:
        std::filesystem::remove(path);
        std::filesystem::create_directory(path);
        break;
      case Change::ReplacedByFifo:
        std::filesystem::remove(path);
        QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        break;
    }

    QElapsedTimer clock;
    clock.start();
    PlayToTheEnd(player, 10 * int64_t{kChangedLines});
    Report("changed", clock);
    QVERIFY(SecondsOf(clock) < kBigCaseSeconds);
    QVERIFY(player.errors.messages.empty());
    if (about >= 0) {
      QCOMPARE(player.about_shown, about);
    } else {
      QVERIFY(player.about_shown >= 100);
      QVERIFY(player.about_shown < kChangedLines);
    }
    QCOMPARE(player.form->SpeedButton2().Enabled(), !stopped);
    ExpectResponsive(player, restart_error);
  }

  // The real error box, for messages no lesson author means to raise: it shows, answers and closes promptly.
  // It shows the text as the platform's box reads it, up to a NUL.
  void RealErrorBoxWithHostileMessages_data() {
    using namespace std::string_literals;
    QTest::addColumn<std::string>("message");
    QTest::addColumn<QString>("shown");  // null: too long to show whole
    QTest::newRow("a NUL inside a conversion error")
        << "'1\0002' is not a valid integer value"s << QString("'1");
    QTest::newRow("bytes above 0x7F") << "'\xC0\x98\xFF' is not a valid integer value"s
                                      << QString::fromUtf8("'А\u0098я' is not a valid integer value.");
    QTest::newRow("a conversion error carrying a line of 200 MB")
        << ConversionMessage(Repeated("12345 ", 200 * kMiB)) << QString();
  }
  void RealErrorBoxWithHostileMessages() {
    QFETCH(std::string, message);
    QFETCH(QString, shown);
    QString text;
    bool answered = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      text = box->text();
      answered = true;
      box->button(QMessageBox::Ok)->click();
    });
    QElapsedTimer clock;
    clock.start();
    quelvo::ShowErrorBox(message);
    Report("error box", clock);
    QVERIFY2(SecondsOf(clock) < kBigCaseSeconds, qPrintable(QString::number(SecondsOf(clock))));
    QVERIFY(answered);
    if (shown.isNull()) {
      // Its start and its end, with the period, short enough for a screen.
      QVERIFY2(text.size() < 4096, qPrintable(QString::number(text.size())));
      QVERIFY(text.startsWith(quelvo::Cp1251ToQString(message.substr(0, 1000))));
      QVERIFY(text.endsWith(quelvo::Cp1251ToQString(message.substr(message.size() - 1000)) + "."));
    } else {
      QCOMPARE(text, shown);
    }
  }

  // Every byte there is, in a text for the panel, a text for the surface and a command word.
  void EveryByte() {
    std::string bytes;
    for (int b = 1; b < 256; ++b) {
      if (b != '\n' && b != '\r' && b != 0x1A) bytes.push_back(static_cast<char>(b));
    }
    const std::string with_nul = std::string(1, '\0') + bytes;
    PlayerFixture player(ScriptOf({with_nul, "Memo", "8", bytes, "Text", "5", "5", "0", bytes}));
    QVERIFY(player.Show());
    TForm2& form = *player.form;
    PlayToTheEnd(player, 100);
    QVERIFY(player.errors.messages.empty());

    const QString panel = form.Memo1()->Text();
    QCOMPARE(panel.size(), qsizetype(bytes.size()));
    QCOMPARE(panel[0], QChar(0x0001));
    QCOMPARE(panel['A' - 4], QChar('A'));    // no NUL, LF, CR or Ctrl-Z before it
    QVERIFY(panel.contains(QChar(0x0098)));  // unassigned in the code page: kept as its own code
    QVERIFY(panel.contains(QChar(0x0401)));  // 0xA8 is Ё
    QVERIFY(panel.contains(QChar(0x2116)));  // 0xB9 is №
    QVERIFY(panel.endsWith(QString::fromUtf8("юя")));

    const QImage& surface = *form.LessonStage().BackingImage();
    int inked = 0;
    for (int y = 5; y < 5 + 11; ++y) {
      for (int x = 5; x < surface.width(); ++x) inked += surface.pixel(x, y) != kWhite;
    }
    QVERIFY(inked > 100);
    QVERIFY(form.LessonStage().PenPosition().x() > surface.width());
    ExpectResponsive(player);
  }

  // A script of random lines (keywords, numbers at and beyond the range's ends, NULs, high bytes, CRs and
  // Ctrl-Zs) plays in the window exactly as on the GUI-less core: the same errors, whole, in the same
  // order, and the same drawing and panel text.
  void RandomScriptPlaysAsOnTheCore() {
    std::mt19937 engine(20240611);
    const auto random = [&engine] { return static_cast<uint32_t>(engine()); };
    std::vector<std::string> words;
    for (const quelvo::Keyword& keyword : quelvo::Keywords()) words.emplace_back(keyword.word);
    for (int64_t n :
         {int64_t{0}, int64_t{-1}, int64_t{kMin}, int64_t{kMax}, int64_t{kMax} + 1, int64_t{kMin} - 1})
      words.push_back(Number(n));
    words.insert(words.end(),
                 {"$FFFFFFFF", "-$80000000", "0x", "$", " 12", "12 ", "1e3", "", "Line ", "line"});
    std::string script;
    for (int i = 0; i < 200'000; ++i) {
      const uint32_t pick = random() % 8;
      if (pick < 5) {
        script.append(words[random() % words.size()]);
      } else if (pick < 7) {
        script.append(Number(static_cast<int32_t>(random() % 1000) - 100));
      } else {
        const uint32_t length = random() % 40;
        for (uint32_t j = 0; j < length; ++j) {
          const char byte = static_cast<char>(random() % 256);
          if (byte != '\n') script.push_back(byte);
        }
      }
      script.append(random() % 2 ? "\r\n" : "\n");
    }
    PlayerFixture player(script);
    QVERIFY(player.Show());
    QElapsedTimer clock;
    clock.start();
    PlayToTheEnd(player, 1'000'000);
    Report("random script", clock);
    QVERIFY(SecondsOf(clock) < 60);

    // The core's stage takes the window's system colours, which come from the desktop.
    quelvo::SystemColourTable colours{};
    for (size_t i = 0; i < colours.size(); ++i) {
      colours[i] = player.form->LessonStage().Resolve(static_cast<int32_t>(0x80000000u | i));
    }
    // The same script on the GUI-less core (interpreter and in-memory stage): the window must show what it
    // shows, and give the error box what it raises, step by step.
    quelvo::testing::ScriptRun<quelvo::Stage> core(
        quelvo::testing::ScriptAt{player.folder.path() / "Dode" / "Dode.tvk"}, colours);
    const std::vector<std::string> messages = core.PlayToTheEnd();
    QVERIFY(messages.size() > 100);
    QCOMPARE(player.errors.messages.size(), messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
      QVERIFY2(player.errors.messages[i] == messages[i], qPrintable(QString("message %1").arg(i)));
    }
    QCOMPARE(player.form->Memo1()->Text(), quelvo::Cp1251ToQString(core.stage().PanelText()));
    QVERIFY(core.stage().HasBackingImage());
    QCOMPARE(*player.form->LessonStage().BackingImage(), *core.stage().BackingImage());
    ExpectResponsive(player);
  }
};

QTEST_MAIN(HostilePlayerTest)
#include "hostile_player_test.moc"
