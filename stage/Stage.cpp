// SPDX-License-Identifier: GPL-3.0-or-later
#include "stage/Stage.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "lesson/Cp1251.h"
#include "lesson/Errors.h"
#include "stage/Conversions.h"
#include "stage/Fonts.h"
#include "stage/PlainText.h"
#include "stage/Raster.h"

namespace quelvo {
namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;

// Text is measured and drawn in pieces of this many characters, so that no layout inside Qt meets a width
// beyond its fixed-point range however long a script line is. Kerning is off, so the pieces' widths add up
// to the width of the whole.
constexpr qsizetype kTextPiece = 4096;
// Shaping costs a fifth of a microsecond a character, so a script line of 200 MB would hold its step for
// most of a minute. Only this many pieces (far more than any lesson's text) are shaped to be measured;
// each piece after them is the sum of its characters' advances within a run of text, which is what the
// shaper gives for this face, as it neither kerns nor joins characters.
constexpr size_t kShapedPieces = 64;

// The colour of a picture that lets what lies beneath show: its bottom-left pixel, white for no picture.
QRgb SeeThroughColour(const QImage& picture) {
  return picture.isNull() ? kWhite : (picture.pixel(0, picture.height() - 1) | 0xFF000000u);
}

}  // namespace

ShapedText::ShapedText(const QString& text, const QFont& font) {
  if (const auto plain = PlainText::Of(font); plain->Takes(text)) {
    width_ = qRound(plain->Advance(text));
    line_ascent_ = plain->Ascent();
    if (!text.isEmpty()) glyphs_ = {plain->Glyphs(text, QPointF(0, line_ascent_))};
    return;
  }
  layout_ = std::make_unique<QTextLayout>(text, font);
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  option.setWrapMode(QTextOption::NoWrap);
  layout_->setTextOption(option);
  layout_->beginLayout();
  QTextLine line = layout_->createLine();
  line.setNumColumns(static_cast<int>(text.size()));
  layout_->endLayout();
  width_ = qRound(line.horizontalAdvance());
  line_ascent_ = line.ascent();
}

void ShapedText::Draw(QPainter& painter, QPointF origin) {
  if (!drawn_) {
    drawn_ = true;
    if (layout_) {
      layout_->draw(&painter, origin);
      return;
    }
  }
  if (glyphs_.isEmpty() && layout_) glyphs_ = layout_->glyphRuns();
  for (const QGlyphRun& run : glyphs_) painter.drawGlyphRun(origin, run);
}

const std::vector<ShapedText::InkRun>* ShapedText::Ink(int cell_height, int cell_ascent) {
  // The widest text whose ink is kept: far beyond the surface, and a small picture to work it out on.
  constexpr int64_t kWidestInk = 2048;
  if (ink_state_ == InkState::NotYet) {
    if (!drawn_) return nullptr;  // a text drawn once only is not worth the working out
    ink_state_ = InkState::None;
    if (glyphs_.isEmpty() && layout_) glyphs_ = layout_->glyphRuns();
    if (width_ > kWidestInk) return nullptr;
    const int margin = cell_height;
    QImage mask(static_cast<int>(width_) + 2 * margin, cell_height + 2 * margin,
                QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull()) return nullptr;
    mask.fill(0);
    QPainter painter;
    if (!painter.begin(&mask)) return nullptr;
    painter.setPen(QColor(0, 0, 0));
    // Whole-pixel offsets from where the surface draws, so that every glyph falls on the same pixels.
    const QPointF origin(margin, static_cast<qreal>(margin + cell_ascent) - line_ascent_);
    for (const QGlyphRun& run : glyphs_) painter.drawGlyphRun(origin, run);
    painter.end();
    std::vector<InkRun> ink;
    for (int y = 0; y < mask.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
      for (int x = 0; x < mask.width();) {
        const int alpha = qAlpha(row[x]);
        if (alpha != 0 && alpha != 255) return nullptr;
        if (alpha == 0) {
          ++x;
          continue;
        }
        const int from = x;
        while (x < mask.width() && qAlpha(row[x]) == 255) ++x;
        ink.push_back({y - margin, from - margin, x - from});
      }
    }
    ink_ = std::move(ink);
    ink_state_ = InkState::Kept;
  }
  return ink_state_ == InkState::Kept ? &ink_ : nullptr;
}

