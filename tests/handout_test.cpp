// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lesson/Cp1251.h"
#include "lesson/Interpreter.h"
#include "stage/Stage.h"
#include "tests/ScriptRun.h"
#include "tests/SmallDisk.h"
#include "tests/TempLesson.h"
#include "tests/ToolRun.h"

namespace quelvo {
namespace {

using testing::ScriptOf;
using testing::TempFolder;

using testing::FilesIn;
using testing::RunShell;
using Result = testing::ToolRun;

std::string ScriptOfLines(const std::vector<std::string_view>& lines) {
  std::string bytes;
  for (std::string_view line : lines) bytes.append(line).append("\r\n");
  return bytes;
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

Result Handout(const std::filesystem::path& lesson, const std::filesystem::path& out,
               const std::string& options = "") {
  return RunShell(std::string(QUELVO_HANDOUT_BINARY) + " " + options + (options.empty() ? "" : " ") +
                  Quoted(lesson) + " " + Quoted(out));
}

// A window pixel on the page: the largest whole number of 1/1200 inch (14) that fits the 800 x 600 board,
// 2 mm of paper round it and its header on landscape A4.
constexpr double kPixelInches = 14.0 / 1200;
constexpr double kPixelPoints = kPixelInches * 72;

bool HavePoppler() { return RunShell("pdfinfo -v").status == 0 && RunShell("pdftotext -v").status == 0; }

#define REQUIRE_POPPLER()                                                     \
  if (!HavePoppler())                                                         \
  GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed; " \
                  "scripts/install-deps.sh test installs them"

// The number of pages pdfinfo reads, and whether every one of them is A4 (either way up).
struct PdfPages {
  int count = -1;
  int a4 = 0;
};

PdfPages PagesOf(const std::filesystem::path& pdf) {
  PdfPages pages;
  const Result info = RunShell("pdfinfo -f 1 -l 100000 " + Quoted(pdf));
  if (info.status != 0) return pages;
  size_t at = info.output.find("\nPages:");
  if (at != std::string::npos) pages.count = std::stoi(info.output.substr(at + 7));
  for (at = info.output.find(" size: "); at != std::string::npos; at = info.output.find(" size: ", at + 1)) {
    const std::string line = info.output.substr(at, info.output.find('\n', at) - at);
    pages.a4 += line.find("(A4)") != std::string::npos && line.find("842 x 595") != std::string::npos;
  }
  return pages;
}

// Runs of blanks (a no-break space included) as one blank, so that text compares as it reads.
std::string Words(const QString& text) {
  return text.simplified().replace(QChar(0xA0), QChar(' ')).simplified().toStdString();
}

std::string PageText(const std::filesystem::path& pdf, int page) {
  // -raw: the text in the order it was drawn, each line as it stands (no hyphens taken out at line ends).
  const Result text = RunShell("pdftotext -raw -enc UTF-8 -f " + std::to_string(page) + " -l " +
                               std::to_string(page) + " " + Quoted(pdf) + " -");
  return Words(QString::fromStdString(text.output));
}

// Whether two colours are the same but for a renderer's rounding.
bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 &&
         std::abs(qBlue(a) - qBlue(b)) <= 3;
}

// A line of the panel as the screen shows it: its words, its top and its width in window pixels.
struct PanelLine {
  std::string words;
  double top, width;
};

// The panel's lines at each halt, as the lesson plays on a stage of its own, the next button pressed at each.
std::vector<std::vector<PanelLine>> PanelLinesAtHalts(const std::filesystem::path& script) {
  testing::ScriptRun<Stage> run(testing::ScriptAt{script});
  std::vector<std::vector<PanelLine>> halts;
  while (!run.reader().Script().PastEnd()) {
    run.Steps(1);
    const std::vector<std::string> calls = std::exchange(run.player().calls, {});
    if (std::find(calls.begin(), calls.end(), "timer off") == calls.end()) continue;
    std::vector<PanelLine> lines;
    for (const PanelLayout::Line& line : run.stage().PanelTextLayout().Lines()) {
      if (std::string words = Words(line.text); !words.empty())
        lines.push_back({std::move(words), line.rect.top(), line.rect.width()});
    }
    halts.push_back(std::move(lines));
  }
  return halts;
}

TEST(QuelvoHandout, TheShippedLessonGivesAPageForEveryHaltWithItsPanelText) {
  REQUIRE_POPPLER();
  TempFolder folder;
  const auto lesson = std::filesystem::path(QUELVO_SOURCE_DIR) / "Dode" / "Dode.tvk";
  const auto pdf = folder.path() / "Dode.pdf";
  const Result result = Handout(lesson, pdf);
  ASSERT_EQ(result.status, 0) << result.output;

  // Its halts are its "Pause" and "Stop" lines: it has no text parameter that is a command word.
  std::ifstream in(lesson, std::ios::binary);
  size_t halt_lines = 0;
  for (std::string line; std::getline(in, line);) halt_lines += line == "Pause\r" || line == "Stop\r";
  const auto halts = PanelLinesAtHalts(lesson);
  ASSERT_EQ(halts.size(), halt_lines);
  ASSERT_GT(halts.size(), 20u);
  const int count = static_cast<int>(halts.size());
  const PdfPages pages = PagesOf(pdf);
  EXPECT_EQ(pages.count, count);
  EXPECT_EQ(pages.a4, count);
  for (size_t i = 0; i < halts.size(); ++i) {
    const int page = static_cast<int>(i + 1);
    const std::string text = PageText(pdf, page);
    // Headed by the lesson's title, its first panel text's first line, not its file name.
    EXPECT_EQ(text.find("Dode.tvk"), std::string::npos) << "page " << page;
    EXPECT_EQ(text.rfind("ДВОЙНОЙ ИНТЕГРАЛ " + std::to_string(page) + " / ", 0), 0u) << "page " << page;
    EXPECT_NE(text.find(std::to_string(page) + " / " + std::to_string(count)), std::string::npos)
        << "page " << page << ": " << text;
    ASSERT_FALSE(halts[i].empty()) << "page " << page;
    for (const PanelLine& line : halts[i])
      EXPECT_NE(text.find(line.words), std::string::npos) << "page " << page << ": " << line.words;
  }
}

// Three halts; each page's own panel text, one of them wrapped, and no other page's.
const std::vector<std::string_view> kThreeHalts = {"Clear",
                                                   "Memo",
                                                   "10",
                                                   "first page",
                                                   "Pause",
                                                   "Line",
                                                   "10",
                                                   "20",
                                                   "300",
                                                   "200",
                                                   "5",
                                                   "$0000FF",
                                                   "Memo",
                                                   "10",
                                                   "second page: a text long enough that the panel wraps it "
                                                   "onto a second line, and then, since it goes on and on "
                                                   "for a while longer, onto a third line as well",
                                                   "Pause",
                                                   "Im6V",
                                                   "10",
                                                   "296",
                                                   "Memo",
                                                   "10",
                                                   "third page",
                                                   "Stop"};

TEST(QuelvoHandout, ASmallLessonGivesExactlyItsPages) {
  REQUIRE_POPPLER();
  struct Case {
    const char* name;
    std::string script;
    int pages;
    std::vector<std::string> texts;  // one a page: found on that page only
  };
  const std::string cyrillic = EncodeCp1251("Двойной интеграл: объём");
  std::vector<std::string_view> ends_running = kThreeHalts;
  ends_running.pop_back();  // no "Stop": the end, changed since the last halt, is a page of its own
  ends_running.insert(ends_running.end(), {"Pause", "Memo", "10", "the end"});
  std::vector<std::string_view> ends_quietly = kThreeHalts;
  ends_quietly.insert(ends_quietly.end(), {"line after Stop", ""});  // nothing changes after the last halt
  std::string unended = ScriptOfLines(kThreeHalts);
  unended.resize(unended.size() - 2);  // "Stop" the last line, with no line end: the file ends at the halt
  const std::vector<Case> cases = {
      {"three halts", ScriptOfLines(kThreeHalts), 3, {"first page", "second page", "third page"}},
      {"the end after the last halt",
       ScriptOfLines(ends_running),
       4,
       {"first page", "second page", "third page", "the end"}},
      {"nothing changes after the last halt",
       ScriptOfLines(ends_quietly),
       3,
       {"first page", "second page", "third page"}},
      {"the last halt without a line end", unended, 3, {"first page", "second page", "third page"}},
      {"Cyrillic text", ScriptOfLines({"Memo", "10", cyrillic, "Stop"}), 1, {"Двойной интеграл: объём"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto lesson = folder.Write("small.tvk", c.script);
    const auto pdf = folder.path() / "small.pdf";
    const Result result = Handout(lesson, pdf, "--title small.tvk");
    ASSERT_EQ(result.status, 0) << result.output;
    const PdfPages pages = PagesOf(pdf);
    EXPECT_EQ(pages.count, c.pages);
    EXPECT_EQ(pages.a4, c.pages);
    for (int page = 1; page <= c.pages; ++page) {
      const std::string text = PageText(pdf, page);
      EXPECT_NE(text.find("small.tvk " + std::to_string(page) + " / " + std::to_string(c.pages)),
                std::string::npos)
          << text;
      for (size_t other = 0; other < c.texts.size(); ++other) {
        EXPECT_EQ(text.find(c.texts[other]) != std::string::npos, other + 1 == static_cast<size_t>(page))
            << "page " << page << " and " << c.texts[other] << ": " << text;
      }
    }
  }
}

// Five halts on three boards: the second, third and fifth halts end a board (a "Clear" or the end follows).
const std::vector<std::string_view> kThreeBoards = {
    "Clear", "Memo",  "10",    "one",  "Pause", "MemoAdd", "10",    "two",     "Pause", "Clear", "Memo", "10",
    "three", "Pause", "Clear", "Memo", "10",    "four",    "Pause", "MemoAdd", "10",    "five",  "Stop"};

TEST(QuelvoHandout, TheTitleAndThePagesAsked) {
  REQUIRE_POPPLER();
  struct Case {
    const char* name;
    std::vector<std::string_view> script;
    std::string options;
    std::string title;       // in every header and the PDF's
    std::vector<int> pages;  // the lesson's page numbers printed, in order
  };
  const std::vector<Case> cases = {
      {"all pages, titled by the first panel text", kThreeBoards, "", "one", {1, 2, 3, 4, 5}},
      {"a title given", kThreeBoards, "--title 'Урок 5: площадь'", "Урок 5: площадь", {1, 2, 3, 4, 5}},
      {"a title given as --title=TEXT", kThreeBoards, "--title=Lesson", "Lesson", {1, 2, 3, 4, 5}},
      {"no panel text: the file name", {"Line", "1", "1", "50", "50", "2", "0", "Stop"}, "", "t.tvk", {1}},
      {"each board once", kThreeBoards, "--pages board", "one", {2, 3, 5}},
      {"all, said", kThreeBoards, "--pages=all", "one", {1, 2, 3, 4, 5}},
      {"a list and a range", kThreeBoards, "--pages 1-2,5", "one", {1, 2, 5}},
      {"one page", kThreeBoards, "--pages 4", "one", {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto lesson = folder.Write("t.tvk", ScriptOfLines(c.script));
    const auto pdf = folder.path() / "t.pdf";
    const Result result = Handout(lesson, pdf, c.options);
    ASSERT_EQ(result.status, 0) << result.output;
    const PdfPages pages = PagesOf(pdf);
    ASSERT_EQ(pages.count, static_cast<int>(c.pages.size()));
    const int all = c.script.size() > 8 ? 5 : 1;
    for (size_t i = 0; i < c.pages.size(); ++i) {
      const std::string text = PageText(pdf, static_cast<int>(i + 1));
      EXPECT_EQ(text.rfind(c.title + " " + std::to_string(c.pages[i]) + " / " + std::to_string(all), 0), 0u)
          << text;
    }
    const Result info = RunShell("pdfinfo " + Quoted(pdf));
    const size_t at = info.output.find("Title:");
    ASSERT_NE(at, std::string::npos) << info.output;
    EXPECT_EQ(
        QString::fromStdString(info.output.substr(at + 6, info.output.find('\n', at) - at - 6)).trimmed(),
        QString::fromStdString(c.title));
  }
}

TEST(QuelvoHandout, PagesThatDoNotExistAreRefusedAndNothingIsWritten) {
  TempFolder folder;
  const auto lesson = folder.Write("t.tvk", ScriptOfLines(kThreeBoards));
  for (const auto& [pages, message] : std::vector<std::pair<std::string, std::string>>{
           {"6", "--pages 6: the lesson has 5 pages"},
           {"2-7", "--pages 2-7: the lesson has 5 pages"},
           {"0", "--pages 0: give all, board or page numbers such as 1-5,8"},
           {"3-1", "--pages 3-1: give all"},
           {"1,,2", "--pages 1,,2: give all"},
           {"boards", "--pages boards: give all"}}) {
    SCOPED_TRACE(pages);
    const Result result = Handout(lesson, folder.path() / "t.pdf", "--pages " + pages);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("quelvo-handout: " + message), std::string::npos) << result.output;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "t.pdf"));
  }
}

// The board takes the page's room at whole device units a window pixel, and its frame stands 2 mm clear
// of everything on it, drawing at the surface's very edges and the panel's first line included.
TEST(QuelvoHandout, TheBoardFillsThePageClearOfItsFrame) {
  REQUIRE_POPPLER();
  if (RunShell("pdftoppm -v").status != 0) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  TempFolder folder;
  const auto lesson = folder.Write(
      "edge.tvk",
      ScriptOf({"Clear", "Rectangle", "0", "0", "392", "465", "1", "$0000FF", "1", "Im1V", "0", "471", "Memo",
                "10", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", "Stop"}));
  const auto pdf = folder.path() / "edge.pdf";
  ASSERT_EQ(Handout(lesson, pdf).status, 0);
  constexpr int kDpi = 300;
  ASSERT_EQ(RunShell("pdftoppm -r " + std::to_string(kDpi) + " -png -singlefile " + Quoted(pdf) + " " +
                     Quoted(folder.path() / "page"))
                .status,
            0);
  const QImage page = QImage(QString::fromStdString((folder.path() / "page.png").string()))
                          .convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(page.isNull());
  // The frame: its sides are the outermost grey of the page's middle row (the board shows no grey there),
  // and its top and bottom where its left side's grey begins and ends.
  const QRgb grey = qRgb(160, 160, 160), white = qRgb(255, 255, 255);
  const int middle = page.height() / 2;
  int left = 0, right = page.width() - 1, top = middle, bottom = middle;
  while (left < right && !Near(page.pixel(left, middle), grey)) ++left;
  while (right > left && !Near(page.pixel(right, middle), grey)) --right;
  while (top > 0 && Near(page.pixel(left, top - 1), grey)) --top;
  while (bottom + 1 < page.height() && Near(page.pixel(left, bottom + 1), grey)) ++bottom;
  const QRect frame(QPoint(left, top), QPoint(right, bottom));
  const auto millimetres = [](int pixels) { return pixels * 25.4 / kDpi; };
  // The board, 800 window pixels, and 2 mm either side.
  EXPECT_NEAR(millimetres(frame.width()), 800 * kPixelInches * 25.4 + 4, 1.5);
  EXPECT_GE(millimetres(frame.width()), 240);
  // Inside the frame line, a band 2 mm wide holds nothing but paper.
  const int line = 3, band = static_cast<int>(2 / 25.4 * kDpi);
  const QRect inner = frame.adjusted(line, line, -line, -line);
  const QRect clear = inner.adjusted(band - 1, band - 1, -(band - 1), -(band - 1));
  int inked = 0;
  for (int y = inner.top(); y <= inner.bottom(); ++y) {
    for (int x = inner.left(); x <= inner.right(); ++x) {
      if (!clear.contains(x, y) && !Near(page.pixel(x, y), white)) ++inked;
    }
  }
  EXPECT_EQ(inked, 0);
  // And the drawing does come close: the red surface's edge lies within a millimetre beyond the band.
  int red_near = 0;
  for (int x = clear.left(); x <= clear.left() + kDpi / 25; ++x)
    red_near += Near(page.pixel(x, frame.center().y()), qRgb(255, 0, 0));
  EXPECT_GT(red_near, 0);
}

TEST(QuelvoHandout, ThePanelKeepsTheScreensLineBreaks) {
  REQUIRE_POPPLER();
  TempFolder folder;
  const auto lesson = folder.Write("small.tvk", ScriptOfLines(kThreeHalts));
  const auto pdf = folder.path() / "small.pdf";
  ASSERT_EQ(Handout(lesson, pdf).status, 0);
  const auto halts = PanelLinesAtHalts(lesson);
  ASSERT_EQ(halts.size(), 3u);
  const std::vector<PanelLine>& wrapped = halts[1];
  ASSERT_EQ(wrapped.size(), 3u);  // the long text, wrapped twice on the screen
  // The page's lines as pdftotext finds them, with their places in points.
  struct PageLine {
    std::string words;
    double left, top, right;
  };
  const Result boxes = RunShell("pdftotext -bbox-layout -enc UTF-8 -f 2 -l 2 " + Quoted(pdf) + " -");
  ASSERT_EQ(boxes.status, 0) << boxes.output;
  std::vector<PageLine> page;
  static const QRegularExpression kLine(
      R"re(<line xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)"[^>]*>(.*?)</line>)re",
      QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression kWord(R"re(<word [^>]*>([^<]*)</word>)re");
  for (auto line = kLine.globalMatch(QString::fromStdString(boxes.output)); line.hasNext();) {
    const QRegularExpressionMatch found = line.next();
    QStringList words;
    for (auto word = kWord.globalMatch(found.captured(4)); word.hasNext();) words << word.next().captured(1);
    page.push_back({Words(words.join(' ')), found.captured(1).toDouble(), found.captured(2).toDouble(),
                    found.captured(3).toDouble()});
  }
  // Each screen line is a line of the page, all starting at the panel's left edge, as far apart and as long
  // as on the screen (a window pixel is kPixelPoints; the printed face's advances are not the screen's, so
  // within a percent).
  std::vector<const PageLine*> shown;
  for (const PanelLine& line : wrapped) {
    const auto at =
        std::find_if(page.begin(), page.end(), [&](const PageLine& l) { return l.words == line.words; });
    ASSERT_NE(at, page.end()) << line.words << "\n" << boxes.output;
    shown.push_back(&*at);
  }
  for (size_t i = 0; i < wrapped.size(); ++i) {
    const double length = wrapped[i].width * kPixelPoints;
    EXPECT_NEAR(shown[i]->right - shown[i]->left, length, length / 100) << wrapped[i].words;
  }
  for (size_t i = 1; i < wrapped.size(); ++i) {
    EXPECT_NEAR(shown[i]->left, shown[0]->left, 0.01) << wrapped[i].words;
    EXPECT_NEAR(shown[i]->top - shown[0]->top, (wrapped[i].top - wrapped[0].top) * kPixelPoints, 0.05)
        << wrapped[i].words;
  }
}

TEST(QuelvoHandout, TheRasterIsSharp) {
  REQUIRE_POPPLER();
  if (RunShell("pdftoppm -v").status != 0) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  TempFolder folder;
  // A red rectangle 40 x 30 pixels (its border red too) and a blue one further on, white between them.
  const auto lesson = folder.Write(
      "sharp.tvk",
      ScriptOf({"Clear", "Line", "0",       "0",   "0",       "0",         "1",   "$0000FF", "Rectangle",
                "100",   "100",  "140",     "130", "1",       "$0000FF",   "1",   "Line",    "0",
                "0",     "0",    "0",       "1",   "$FF0000", "Rectangle", "200", "200",     "220",
                "220",   "1",    "$FF0000", "1",   "Memo",    "10",        "",    "Stop"}));
  const auto pdf = folder.path() / "sharp.pdf";
  ASSERT_EQ(Handout(lesson, pdf).status, 0);
  // At 600 dpi a window pixel, 14/1200 inch on the page, is 7 x 7 pixels; the page is larger than the
  // image reader takes by default.
  QImageReader::setAllocationLimit(1024);
  ASSERT_EQ(RunShell("pdftoppm -r 600 -png -singlefile " + Quoted(pdf) + " " + Quoted(folder.path() / "page"))
                .status,
            0);
  const QImage page = QImage(QString::fromStdString((folder.path() / "page.png").string()))
                          .convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(page.isNull());
  const QRgb red = qRgb(255, 0, 0), white = qRgb(255, 255, 255);
  QRect inside;
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) {
      if (Near(page.pixel(x, y), red)) inside |= QRect(x, y, 1, 1);
    }
  }
  // A renderer may round the image's place by a device pixel, and its averaging may be a step off.
  EXPECT_NEAR(inside.width(), 40 * 7, 1);
  EXPECT_NEAR(inside.height(), 30 * 7, 1);
  // Beyond that one pixel at the edge, red inside and white around it: nothing smoothed between the two.
  const QRect edge_out = inside.adjusted(-1, -1, 1, 1), edge_in = inside.adjusted(1, 1, -1, -1);
  int mixed = 0;
  for (int y = inside.top() - 6; y <= inside.bottom() + 6; ++y) {
    for (int x = inside.left() - 6; x <= inside.right() + 6; ++x) {
      if (edge_out.contains(x, y) && !edge_in.contains(x, y)) continue;
      mixed += !Near(page.pixel(x, y), inside.contains(x, y) ? red : white);
    }
  }
  EXPECT_EQ(mixed, 0);
}

TEST(QuelvoHandout, ALessonsOwnPictureShowsInItsSlot) {
  REQUIRE_POPPLER();
  TempFolder folder;
  const auto lesson = folder.Write("own.tvk", ScriptOf({"Clear", "Im3V", "10", "10", "Stop"}));
  const auto pixels_of = [&](QRgb colour) {
    const auto pdf = folder.path() / "own.pdf";
    EXPECT_EQ(Handout(lesson, pdf).status, 0);
    // At 1 / kPixelInches dpi a window pixel is a pixel.
    EXPECT_EQ(RunShell("pdftoppm -r " + std::to_string(1 / kPixelInches) + " -png -singlefile " +
                       Quoted(pdf) + " " + Quoted(folder.path() / "page"))
                  .status,
              0);
    const QImage page = QImage(QString::fromStdString((folder.path() / "page.png").string()))
                            .convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < page.height(); ++y) {
      for (int x = 0; x < page.width(); ++x) count += Near(page.pixel(x, y), colour);
    }
    return count;
  };
  const QRgb green = qRgb(0, 160, 0);
  EXPECT_EQ(pixels_of(green), 0);  // the built-in picture of slot 3 has no green
  // Slot 3 is 153 x 57; the picture's white bottom-left pixel is its see-through colour.
  QImage own(153, 57, QImage::Format_RGB32);
  own.fill(green);
  own.setPixel(0, 56, qRgb(255, 255, 255));
  ASSERT_TRUE(own.save(QString::fromStdString((folder.path() / "Im3.png").string())));
  // Give or take the renderer's rounding at the picture's edges.
  const int shown = pixels_of(green);
  EXPECT_GE(shown, 152 * 56);
  EXPECT_LE(shown, 154 * 58);
}

// The second pass takes the pictures the first one read; one that could not be read is still its error box.
TEST(QuelvoHandout, ALessonsPictureThatCannotBeReadIsAnErrorBox) {
  REQUIRE_POPPLER();
  TempFolder folder;
  const auto lesson =
      folder.Write("own.tvk", ScriptOf({"Clear", "Im2V", "10", "10", "Memo", "10", "x", "Stop"}));
  folder.Write("Im2.png", "not a picture");
  const auto pdf = folder.path() / "own.pdf";
  const Result result = Handout(lesson, pdf);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("error box at the start: " + (folder.path() / "Im2.png").string()),
            std::string::npos)
      << result.output;
  EXPECT_EQ(PagesOf(pdf).count, 1);
}

// The peak resident memory of a program run to its end, in KiB, as GNU time reports it: counted from its
// own start, since a child forked from this test would start with the test's own pages counted.
long PeakKilobytes(const std::vector<std::string>& arguments, const std::filesystem::path& report) {
  std::string command = "/usr/bin/time -f %M -o " + Quoted(report);
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  const Result result = RunShell(command + " >/dev/null");
  if (result.status != 0) {
    ADD_FAILURE() << arguments[0] << " did not run to a clean end: " << result.output;
    return -1;
  }
  std::ifstream in(report);
  long kilobytes = -1;
  in >> kilobytes;
  return kilobytes;
}

// Only a slot's corner of a picture ever shows, so 22 pictures far larger than their slots cost what 22
// slot-sized ones cost, in the handout and the frames alike.
TEST(LessonPictureMemory, LargePicturesCostWhatTheirSlotsShow) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer holds freed memory in quarantine: peaks then say nothing of the tools' own";
#endif
  TempFolder folder;
  const std::string lesson = ScriptOf({"Im1V", "8", "8", "Im6V", "8", "200", "Im21V", "8", "300", "Stop"});
  const auto small = folder.Write("small/own.tvk", lesson);
  const auto large = folder.Write("large/own.tvk", lesson);
  QImage picture(2048, 2048, QImage::Format_RGB32);
  picture.fill(qRgb(255, 255, 255));
  for (int i = 0; i < 2048; ++i) picture.setPixel(i, i, qRgb(0, 0, 0));
  const std::filesystem::path first = folder.path() / "large/Im1.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(first.string())));
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    const std::string name = "Im" + std::to_string(slot) + ".png";
    if (slot > 1) std::filesystem::copy_file(first, folder.path() / "large" / name);
    ASSERT_TRUE(picture.copy(QRect(QPoint(0, 0), SlotTable()[static_cast<size_t>(slot - 1)].size))
                    .save(QString::fromStdString((folder.path() / "small" / name).string())));
  }
  const struct {
    const char* tool;
    std::vector<std::string> (*arguments)(const std::filesystem::path& script);
  } tools[] = {
      {QUELVO_HANDOUT_BINARY,
       [](const std::filesystem::path& script) {
         return std::vector<std::string>{QUELVO_HANDOUT_BINARY, script.string(),
                                         (script.parent_path() / "own.pdf").string()};
       }},
      {QUELVO_FRAMES_BINARY,
       [](const std::filesystem::path& script) {
         return std::vector<std::string>{QUELVO_FRAMES_BINARY, script.string(),
                                         (script.parent_path() / "frames").string()};
       }},
  };
  for (const auto& t : tools) {
    SCOPED_TRACE(t.tool);
    const long slot_sized = PeakKilobytes(t.arguments(small), folder.path() / "small.rss");
    const long larger = PeakKilobytes(t.arguments(large), folder.path() / "large.rss");
    // One whole picture decoded is 28 MiB (RGBA and RGB), kept whole 16 MiB more a slot; the margin is
    // what the frames' few pictures in flight vary by from run to run.
    EXPECT_LE(larger, slot_sized + 8 * 1024) << slot_sized << " KiB with slot-sized pictures";
  }
}

