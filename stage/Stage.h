// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lesson/StageOperations.h"
#include "stage/Fonts.h"
#include "stage/PanelLayout.h"
#include "stage/StageState.h"
#include "stage/StageAreas.h"

class QPainter;

namespace quelvo::raster {
struct Box;
}  // namespace quelvo::raster

namespace quelvo {

// Colours of the system colour table by index (0..30); the window fills it from the desktop palette,
// tests use FixedSystemColours().
using SystemColourTable = std::array<QRgb, 31>;
SystemColourTable FixedSystemColours();

// A fixed record of the slot table.
struct SlotRecord {
  int number;     // 1..22
  int component;  // Image2..Image23: number + 1
  QSize size;     // fixed for the program's life
  QPoint initial_place;
  int stacking_rank;  // 1 bottom .. 22 top
};
const std::array<SlotRecord, kSlotCount>& SlotTable();

// One picture slot's changing state.
struct SlotState {
  QPoint place;
  bool visible = false;
  QImage picture;        // Format_RGB32, drawn at its own size from the slot's top-left, clipped to the slot
  QRgb see_through = 0;  // the picture's bottom-left pixel
  // The place is held within +-2^30 here, so that no place a script can give overflows QRect; every place
  // beyond lies far off the window all the same.
  QRect Rect(const SlotRecord& record) const {
    constexpr int kFar = 1 << 30;
    return QRect(QPoint(std::clamp(place.x(), -kFar, kFar), std::clamp(place.y(), -kFar, kFar)), record.size);
  }
};

// A text shaped once: its width in pixels and the glyphs it draws come from the same shaping.
class ShapedText {
 public:
  ShapedText(const QString& text, const QFont& font);
  int64_t Width() const { return width_; }
  // Draws the line with its baseline `origin.y() + LineAscent()`: through the layout the first time, from
  // the glyph runs taken out of it once the text comes again. Plain text (PlainText) is never shaped: its
  // glyph runs are had straight away, the same as the layout's.
  void Draw(QPainter& painter, QPointF origin);
  qreal LineAscent() const { return line_ascent_; }

  // A row of pixels the glyphs cover, from the text's top-left corner.
  struct InkRun {
    int32_t dy, dx, length;
  };
  // The pixels the glyphs cover in a text cell `cell_height` high with its baseline `cell_ascent` down, as
  // TextOut draws it (glyphs reaching at most a cell's height beyond the cell), worked out once from the
  // same glyph runs Draw uses, the second time the text is drawn: a repeated label is then painted without
  // a painter. None the first time, for a text too wide to keep, and for glyphs that are not one-bit (a
  // pixel partly covered would need blending).
  const std::vector<InkRun>* Ink(int cell_height, int cell_ascent);

 private:
  std::unique_ptr<QTextLayout> layout_;  // none for plain text, which has its glyphs from the start
  int64_t width_ = 0;
  qreal line_ascent_ = 0;
  bool drawn_ = false;
  QList<QGlyphRun> glyphs_;
  enum class InkState { NotYet, Kept, None } ink_state_ = InkState::NotYet;
  std::vector<InkRun> ink_;
};

// The stage's retained state behind the interpreter's operations: the backing image and drawing state,
// 22 slots and the text panel. The window shows it; tests ask it directly.
class Stage : public StageOperations {
 public:
  explicit Stage(SystemColourTable colours = FixedSystemColours());

  // StageOperations
  void SetPenColor(Colour colour) override;
  void SetPenWidth(int32_t width) override;
  void SetBrushStyle(BrushStyle style) override;
  void SetBrushColor(Colour colour) override;
  void MoveTo(int32_t x, int32_t y) override;
  void LineTo(int32_t x, int32_t y) override;
  void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
  void TextOut(int32_t x, int32_t y, const std::string& text) override;
  void SetSlotLeft(int slot, int32_t x) override;
  void SetSlotTop(int slot, int32_t y) override;
  void SetSlotVisible(int slot, bool visible) override;
  void SetPanelFontSize(int32_t points) override;
  const std::string& PanelText() const override { return panel_text_; }
  void SetPanelText(std::string text) override;

  void SetSystemColours(const SystemColourTable& colours);
  // Resolves a script colour (0x00BBGGRR, or negative: a system colour) to the RGB it shows.
  QRgb Resolve(Colour colour) const;

  // Gives slot `slot` (1..22) its picture, whose bottom-left pixel becomes the see-through colour.
  // Every operation on a slot takes its number 1..22 (SlotIndex).
  void SetSlotPicture(int slot, const QImage& picture);