SystemColourTable FixedSystemColours() {
  // The Windows defaults (its "Windows Standard" scheme of Windows 7 and later), by COLOR_* index.
  return {
      qRgb(200, 200, 200),  // 0 scroll bar
      qRgb(0, 0, 0),        // 1 background
      qRgb(153, 180, 209),  // 2 active caption
      qRgb(191, 205, 219),  // 3 inactive caption
      qRgb(240, 240, 240),  // 4 menu
      qRgb(255, 255, 255),  // 5 window (clWindow)
      qRgb(100, 100, 100),  // 6 window frame
      qRgb(0, 0, 0),        // 7 menu text
      qRgb(0, 0, 0),        // 8 window text (clWindowText)
      qRgb(0, 0, 0),        // 9 caption text
      qRgb(180, 180, 180),  // 10 active border
      qRgb(244, 247, 252),  // 11 inactive border
      qRgb(171, 171, 171),  // 12 application workspace
      qRgb(0, 120, 215),    // 13 highlight
      qRgb(255, 255, 255),  // 14 highlight text
      qRgb(240, 240, 240),  // 15 button face (clBtnFace)
      qRgb(160, 160, 160),  // 16 button shadow
      qRgb(109, 109, 109),  // 17 grey text (clGrayText)
      qRgb(0, 0, 0),        // 18 button text
      qRgb(0, 0, 0),        // 19 inactive caption text
      qRgb(255, 255, 255),  // 20 button highlight
      qRgb(105, 105, 105),  // 21 3D dark shadow
      qRgb(227, 227, 227),  // 22 3D light
      qRgb(0, 0, 0),        // 23 info text
      qRgb(255, 255, 225),  // 24 info background
      qRgb(0, 0, 0),        // 25 (unused)
      qRgb(0, 102, 204),    // 26 hot light
      qRgb(185, 209, 234),  // 27 gradient active caption
      qRgb(215, 228, 242),  // 28 gradient inactive caption
      qRgb(0, 120, 215),    // 29 menu highlight
      qRgb(240, 240, 240),  // 30 menu bar
  };
}

const std::array<SlotRecord, kSlotCount>& SlotTable() {
  static const std::array<SlotRecord, kSlotCount> table{{
#include "stage/SlotTable.inc"
  }};
  return table;
}

std::string WelcomeText() {
  return EncodeCp1251(
      "Вас приветствует программа \"Quelvo\"\r\n"
      "\r\n"
      "Для начала работы нажмите клавишу \"Вправо\".\r\n"
      "\r\n");
}

Stage::Stage(SystemColourTable colours) : colours_(colours), panel_text_(WelcomeText()) {
  // Until the window gives the slots their pictures, a white picture of each slot's size stands in: a view
  // of the top-left of one white image that every slot of every stage shares, read-only (a change copies).
  static const QImage white = [] {
    QSize largest;
    for (const SlotRecord& record : SlotTable()) largest = largest.expandedTo(record.size);
    QImage image(largest, QImage::Format_RGB32);
    image.fill(kWhite);
    return image;
  }();
  if (white.isNull()) throw ResourceError();
  for (size_t i = 0; i < slots_.size(); ++i) {
    const SlotRecord& record = SlotTable()[i];
    slots_[i].place = record.initial_place;
    slots_[i].picture = QImage(white.constBits(), record.size.width(), record.size.height(),
                               white.bytesPerLine(), QImage::Format_RGB32);
    slots_[i].see_through = SeeThroughColour(slots_[i].picture);
  }
}