TEST(QuelvoHandout, WhenNothingCanBeWrittenNoFileIsLeft) {
  struct Case {
    const char* name;
    std::string lesson;  // relative to the folder
    std::string out;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a missing lesson", "none.tvk", "out.pdf", "none.tvk: File not found"},
      {"a folder for a lesson", "sub", "out.pdf", "is a folder"},
      {"a lesson that shows nothing", "empty.tvk", "out.pdf", "no handout written"},
      {"a folder that is not there", "good.tvk", "missing/out.pdf", "cannot write"},
      // Written in full beside it, then refused at the rename: the written file is removed.
      {"a folder in the handout's place", "good.tvk", "sub", "cannot write"},
      {"the lesson itself as the handout", "good.tvk", "good.tvk", "would overwrite its lesson"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write("good.tvk", ScriptOf({"Memo", "10", "text", "Stop"}));
    folder.Write("empty.tvk", "");
    folder.Write("sub/keep", "");
    const std::set<std::string> before = FilesIn(folder.path());
    const Result result = Handout(folder.path() / c.lesson, folder.path() / c.out);
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_EQ(FilesIn(folder.path()), before);
    EXPECT_EQ(FilesIn(folder.path() / "sub"), std::set<std::string>{"keep"});
  }
}

// Killed or stopped at any moment, the handout leaves no partial file, and an older handout stays whole
// (or, when the run finished first, the new one is complete).
TEST(QuelvoHandout, KilledOrStoppedAtAnyMomentItLeavesNoPartialFile) {
  REQUIRE_POPPLER();
  TempFolder folder;
  // Enough pages to take a while: a line and a panel text a page.
  std::string script;
  for (int page = 0; page < 60; ++page) {
    script += ScriptOf({"Line", "0", std::to_string(page), "390", "460", "1", "$0000FF", "Memo", "10",
                        "page " + std::to_string(page), "Pause"});
  }
  const auto lesson = folder.Write("long.tvk", script);
  const std::filesystem::path out = folder.path() / "long.pdf";
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Handout(lesson, out).status, 0);
  const auto whole_run = std::chrono::steady_clock::now() - started;
  const std::string older = ReadFile(out);
  const std::set<std::string> before = FilesIn(folder.path());

  std::mt19937 random(20261225);
  for (int run = 0; run < 8; ++run) {
    const int signal_number = run % 2 == 0 ? SIGKILL : SIGINT;
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(whole_run) *
                       std::uniform_real_distribution<double>(0.0, 1.1)(random);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::execl(QUELVO_HANDOUT_BINARY, QUELVO_HANDOUT_BINARY, lesson.c_str(), out.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(delay);
    ::kill(child, signal_number);
    int status = 0;
    ::waitpid(child, &status, 0);
    SCOPED_TRACE("run " + std::to_string(run) + ", signal " + std::to_string(signal_number) + " after " +
                 std::to_string(delay.count()) + " us");
    EXPECT_EQ(FilesIn(folder.path()), before);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // Killed before it put the new one in place, or after (just before it ended).
    const bool unchanged = ReadFile(out) == older;
    EXPECT_TRUE(unchanged || PagesOf(out).count == 60) << "the handout under its name is not whole";
  }
}

// A full disk: the handout fails with the system's words, exit 2, and the older one stays byte for byte.
TEST(QuelvoHandout, AFullDiskIsAnErrorAndTheOlderHandoutStays) {
  REQUIRE_POPPLER();
  const TempFolder folder;
  const std::filesystem::path lesson = std::filesystem::path(QUELVO_SOURCE_DIR) / "Dode" / "Dode.tvk";
  ASSERT_EQ(Handout(lesson, folder.path() / "good.pdf").status, 0);
  const std::string older = ReadFile(folder.path() / "good.pdf");
  // Room for the older handout and half of a new one.
  testing::SmallDisk disk(older.size() * 3 / 2 + 4096);
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  const std::filesystem::path out = disk.path() / "out.pdf";
  std::ofstream(out, std::ios::binary) << older;
  const Result result = Handout(lesson, out);
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find("No space left on device"), std::string::npos) << result.output;
  EXPECT_TRUE(ReadFile(out) == older) << "the older handout was harmed";
  EXPECT_EQ(FilesIn(disk.path()), std::set<std::string>{"out.pdf"});

  // The boards wait in the temporary folder until the file is written: a full one is the same error.
  testing::SmallDisk temporary(64 * 1024);
  ASSERT_TRUE(temporary.Mounted());
  const Result full = RunShell("TMPDIR=" + Quoted(temporary.path()) + " " + QUELVO_HANDOUT_BINARY + " " +
                               Quoted(lesson) + " " + Quoted(folder.path() / "good.pdf"));
  EXPECT_EQ(full.status, 2) << full.output;
  EXPECT_NE(
      full.output.find("the temporary folder " + temporary.path().string() + " cannot take its pictures"),
      std::string::npos)
      << full.output;
  EXPECT_TRUE(ReadFile(folder.path() / "good.pdf") == older) << "the older handout was harmed";
}