  // Queries
  bool HasBackingImage() const { return backing_.has_value(); }
  const QImage* BackingImage() const { return backing_ ? &*backing_ : nullptr; }
  Colour PenColor() const { return pen_colour_; }
  int32_t PenWidth() const { return pen_width_; }
  BrushStyle CurrentBrushStyle() const { return brush_style_; }
  Colour BrushColor() const { return brush_colour_; }
  QPoint PenPosition() const { return position_; }
  const SlotState& Slot(int slot) const;
  // How a slot shows, worked out the first time the slot is shown (a null image before): the top-left
  // min(picture, slot) pixels of the picture as Format_ARGB32_Premultiplied, every see-through pixel fully
  // transparent (0) and every other one the picture's pixel, opaque. Drawn with QPainter::drawImage at the
  // slot's place it shows the slot.
  const QImage& SlotLook(int slot) const;
  int32_t PanelFontSize() const { return panel_font_size_; }
  // The panel's text as it shows, and its layout in the panel; worked out when first asked after a change.
  const QString& PanelShownText() const { return PanelView().text; }
  const PanelLayout& PanelTextLayout() const { return PanelView().layout; }

  // What the lesson's commands have made of the stage so far; the backing image is shared until either
  // side changes it.
  StageState State() const;
  // Brings back a state that State() gave, as if the commands had led to it: every area that may look
  // different is marked. Raises ResourceError, changing nothing, when a slot's look cannot be had.
  void Restore(StageState state);

  // Paints the player window inside `region` (client coordinates) as its layers stack: the background,
  // the backing image, then `controls` (the window's buttons and label, which only the window can paint),
  // the visible slots by stacking rank with their see-through colour, and over all of them the text panel
  // and `covered`: the window's controls that are windows of their own, shown as the window's face.
  // Works on any painter: the window's, or an image's.
  void Compose(QPainter& painter, const QRegion& region, const QRegion& covered = {},
               const std::function<void(QPainter&)>& controls = {}) const;

  // Areas changed since the last call, in client coordinates; the window repaints them once per step.
  QRegion TakeMarkedRegion();
  // Whether the panel's text or font changed since the last call; `area` (when given) gets the part of the
  // panel, in client coordinates, that looks different: all of it, or only the rows MemoAdd filled.
  bool TakePanelChanged(QRect* area = nullptr);

  // For tests: while set, every image the stage allocates comes back null, as when memory runs out, and no
  // drawing context can be had.
  void SetResourceFailureForTesting(bool fail) { fail_allocations_ = fail; }

 private:
  // The backing image, created white at the first surface operation (which marks the whole surface).
  QImage& Surface();
  // An image of the given size, or ResourceError when it cannot be had.
  QImage AllocateImage(QSize size, QImage::Format format) const;
  void MarkSurface() { marked_ += kSurfaceRect; }
  // Marks the part of the surface inside `box` (surface pixels, inclusive): all a drawing there changed.
  void MarkSurfaceBox(const raster::Box& box);
  void MoveSlot(size_t index, QPoint place);
  QImage BuildLook(size_t index) const;
  const QFont& TextFont();
  // The surface font's cell: its height and its ascent in whole pixels.
  struct TextCell {
    int height;
    int ascent;
  };
  const TextCell& SurfaceCell();
  // `text` in the surface font, shaped once and kept while it is among the recent texts.
  std::shared_ptr<ShapedText> Shaped(const QString& text);
  struct PanelShown {
    QString text;
    QFont font;
    PanelLayout layout;
  };
  const PanelShown& PanelView() const;
  // The panel as far as `region` (client coordinates) reaches into it.
  void PaintPanel(QPainter& painter, const QRegion& region) const;
  // Each byte's advance in the surface font, within a run of text; worked out at the first long text.
  const std::array<int32_t, 256>& ByteAdvances();

  SystemColourTable colours_;
  std::optional<QImage> backing_;
  Colour pen_colour_ = clBlack;
  int32_t pen_width_ = 1;
  BrushStyle brush_style_ = BrushStyle::bsSolid;
  Colour brush_colour_ = clWhite;
  QPoint position_{0, 0};
  std::optional<QFont> surface_font_;  // made at the first TextOut
  std::optional<TextCell> surface_cell_;
  QHash<QString, std::shared_ptr<ShapedText>> shaped_texts_;
  std::optional<std::array<int32_t, 256>> byte_advances_;
  std::array<SlotState, kSlotCount> slots_;
  std::array<QImage, kSlotCount> looks_;  // null until the slot is first shown
  std::string panel_text_;
  int32_t panel_font_size_ = 8;
  mutable std::unique_ptr<PanelShown> panel_view_;  // null after each change of the text or its size
  QRegion marked_;
  bool panel_changed_ = false;
  QRect panel_changed_area_;  // client coordinates, inside the panel
  bool fail_allocations_ = false;
};

// The welcome text of the panel, in Windows-1251 bytes with CR LF line ends.
std::string WelcomeText();

}  // namespace quelvo