QImage Stage::AllocateImage(QSize size, QImage::Format format) const {
  QImage image;
  if (!fail_allocations_) image = QImage(size, format);
  if (image.isNull()) throw ResourceError();
  return image;
}

QImage& Stage::Surface() {
  if (!backing_) {
    QImage image = AllocateImage(kSurfaceRect.size(), QImage::Format_RGB32);
    image.fill(kWhite);
    backing_ = std::move(image);
    MarkSurface();
  }
  return *backing_;
}

void Stage::SetSystemColours(const SystemColourTable& colours) { colours_ = colours; }

QRgb Stage::Resolve(Colour colour) const {
  if (colour < 0) {
    // An index beyond the table reads as black, as GetSysColor answers it.
    const size_t index = static_cast<uint32_t>(colour) & 0xFFu;
    return index < colours_.size() ? (colours_[index] | 0xFF000000u) : qRgb(0, 0, 0);
  }
  // The top byte of a non-negative value (1 to 0x7F) plays no part.
  const auto value = static_cast<uint32_t>(colour);
  return qRgb(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
              static_cast<int>((value >> 16) & 0xFFu));
}

void Stage::SetPenColor(Colour colour) {
  Surface();
  pen_colour_ = colour;
}

void Stage::SetPenWidth(int32_t width) {
  Surface();
  if (width >= 0) pen_width_ = width;
}

void Stage::SetBrushStyle(BrushStyle style) {
  Surface();
  brush_style_ = style;
}

void Stage::SetBrushColor(Colour colour) {
  Surface();
  brush_colour_ = colour;
}

void Stage::MoveTo(int32_t x, int32_t y) {
  Surface();
  position_ = QPoint(x, y);
}

void Stage::LineTo(int32_t x, int32_t y) {
  QImage& image = Surface();
  const QRgb colour = Resolve(pen_colour_);
  if (pen_width_ <= 1) {
    raster::DrawThinLine(image, position_.x(), position_.y(), x, y, colour);
  } else {
    raster::DrawWideLine(image, position_.x(), position_.y(), x, y, pen_width_, colour);
  }
  MarkSurfaceBox(raster::LineReach(position_.x(), position_.y(), x, y, pen_width_));
  position_ = QPoint(x, y);
}

void Stage::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  QImage& image = Surface();
  raster::DrawRectangle(image, x1, y1, x2, y2, pen_width_, Resolve(pen_colour_), brush_style_,
                        Resolve(brush_colour_));
  MarkSurfaceBox(raster::RectangleReach(x1, y1, x2, y2, pen_width_));
}

const QFont& Stage::TextFont() {
  if (!surface_font_) surface_font_ = SurfaceFont();
  return *surface_font_;
}

const Stage::TextCell& Stage::SurfaceCell() {
  if (!surface_cell_) {
    const QFontMetrics metrics(TextFont());
    surface_cell_ = TextCell{metrics.height(), metrics.ascent()};
  }
  return *surface_cell_;
}

std::shared_ptr<ShapedText> Stage::Shaped(const QString& text) {
  // Lessons write the same labels again and again (axis names, digits); shaping is most of a text's cost.
  // Bounded: only label-sized texts are kept, and when full the cache starts afresh.
  constexpr qsizetype kShapedTexts = 256;
  constexpr qsizetype kLongestKeptText = 256;
  if (text.size() > kLongestKeptText) return std::make_shared<ShapedText>(text, TextFont());
  if (const auto found = shaped_texts_.constFind(text); found != shaped_texts_.constEnd()) return *found;
  if (shaped_texts_.size() >= kShapedTexts) shaped_texts_.clear();
  return *shaped_texts_.insert(text, std::make_shared<ShapedText>(text, TextFont()));
}