TEST(QuelvoHandout, ErrorBoxesGoToStandardErrorAndTheHandoutIsWritten) {
  REQUIRE_POPPLER();
  TempFolder folder;
  const auto lesson = folder.Write("lesson.tvk", ScriptOf({"Clear", "Line", "10", "x", "30", "40", "1", "0",
                                                           "Memo", "10", "shown", "Stop"}));
  const auto pdf = folder.path() / "lesson.pdf";
  const Result result = Handout(lesson, pdf);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find(lesson.string() + ":4: step 2: error box: 'x' is not a valid integer value."),
            std::string::npos)
      << result.output;
  EXPECT_EQ(PagesOf(pdf).count, 1);
  EXPECT_NE(PageText(pdf, 1).find("shown"), std::string::npos);
}

TEST(QuelvoHandout, OnATerminalAProgressBarRunsToTheEnd) {
  if (RunShell("script --version").status != 0) GTEST_SKIP() << "script (bsdutils) is not installed";
  TempFolder folder;
  const auto lesson = folder.Write("small.tvk", ScriptOfLines(kThreeHalts));
  const auto pdf = folder.path() / "small.pdf";
  // script(1) gives the tool a terminal of its own and passes on its exit status.
  const std::string command =
      "\"" + std::string(QUELVO_HANDOUT_BINARY) + "\" \"" + lesson.string() + "\" \"" + pdf.string() + "\"";
  const Result on_terminal = RunShell("script -qec " + Quoted(command) + " /dev/null");
  EXPECT_EQ(on_terminal.status, 0) << on_terminal.output;
  EXPECT_NE(on_terminal.output.find("] 100%  step 9"), std::string::npos) << on_terminal.output;
  const Result piped = Handout(lesson, pdf);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.output.find('%'), std::string::npos) << piped.output;
}

TEST(QuelvoHandout, HelpAndUsage) {
  const Result help = RunShell(std::string(QUELVO_HANDOUT_BINARY) + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: quelvo-handout [--title TEXT] [--pages WHICH] LESSON OUT.pdf", 0), 0u)
      << help.output;
  const Result wrong = RunShell(std::string(QUELVO_HANDOUT_BINARY) + " only-one");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(
      wrong.output,
      "quelvo-handout: missing operand after 'only-one' (LESSON OUT.pdf); try 'quelvo-handout --help' for "
      "more information\n");
}

}  // namespace
}  // namespace quelvo
