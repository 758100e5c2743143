// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/WebPage.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <string_view>

#include "export/WebTemplate.h"
#include "player/WindowLayout.h"

namespace quelvo {
namespace {

// Pictures are packed into pages of this width, each at most this high: a page is decoded in one go, and
// several pages decode side by side.
constexpr int kPageWidth = 1024;
// Not a hard limit: a picture taller than this still goes in, at the top of a new page that grows
// to its height.
constexpr int kPageMaxHeight = 2048;

QJsonArray RectArray(const QRect& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

// Packs pictures in shelves, in the order given, so that the first steps' pictures come in the first page.
class Atlas {
 public:
  // Where `image` will be: [page, x, y, width, height].
  QJsonArray Place(const QImage& image) {
    if (pages_.empty()) NewPage();
    // A full shelf is closed and the next starts below its tallest picture. After one of 600x100,
    // a 500x40 picture does not fit (1100 > 1024) and lands at (0, 100); a 300x150 one then goes
    // beside it at (500, 100) and raises the shelf to 150.
    if (x_ + image.width() > kPageWidth) {
      x_ = 0;
      y_ += shelf_;
      shelf_ = 0;
    }
    if (y_ + image.height() > kPageMaxHeight) NewPage();
    // Taken only after the last possible NewPage, which may move the pages in memory. Earlier
    // pages are never gone back to, so a page number once handed out stays right.
    Page& page = pages_.back();
    page.items.push_back({QPoint(x_, y_), image});
    const QJsonArray place{static_cast<int>(pages_.size() - 1), x_, y_, image.width(), image.height()};
    x_ += image.width();
    shelf_ = std::max(shelf_, image.height());
    // The lowest edge of any picture so far; Pages cuts the sheet to it, so a half-filled page
    // carries no empty rows.
    page.height = std::max(page.height, y_ + image.height());
    return place;
  }

  // Sheets are drawn here and not in Place, because a page's height is known only once its last
  // picture is in. Call it after every Place.
  QJsonArray Pages() const {
    QJsonArray pages;
    for (const Page& page : pages_) {
      // At least one row, since a page may hold nothing: a first picture higher than the limit
      // leaves the page opened before it empty.
      QImage sheet(kPageWidth, std::max(1, page.height), QImage::Format_RGB32);
      sheet.fill(Qt::black);
      for (const auto& [at, image] : page.items) {
        for (int y = 0; y < image.height(); ++y) {
          // Rows are copied as raw 32-bit pixels, with no blending or conversion, so the pictures
          // placed must be in a 32-bit format.
          std::copy_n(reinterpret_cast<const uint32_t*>(image.constScanLine(y)), image.width(),
                      reinterpret_cast<uint32_t*>(sheet.scanLine(at.y() + y)) + at.x());
        }
      }
      pages.append(QString::fromLatin1(ExactPng(sheet).toBase64()));
    }
    return pages;
  }

 private:
  struct Page {
    std::vector<std::pair<QPoint, QImage>> items;
    int height = 0;
  };
  void NewPage() {
    pages_.emplace_back();
    x_ = y_ = shelf_ = 0;
  }
  std::vector<Page> pages_;
  int x_ = 0, y_ = 0, shelf_ = 0;
};

// Each line becomes [text, x, y, width, height]. A `from` at or past the end gives an empty array.
QJsonArray Lines(const std::vector<RecordedLine>& lines, size_t from) {
  QJsonArray array;
  for (size_t i = from; i < lines.size(); ++i) {
    const QRectF& r = lines[i].rect;
    array.append(QJsonArray{lines[i].text, r.x(), r.y(), r.width(), r.height()});
  }
  return array;
}

QJsonArray Font(const RecordedFont& font) { return {font.family, font.pixel_size, font.bold}; }

QJsonArray Rects(const std::vector<QRect>& rects) {
  QJsonArray array;
  for (const QRect& rect : rects) array.append(RectArray(rect));
  return array;
}

QJsonArray Texts(const std::vector<std::string>& texts) {
  QJsonArray array;
  for (const std::string& text : texts) array.append(QString::fromStdString(text));
  return array;
}

QString Css(QRgb colour) { return QColor(colour).name(QColor::HexRgb); }

}  // namespace

QByteArray ExactPng(const QImage& image) {
  QImage exact = image.convertToFormat(QImage::Format_RGB32);
  QSet<QRgb> colours;
  // Counting stops after the row that brings the 257th colour, so a picture rich in colours is not
  // read to its end.
  for (int y = 0; y < exact.height() && colours.size() <= 256; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(exact.constScanLine(y));
    // The top byte of an RGB32 pixel carries no colour; it is set to one value so that equal
    // colours are not counted twice.
    for (int x = 0; x < exact.width(); ++x) colours.insert(line[x] | 0xFF000000u);
  }
  if (colours.size() <= 256) {
    QList<QRgb> table(colours.begin(), colours.end());
    // A QSet's order can differ from run to run; sorted, the same picture gets the same table each
    // time.
    std::sort(table.begin(), table.end());
    QImage indexed = exact.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
    // Nearest colour is the colour itself when it is in the table; kept only when that held.
    if (indexed.convertToFormat(QImage::Format_RGB32) == exact) exact = std::move(indexed);
  }
  exact.setColorSpace(QColorSpace());
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  writer.setQuality(0);  // the smallest file: zlib's hardest compression
  writer.write(exact);
  return bytes;
}

std::string WebPage(const LessonRecording& recording, const QString& title) {
  Atlas atlas;
  QJsonObject lesson;
  lesson["title"] = title;
  lesson["application"] = recording.application;
  lesson["size"] = QJsonArray{kPlayerClientSize.width(), kPlayerClientSize.height()};
  lesson["first"] = QString::fromLatin1(ExactPng(recording.first).toBase64());
  lesson["panel"] = Lines(recording.first_panel, 0);
  lesson["font"] = Font(recording.first_font);
  lesson["covers"] = Rects(recording.first_covers);
  lesson["startErrors"] = Texts(recording.start_error_boxes);
  lesson["panelColours"] = QJsonArray{Css(recording.panel_background), Css(recording.panel_ink)};
  lesson["panelRect"] = RectArray(kPanelRect & QRect(QPoint(0, 0), kPlayerClientSize));
  lesson["buttons"] = QJsonArray{RectArray(kSpeedButton2.rect), RectArray(kSpeedButton3.rect),
                                 RectArray(kSpeedButton4.rect), RectArray(kSpeedButton5.rect)};
  lesson["speed"] = QJsonObject{{"rect", RectArray(kTrackBar1.rect)},
                                {"min", kTrackBarMin},
                                {"max", kTrackBarMax},
                                {"base", kStepIntervalBase},
                                {"handleMin", RectArray(recording.handle_at_min)},
                                {"handleMax", RectArray(recording.handle_at_max)}};

  // The panel as the page would have it after the steps handled so far; each new panel is written
  // as a difference from this.
  std::vector<RecordedLine> lines = recording.first_panel;
  QJsonArray steps;
  for (const RecordedStep& step : recording.steps) {
    QJsonObject entry;
    QJsonArray patches;
    for (const Patch& patch : step.patches) {
      // A patch is seven numbers: the five of its place in the atlas, then the x and y in the
      // window where it is drawn.
      QJsonArray place = atlas.Place(patch.pixels);
      place.append(patch.rect.x());
      place.append(patch.rect.y());
      patches.append(place);
    }
    // Keys are written only when they say something, which keeps the many plain steps short. A
    // step without "p", "h" or "d" changes no pixels, does not halt and leaves the next button
    // enabled.
    if (!patches.isEmpty()) entry["p"] = patches;
    if (step.halted) entry["h"] = 1;
    if (!step.next_enabled) entry["d"] = 1;
    if (step.about_shown) entry["a"] = 1;
    if (!step.error_boxes.empty()) entry["e"] = Texts(step.error_boxes);
    if (step.panel) {
      // The lines the panel keeps from before, then the new ones: MemoAdd only adds.
      size_t kept = 0;
      while (kept < lines.size() && kept < step.panel->size() && lines[kept] == (*step.panel)[kept]) ++kept;
      // From lines A, B to A, B, C: "k" is 2 and "t" holds only C. A panel that was emptied gives
      // "k" 0 and an empty "t", unlike a step with no panel, which has neither key.
      entry["k"] = static_cast<int>(kept);
      entry["t"] = Lines(*step.panel, kept);
      lines = *step.panel;
    }
    if (step.panel_font) entry["f"] = Font(*step.panel_font);
    // An empty list is still written, as [], so "no covers now" stays distinct from "covers
    // unchanged".
    if (step.covers) entry["c"] = Rects(*step.covers);
    if (step.enabled_next) entry["en"] = atlas.Place(*step.enabled_next);
    steps.append(entry);
  }
  lesson["steps"] = steps;

  QJsonArray looks;
  // Placed after all the steps' pictures, so these do not push the first steps out of the first
  // page. The list's order is kept for the indexes in "lookOf".
  for (const QImage& look : recording.track_bar_looks) looks.append(atlas.Place(look));
  QJsonArray look_of;
  for (int index : recording.track_bar_look_of) look_of.append(index);
  // toObject gives a copy, so the completed object has to be put back under "speed".
  QJsonObject speed = lesson["speed"].toObject();
  speed["looks"] = looks;
  speed["lookOf"] = look_of;
  lesson["speed"] = speed;
  lesson["about"] = QJsonObject{{"image", atlas.Place(recording.about)},
                                {"title", recording.about_title},
                                {"ok", RectArray(recording.about_ok)},
                                {"text", recording.about_text}};
  // Must follow the last Place, here the one for the about picture, or that picture's page would
  // lack it.
  lesson["pages"] = atlas.Pages();

  std::string json = QJsonDocument(lesson).toJson(QJsonDocument::Compact).toStdString();
  // Inside a script element "</script>" would end it: no "<" is left as it is (JSON reads \u003c back).
  std::string safe;
  safe.reserve(json.size());
  for (char c : json) {
    if (c == '<') {
      safe += "\\u003c";
    } else {
      safe += c;
    }
  }
  // The marks stand in the template in this order; each is looked for after the text put before it, so
  // nothing a lesson brings is ever taken for a mark.
  const std::string_view page = WebTemplate("player.html");
  std::string html;
  size_t from = 0;
  // Copies the template up to the mark, then the text, and goes on after the mark: in
  // "<t>@TITLE@</t>" the mark is at 3 and `from` becomes 10. When a mark is not found, nothing is
  // added and `from` stays, so later marks can still be found.
  const auto put = [&](std::string_view mark, std::string_view text) {
    const size_t at = page.find(mark, from);
    if (at == std::string_view::npos) return;
    html.append(page.substr(from, at - from));
    html.append(text);
    from = at + mark.size();
  };
  // Escaped as HTML because it lands in markup; the lesson's JSON is not, since entities are not
  // decoded inside a script element.
  put("@TITLE@", title.toHtmlEscaped().toStdString());
  put("/*@STYLE@*/", WebTemplate("player.css"));
  put("@LESSON@", safe);
  put("/*@SCRIPT@*/", WebTemplate("player.js"));
  html.append(page.substr(from));
  return html;
}

}  // namespace quelvo