const std::array<int32_t, 256>& Stage::ByteAdvances() {
  if (!byte_advances_) {
    // Measured after a letter, so that characters a run gives no width of their own (a form feed, a soft
    // hyphen) count as they do inside a text.
    const QFontMetrics metrics(TextFont());
    const QString lead(QChar(u'W'));
    const int lead_width = metrics.horizontalAdvance(lead);
    std::array<int32_t, 256> advances{};
    for (size_t byte = 0; byte < advances.size(); ++byte) {
      // A tab is drawn as the character 0x01 (see TextOut).
      const auto shown = static_cast<unsigned char>(byte == '\t' ? 0x01 : byte);
      advances[byte] = metrics.horizontalAdvance(lead + QChar(Cp1251ToUnicode(shown))) - lead_width;
    }
    byte_advances_ = advances;
  }
  return *byte_advances_;
}

void Stage::TextOut(int32_t x, int32_t y, const std::string& text) {
  QImage& image = Surface();
  QString unicode = Cp1251ToQString(text);
  // A tab is a character like any other control character, drawn as the missing-glyph box, not a jump to a
  // tab stop (TextOut expands no tabs; and a stop would depend on where a piece starts).
  unicode.replace(QChar(u'\t'), QChar(u'\x01'));
  const TextCell& cell = SurfaceCell();

  // Glyphs reach at most a cell's height beyond the text's box: pieces further off the surface are not drawn.
  const int64_t surface_right = image.width() - 1, surface_bottom = image.height() - 1;
  const int64_t margin = cell.height;
  const bool rows_on_surface =
      int64_t{y} + cell.height - 1 + margin >= 0 && int64_t{y} - margin <= surface_bottom;
  struct Piece {
    int64_t left, width;
    std::shared_ptr<ShapedText> shaped;  // held for the pieces that may show
  };
  std::vector<Piece> pieces;
  int64_t width = 0;
  for (qsizetype from = 0; from < unicode.size(); from += kTextPiece) {
    const qsizetype length = std::min(kTextPiece, unicode.size() - from);
    const int64_t left = int64_t{x} + width;
    Piece piece{left, 0, {}};
    // Whether the piece may show depends only on its left edge here; its width is checked once known.
    const bool may_show = rows_on_surface && left - margin <= surface_right;
    if (pieces.size() < kShapedPieces) {
      piece.shaped = Shaped(unicode.sliced(from, length));
      piece.width = piece.shaped->Width();
    } else {
      // Decoding maps each byte to one UTF-16 unit, so the piece's bytes stand at the same offsets.
      const std::array<int32_t, 256>& advances = ByteAdvances();
      for (qsizetype i = from; i < from + length; ++i) {
        piece.width += advances[static_cast<unsigned char>(text[static_cast<size_t>(i)])];
      }
      if (may_show && left + piece.width + margin > 0) piece.shaped = Shaped(unicode.sliced(from, length));
    }
    if (!may_show || left + piece.width + margin <= 0) piece.shaped.reset();
    width += piece.width;
    pieces.push_back(std::move(piece));
  }

  // The glyphs go straight onto the surface: the face is one-bit, so every glyph pixel takes the window text
  // colour and every other pixel stays as it was. A text drawn before has its pixels ready; any other needs
  // a painter, had before anything is painted, so that a failure leaves the surface as it was.
  QPainter painter;
  bool any_glyphs = false, need_painter = false;
  for (const Piece& piece : pieces) {
    if (!piece.shaped) continue;
    any_glyphs = true;
    need_painter = need_painter || piece.shaped->Ink(cell.height, cell.ascent) == nullptr;
  }
  const QRgb text_colour = Resolve(clWindowText) | 0xFF000000u;
  if (any_glyphs && fail_allocations_) throw ResourceError("Canvas does not allow drawing");
  if (need_painter) {
    if (!painter.begin(&image)) throw ResourceError("Canvas does not allow drawing");
    painter.setPen(QColor::fromRgb(text_colour));
  }
  if (brush_style_ == BrushStyle::bsSolid) {
    raster::FillBox(image, std::max<int64_t>(x, 0), std::max<int64_t>(y, 0),
                    std::min(int64_t{x} + width - 1, surface_right),
                    std::min(int64_t{y} + cell.height - 1, surface_bottom), BrushStyle::bsSolid,
                    Resolve(brush_colour_));
  }
  for (const Piece& piece : pieces) {
    if (!piece.shaped) continue;
    if (const std::vector<ShapedText::InkRun>* ink = piece.shaped->Ink(cell.height, cell.ascent)) {
      for (const ShapedText::InkRun& run : *ink) {
        const int64_t row = int64_t{y} + run.dy;
        const int64_t from = std::max<int64_t>(piece.left + run.dx, 0);
        const int64_t to = std::min<int64_t>(piece.left + run.dx + run.length, image.width());
        if (row < 0 || row > surface_bottom || from >= to) continue;
        QRgb* pixels = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(row)));
        std::fill(pixels + from, pixels + to, text_colour);
      }
      continue;
    }
    // The layout puts its line's baseline at the line's ascent; the text's baseline is the cell's ascent
    // down.
    piece.shaped->Draw(painter,
                       QPointF(static_cast<qreal>(piece.left),
                               static_cast<qreal>(int64_t{y} + cell.ascent) - piece.shaped->LineAscent()));
  }
  if (painter.isActive()) painter.end();
  // The position wraps as 32-bit integers do.
  position_ = QPoint(static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(width)), y);
  // The background box, and the cell's height all round it that glyphs may reach.
  MarkSurfaceBox({int64_t{x} - margin, int64_t{y} - margin, int64_t{x} + width - 1 + margin,
                  int64_t{y} + cell.height - 1 + margin});
}

const SlotState& Stage::Slot(int slot) const { return slots_[SlotIndex(slot)]; }

const QImage& Stage::SlotLook(int slot) const { return looks_[SlotIndex(slot)]; }

QImage Stage::BuildLook(size_t index) const {
  const SlotState& state = slots_[index];
  const QSize shown = state.picture.size().boundedTo(SlotTable()[index].size);
  if (shown.isEmpty()) return QImage();
  QImage look = AllocateImage(shown, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < shown.height(); ++y) {
    const auto* source = reinterpret_cast<const QRgb*>(state.picture.constScanLine(y));
    auto* target = reinterpret_cast<QRgb*>(look.scanLine(y));
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb pixel = source[x] | 0xFF000000u;
      target[x] = pixel == state.see_through ? 0u : pixel;
    }
  }
  return look;
}

void Stage::SetSlotPicture(int slot, const QImage& picture) {
  const size_t index = SlotIndex(slot);
  QImage converted = picture.convertToFormat(QImage::Format_RGB32);
  if (converted.isNull() && !picture.isNull()) throw ResourceError();
  SlotState& state = slots_[index];
  const QRgb see_through = SeeThroughColour(converted);
  std::swap(state.picture, converted);
  const QRgb old_see_through = state.see_through;
  state.see_through = see_through;
  if (state.visible) {
    try {
      looks_[index] = BuildLook(index);
    } catch (...) {
      std::swap(state.picture, converted);
      state.see_through = old_see_through;
      throw;
    }
    marked_ += state.Rect(SlotTable()[index]);
  } else {
    looks_[index] = QImage();
  }
}

void Stage::SetSlotLeft(int slot, int32_t x) {
  const size_t index = SlotIndex(slot);
  MoveSlot(index, QPoint(x, slots_[index].place.y()));
}

void Stage::SetSlotTop(int slot, int32_t y) {
  const size_t index = SlotIndex(slot);
  MoveSlot(index, QPoint(slots_[index].place.x(), y));
}

// A visible slot's old and new places are both shown again; a hidden one changes nothing on screen.
void Stage::MoveSlot(size_t index, QPoint place) {
  SlotState& state = slots_[index];
  if (state.place == place) return;
  if (state.visible) marked_ += state.Rect(SlotTable()[index]);
  state.place = place;
  if (state.visible) marked_ += state.Rect(SlotTable()[index]);
}

void Stage::SetSlotVisible(int slot, bool visible) {
  const size_t index = SlotIndex(slot);
  if (slots_[index].visible == visible) return;
  // A slot's look is worked out once, the first time the slot is shown.
  if (visible && looks_[index].isNull()) looks_[index] = BuildLook(index);
  slots_[index].visible = visible;
  marked_ += slots_[index].Rect(SlotTable()[index]);
}

void Stage::SetPanelFontSize(int32_t points) {
  if (points == panel_font_size_) return;
  panel_font_size_ = points;
  panel_changed_ = true;
  panel_changed_area_ = kPanelRect;
  panel_view_.reset();
}

void Stage::SetPanelText(std::string text) {
  if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  if (text == panel_text_) return;
  // A shown panel that only gains paragraphs (MemoAdd) keeps the lines it has and lays out the new ones.
  const size_t kept = panel_text_.size();
  const bool appended = panel_view_ && text.size() >= kept + 2 && text.compare(0, kept, panel_text_) == 0 &&
                        text[kept] == '\r' && text[kept + 1] == '\n';
  if (appended) {
    try {
      const QString more = Cp1251ToQString(std::string_view(text).substr(kept + 2));
      const QRect rows = panel_view_->layout.Append(more).toAlignedRect().translated(kPanelRect.topLeft());
      panel_changed_area_ |= rows & kPanelRect;
      panel_view_->text += QStringLiteral("\r\n") + more;
    } catch (...) {
      panel_view_.reset();
      panel_changed_area_ = kPanelRect;
      throw;
    }
  } else {
    panel_view_.reset();
    panel_changed_area_ = kPanelRect;
  }
  panel_text_ = std::move(text);
  panel_changed_ = true;
}

StageState Stage::State() const {
  StageState state{.backing = backing_,
                   .pen_colour = pen_colour_,
                   .pen_width = pen_width_,
                   .brush_style = brush_style_,
                   .brush_colour = brush_colour_,
                   .position = position_,
                   .panel_text = panel_text_,
                   .panel_font_size = panel_font_size_};
  for (size_t i = 0; i < slots_.size(); ++i) state.slot_shown[i] = {slots_[i].place, slots_[i].visible};
  return state;
}

void Stage::Restore(StageState state) {
  // The slots' looks first: the one step that can fail, before anything has changed.
  std::array<QImage, kSlotCount> looks = looks_;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (state.slot_shown[i].visible && looks[i].isNull()) looks[i] = BuildLook(i);
  }
  looks_ = std::move(looks);

  // The surface is marked whether or not it changed: an image shown again costs one repaint.
  if (backing_ || state.backing) MarkSurface();
  backing_ = std::move(state.backing);
  pen_colour_ = state.pen_colour;
  pen_width_ = state.pen_width;
  brush_style_ = state.brush_style;
  brush_colour_ = state.brush_colour;
  position_ = state.position;
  for (size_t i = 0; i < slots_.size(); ++i) {
    SlotState& slot = slots_[i];
    if (StageState::SlotShown{slot.place, slot.visible} == state.slot_shown[i]) continue;
    if (slot.visible) marked_ += slot.Rect(SlotTable()[i]);
    slot.place = state.slot_shown[i].place;
    slot.visible = state.slot_shown[i].visible;
    if (slot.visible) marked_ += slot.Rect(SlotTable()[i]);
  }
  // The panel is laid out anew when next shown: nothing here can fail.
  if (state.panel_font_size != panel_font_size_ || state.panel_text != panel_text_) {
    panel_font_size_ = state.panel_font_size;
    panel_text_ = std::move(state.panel_text);
    panel_view_.reset();
    panel_changed_ = true;
    panel_changed_area_ = kPanelRect;
  }
}

const Stage::PanelShown& Stage::PanelView() const {
  if (!panel_view_) {
    QString text = Cp1251ToQString(panel_text_);
    QFont font = PanelFont(panel_font_size_);
    PanelLayout layout(text, font, kPanelRect.size());
    panel_view_ =
        std::make_unique<PanelShown>(PanelShown{std::move(text), std::move(font), std::move(layout)});
  }
  return *panel_view_;
}

void Stage::Compose(QPainter& painter, const QRegion& region, const QRegion& covered,
                    const std::function<void(QPainter&)>& controls) const {
  // Slot numbers from the bottom of the stack to its top.
  static const std::array<int, kSlotCount> by_rank = [] {
    std::array<int, kSlotCount> order{};
    for (const SlotRecord& record : SlotTable())
      order[static_cast<size_t>(record.stacking_rank - 1)] = record.number;
    return order;
  }();

  painter.save();
  painter.setClipRegion(region, Qt::IntersectClip);
  const QColor button_face(Resolve(clBtnFace));
  // The backing image and the panel are opaque: the window's face shows only where neither lies.
  const QRegion face = (backing_ ? region - kSurfaceRect : region) - kPanelRect;
  for (const QRect& rect : face) painter.fillRect(rect, button_face);
  if (backing_ && region.intersects(kSurfaceRect)) painter.drawImage(kSurfaceRect.topLeft(), *backing_);
  if (controls) controls(painter);
  for (int slot : by_rank) {
    const size_t index = static_cast<size_t>(slot - 1);
    const SlotState& state = slots_[index];
    if (!state.visible || looks_[index].isNull()) continue;
    const QRect place = state.Rect(SlotTable()[index]);
    if (region.intersects(place)) painter.drawImage(place.topLeft(), looks_[index]);
  }
  // The panel and the covering controls are windows of their own and cover whatever lies beneath them.
  if (region.intersects(kPanelRect)) PaintPanel(painter, region);
  for (const QRect& rect : covered.intersected(region)) painter.fillRect(rect, button_face);
  painter.restore();
}

void Stage::PaintPanel(QPainter& painter, const QRegion& region) const {
  const PanelShown& shown = PanelView();
  painter.save();
  painter.setClipRect(kPanelRect, Qt::IntersectClip);
  painter.fillRect(kPanelRect, QColor(Resolve(clWindow)));
  painter.translate(kPanelRect.topLeft());
  // The panel is disabled, so its text shows in the grey of disabled text.
  painter.setPen(QColor(Resolve(clGrayText)));
  painter.setFont(shown.font);
  // Only the lines in the repainted part: a step on the surface repaints the panel's first column too.
  shown.layout.Draw(painter, QRectF((region.boundingRect() & kPanelRect).translated(-kPanelRect.topLeft())));
  painter.restore();
}

void Stage::MarkSurfaceBox(const raster::Box& box) {
  // Only a step's changed part is repainted: a short line costs a few rows of pixels, not the whole surface.
  const int64_t left = std::max<int64_t>(box.left, 0), top = std::max<int64_t>(box.top, 0);
  const int64_t right = std::min<int64_t>(box.right, kSurfaceRect.width() - 1);
  const int64_t bottom = std::min<int64_t>(box.bottom, kSurfaceRect.height() - 1);
  if (left > right || top > bottom) return;
  marked_ += QRect(QPoint(static_cast<int>(left), static_cast<int>(top)),
                   QPoint(static_cast<int>(right), static_cast<int>(bottom)))
                 .translated(kSurfaceRect.topLeft());
}

QRegion Stage::TakeMarkedRegion() { return std::exchange(marked_, QRegion()); }

bool Stage::TakePanelChanged(QRect* area) {
  const QRect changed_area = std::exchange(panel_changed_area_, QRect());
  if (area != nullptr) *area = changed_area;
  return std::exchange(panel_changed_, false);
}

}  // namespace quelvo
