#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the shipped lesson Dode/Dode.tvk, "Двойной интеграл", from the page descriptions below.

The player reads the lesson as Windows-1251 bytes, one token a line; this script holds the lesson in
UTF-8, encodes it strictly (a character the code page lacks is an error here, not a '?' on screen) and
ends every line with CR LF. Both this script and its output are committed; the build never runs it,
and the test shipped_lesson_is_generated checks that the two agree.

Usage: build_lesson.py [--out FILE]   write the lesson (default: the repository's Dode/Dode.tvk)
       build_lesson.py --check FILE   exit 1 unless FILE holds exactly what this script writes
"""

import argparse
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, "..", "..", "Dode", "Dode.tvk"))
ASSETS = os.path.normpath(os.path.join(HERE, "..", "..", "assets"))
sys.path.insert(0, os.path.join(HERE, "..", "formula"))
import bmpfile  # noqa: E402
from slot_table import SLOT_SIZES, SLOTS, table_rows  # noqa: E402

# Every command word of the player. A text parameter equal to one of them would run that command too.
KEYWORDS = {"Line", "Rectangle", "Pause", "Stop", "Clear", "Memo", "MemoAdd", "Text", "Autors"}
KEYWORDS |= {"Im%d%s" % (n, v) for n in range(1, 23) for v in "VN"}


def read_areas(*paths):
    """Named rectangles (left, top, width, height) of the player's area tables."""
    return {fields[0]: tuple(int(field) for field in fields[1:])
            for path in paths for fields in table_rows(path)}


# The window's areas in client pixels, from the player's own tables: pictures stay on the surface left of
# the text panel or in the strip below the panel, left of the speed control (clear of the player's controls).
AREAS = read_areas(os.path.join(HERE, "..", "..", "stage", "areas.txt"),
                   os.path.join(HERE, "..", "..", "player", "places.txt"))
SURFACE_W, SURFACE_H = AREAS["panel"][0] - AREAS["surface"][0], AREAS["surface"][3]
# The strip below the panel: left, top, right and bottom, the last two exclusive.
BELOW_PANEL = (AREAS["window"][0], AREAS["panel"][1] + AREAS["panel"][3], AREAS["TrackBar1"][0],
               AREAS["window"][1] + AREAS["window"][3])


def bgr(red, green, blue):
    """A colour as the player takes it: 0x00BBGGRR, red in the lowest byte."""
    return (blue << 16) | (green << 8) | red


def hex_colour(colour):
    return "$%06X" % colour


BLACK = bgr(0, 0, 0)
GREY = bgr(150, 150, 150)
RED = bgr(220, 0, 0)
BLUE = bgr(0, 0, 230)
DARK_BLUE = bgr(0, 0, 140)
GREEN = bgr(0, 140, 0)
ORANGE = bgr(230, 110, 0)
GRID = bgr(120, 160, 230)
HATCH_BLUE = bgr(130, 170, 240)
HATCH_GREEN = bgr(40, 160, 40)
LIGHT_CYAN = bgr(110, 220, 235)
PIECE = bgr(255, 215, 90)
CARD = bgr(255, 250, 220)
SQUARE = bgr(255, 230, 190)
SQUARE_HATCH = bgr(245, 180, 110)
WHITE = bgr(255, 255, 255)

PANEL_SIZE = 10  # points; about 55 characters a line, 31 lines in the panel's height
NBSP = "\u00a0"


def typeset(text):
    """The sources' characters as Windows-1251 prints them: the minus sign and the dash, which the code
    page lacks or has, both as the en dash "–", and "..." as the ellipsis "…"."""
    return text.replace("−", "–").replace("—", "–").replace("...", "…")


# A pair in brackets, "(x, y)", "[a; b]", "(–6; 8)": its blank is a no-break space.
PAIR = re.compile(r"([(\[][^()\[\] ]{1,12}[,;]) ([^()\[\] ]{1,12}[)\]])")


def panel_text(text):
    """The panel wraps at blanks. No-break spaces keep a formula whole: either side of "=", "<=", "+" and
    a minus, and inside a pair; a dash keeps to the word before it and may end a line, never start one. A
    "~" in the sources is a no-break space too."""
    for sign in ("=", "<=", "+", "−"):
        text = text.replace(" %s " % sign, NBSP + sign + NBSP)
    text = text.replace(" — ", NBSP + "— ")
    text = PAIR.sub(lambda pair: pair.group(1) + NBSP + pair.group(2), text)
    return typeset(text.replace("~", NBSP))


# The step number ([1], [2] or [3]) at the top left of each formula picture; the drawings carry none.
STEP_NUMBERS = {3: 1, 4: 2, 5: 3, 6: 1, 7: 1, 9: 1, 10: 1, 11: 2, 13: 1, 14: 1, 15: 2, 16: 1, 18: 2,
                20: 1, 21: 2, 22: 1}

# At most this many steps between two panel texts or pauses: 7 s at the fastest speed, 21 s at the
# slowest, with nothing new to read.
MOST_SILENT_STEPS = 28
# At most this many steps from a press of the next button to the next halt, the halt included: 10 s at
# the fastest speed, 30 s at the slowest.
MOST_RUN_STEPS = 40

# Each slot's picture file; slots 1 and 2 show the same drawing.
SLOT_FILES = {slot: "slot%02d.bmp" % (1 if slot == 2 else slot) for slot in SLOT_SIZES}
_ink = {}


def slot_ink(slot):
    """The pixels of slot `slot` that are not see-through, relative to its top-left corner: the part of
    its picture the slot shows (the picture's top-left slot-sized corner) less the pixels of the colour of
    the picture's bottom-left one."""
    if slot not in _ink:
        width, height, rgb = bmpfile.read_bmp(os.path.join(ASSETS, SLOT_FILES[slot]))
        see_through = rgb[(height - 1) * width * 3:(height - 1) * width * 3 + 3]
        shown_w, shown_h = min(width, SLOT_SIZES[slot][0]), min(height, SLOT_SIZES[slot][1])
        _ink[slot] = frozenset((x, y) for y in range(shown_h) for x in range(shown_w)
                               if rgb[(y * width + x) * 3:(y * width + x) * 3 + 3] != see_through)
    return _ink[slot]


def placed_ink(slot, place):
    return {(x + place[0], y + place[1]) for x, y in slot_ink(slot)}

# The surface font (8-point "MS Sans Serif", here its stand-in Liberation Sans at 11 pixels, unhinted
# kerning off): the advance of each Windows-1251 byte from 0x20 to 0xFF, and the cell height. Used to
# place and centre labels and to keep drawing off them; the lesson test measures with the real font.
SURFACE_ADVANCES = [int(a) for a in (
    "3,2,4,6,6,10,7,2,4,4,4,6,3,4,3,3,6,6,6,6,6,6,6,6,6,6,3,3,6,6,6,6,11,8,7,7,7,6,6,8,7,2,5,7,6,8,7,8,6,"
    "8,7,7,6,7,8,10,7,8,7,3,3,3,5,6,4,6,6,6,6,6,4,6,6,2,2,5,2,8,6,6,6,6,4,6,3,6,6,10,6,6,6,4,2,4,6,8,10,6,"
    "2,4,4,11,6,6,6,11,12,4,11,7,9,7,6,2,2,4,4,4,6,11,8,11,10,4,9,5,6,6,3,7,6,5,7,5,2,6,6,8,7,6,6,0,8,2,"
    "4,6,2,2,5,6,6,4,6,13,6,6,2,7,6,2,8,7,7,6,8,6,12,7,9,9,7,7,8,7,8,7,6,7,6,7,8,7,7,6,10,10,8,9,7,8,11,8,"
    "6,6,7,4,6,6,8,5,6,6,5,6,8,6,6,6,6,6,6,6,8,6,6,6,8,8,7,8,6,6,8,6").split(",")]
SURFACE_CELL_HEIGHT = 12
LABEL_MARGIN = 1  # pixels kept free round a label


def text_width(text):
    return sum(SURFACE_ADVANCES[byte - 0x20] for byte in text.encode("cp1251"))


def boxes_meet(a, b, margin=0):
    """Boxes are (left, top, right, bottom), all inclusive."""
    return (a[0] - margin <= b[2] and b[0] - margin <= a[2] and
            a[1] - margin <= b[3] and b[1] - margin <= a[3])


def box_inside(inner, outer):
    return outer[0] <= inner[0] and outer[1] <= inner[1] and inner[2] <= outer[2] and inner[3] <= outer[3]


def segment_meets(x1, y1, x2, y2, reach, box):
    """Whether a stroke from (x1, y1) to (x2, y2) reaching `reach` pixels either side touches `box`."""
    length = math.hypot(x2 - x1, y2 - y1)
    samples = max(1, int(length * 4))
    grown = (box[0] - reach, box[1] - reach, box[2] + reach, box[3] + reach)
    for k in range(samples + 1):
        x = x1 + (x2 - x1) * k / samples
        y = y1 + (y2 - y1) * k / samples
        if grown[0] - 0.5 <= x <= grown[2] + 0.5 and grown[1] - 0.5 <= y <= grown[3] + 0.5:
            return True
    return False


class Lesson:
    """The script as a list of lines, one command (one step) at a time, with what the student sees kept
    alongside, so that a page that would play badly is refused here rather than found on screen: a step
    that changes nothing, a long silence, two pictures with the same step number, drawing over a label."""

    def __init__(self):
        self.lines = []
        self.steps = 0
        self.silent = 0  # steps since the panel last changed or the lesson last halted
        self.longest_silence = 0
        self.run = 0  # steps since the lesson last halted
        self.longest_run = 0
        self.pauses = 0
        self.halts = 0  # "Pause" and "Stop"
        # The steps that change nothing on screen, by the one reason each may: an empty panel line (it
        # shows once the next line comes) and, on the first page, hiding a picture for a restart.
        self.blank_lines = 0
        self.restart_hides = 0
        # What a restart needs: the pictures shown at each halt, and the first page's picture steps.
        self.halt_shown = []
        self.opening = []  # ("show", slot, place) or ("hide", slot), up to the first halt
        self.shown = {}  # slot: place
        self.ever_shown = set()
        self.panel = None  # (text, size) of the last Memo or MemoAdd; the welcome text before
        self.surface = "absent"  # then "blank" after Clear, "drawn" after drawing
        self.brush_solid = True
        # Since the last Clear: labels as boxes, and the ink that a label must keep off, in drawing order:
        # ("stroke", x1, y1, x2, y2, reach), ("band", box) for a hatched fill, ("cover", box) for a solid one.
        self.labels = []
        self.ink = []

    def _step(self, *tokens, speaks=False, halts=False):
        self.lines.extend(str(token) for token in tokens)
        self.steps += 1
        self.silent = 0 if speaks or halts else self.silent + 1
        if self.silent > MOST_SILENT_STEPS:
            raise ValueError("step %d (%s): more than %d steps with no new panel text or pause"
                             % (self.steps, tokens[0], MOST_SILENT_STEPS))
        self.longest_silence = max(self.longest_silence, self.silent)
        self.run += 1
        if self.run > MOST_RUN_STEPS:
            raise ValueError("step %d (%s): more than %d steps from the next button to a halt"
                             % (self.steps, tokens[0], MOST_RUN_STEPS))
        self.longest_run = max(self.longest_run, self.run)
        if halts:
            self.run = 0
            self.halts += 1
            self.halt_shown.append(dict(self.shown))

    def _text(self, text):
        text = typeset(text)
        if text in KEYWORDS:
            raise ValueError("a text equal to a command word runs that command too: %r" % text)
        if "\r" in text or "\n" in text:
            raise ValueError("a script line cannot hold a line break: %r" % text)
        text.encode("cp1251")  # raises on a character the code page lacks
        return text

    def _drawn_over(self, reaches_label, what):
        for box, label in self.labels:
            if reaches_label(box):
                raise ValueError("step %d: %s crosses the label %r drawn before it" % (self.steps + 1, what, label))
        self.surface = "drawn"

    def line(self, x1, y1, x2, y2, width=1, colour=BLACK):
        if not all(0 <= x < SURFACE_W for x in (x1, x2)) or not all(0 <= y < SURFACE_H for y in (y1, y2)):
            raise ValueError("a line leaves the surface: %d, %d to %d, %d" % (x1, y1, x2, y2))
        if (x1, y1) == (x2, y2) and width <= 1:
            raise ValueError("step %d: a one-pixel line from a point to itself draws nothing" % (self.steps + 1))
        reach = max(width, 1) // 2
        self._drawn_over(lambda box: segment_meets(x1, y1, x2, y2, reach + LABEL_MARGIN, box),
                         "a line from %d, %d to %d, %d" % (x1, y1, x2, y2))
        self.ink.append(("stroke", x1, y1, x2, y2, reach))
        self._step("Line", x1, y1, x2, y2, width, hex_colour(colour))

    def rectangle(self, x1, y1, x2, y2, fill, colour, border):
        if not (0 <= x1 < x2 <= SURFACE_W and 0 <= y1 < y2 <= SURFACE_H):
            raise ValueError("a rectangle leaves the surface: %d, %d to %d, %d" % (x1, y1, x2, y2))
        reach = max(border, 1) // 2
        area = (x1 - reach, y1 - reach, x2 - 1 + reach, y2 - 1 + reach)
        self._drawn_over(lambda box: boxes_meet(area, box, LABEL_MARGIN),
                         "a rectangle from %d, %d to %d, %d" % (x1, y1, x2, y2))
        if fill == 1:
            self.brush_solid = True
        elif fill in (2, 3):
            self.brush_solid = False
        inside = (x1 + 1 + reach, y1 + 1 + reach, x2 - 2 - reach, y2 - 2 - reach)
        self.ink.append(("cover" if self.brush_solid else "band", inside))
        for ex1, ey1, ex2, ey2 in ((x1, y1, x2 - 1, y1), (x2 - 1, y1, x2 - 1, y2 - 1),
                                   (x1, y2 - 1, x2 - 1, y2 - 1), (x1, y1, x1, y2 - 1)):
            self.ink.append(("stroke", ex1, ey1, ex2, ey2, reach))
        self._step("Rectangle", x1, y1, x2, y2, fill, hex_colour(colour), border)

    def label_box(self, x, y, text):
        return (x, y, x + text_width(text) - 1, y + SURFACE_CELL_HEIGHT - 1)

    def text(self, x, y, text, colour=BLACK):
        text = typeset(text)
        if not text:
            raise ValueError("step %d: an empty text draws nothing" % (self.steps + 1))
        box = self.label_box(x, y, text)
        if not (0 <= box[0] and 0 <= box[1] and box[2] < SURFACE_W and box[3] < SURFACE_H):
            raise ValueError("the label %r at %d, %d leaves the surface" % (text, x, y))
        for other, label in self.labels:
            if boxes_meet(box, other, LABEL_MARGIN):
                raise ValueError("the label %r at %d, %d touches the label %r" % (text, x, y, label))
        # A label keeps off every earlier line and border and off hatching, unless a later solid fill
        # (a plate) covers that ink wholly under the label.
        for order, item in enumerate(self.ink):
            if item[0] == "stroke":
                meets = segment_meets(*item[1:5], item[5] + LABEL_MARGIN, box)
            else:
                meets = item[0] == "band" and boxes_meet(item[1], box)
            plated = any(later[0] == "cover" and box_inside(box, later[1]) for later in self.ink[order + 1:])
            if meets and not plated:
                raise ValueError("the label %r at %d, %d lies on earlier drawing: %s" % (text, x, y, item))
        self.labels.append((box, text))
        self.surface = "drawn"
        self._step("Text", x, y, hex_colour(colour), self._text(text))

    def centred_text(self, centre, y, text, colour=BLACK):
        text = typeset(text)
        self.text(centre - text_width(text) // 2, y, text, colour)

    def memo(self, text, size=PANEL_SIZE):
        page = (self._text(panel_text(text)), size)
        if page == self.panel:
            raise ValueError("step %d: the panel already shows %r" % (self.steps + 1, text))
        self.panel = page
        self._step("Memo", size, page[0], speaks=True)

    def memo_add(self, text="", size=PANEL_SIZE):
        added = self._text(panel_text(text))
        if not added:
            self.blank_lines += 1
        self.panel = ((self.panel[0] if self.panel else "") + "\r\n" + added, size)
        self._step("MemoAdd", size, added, speaks=True)

    def show(self, slot, x, y):
        width, height = SLOT_SIZES[slot]
        on_surface = x >= 0 and y >= 0 and x + width <= SURFACE_W and y + height <= SURFACE_H
        below_panel = (x >= BELOW_PANEL[0] and y >= BELOW_PANEL[1] and x + width <= BELOW_PANEL[2]
                       and y + height <= BELOW_PANEL[3])
        if not (on_surface or below_panel):
            raise ValueError("slot %d at %d, %d is not in a safe area" % (slot, x, y))
        if self.shown.get(slot) == (x, y):
            raise ValueError("step %d: slot %d is already shown at %d, %d" % (self.steps + 1, slot, x, y))
        number = STEP_NUMBERS.get(slot)
        for other in self.shown:
            if other != slot and number is not None and STEP_NUMBERS.get(other) == number:
                raise ValueError("slot %d would show step number [%d] beside slot %d" % (slot, number, other))
        shown = dict(self.shown)
        shown[slot] = (x, y)
        self._refuse_covered(shown)
        self.shown = shown
        self.ever_shown.add(slot)
        if self.halts == 0:
            self.opening.append(("show", slot, (x, y)))
        self._step("Im%dV" % slot, x, y)

    def _refuse_covered(self, shown):
        """A picture whose every visible pixel lies under those of pictures above it shows nothing, and
        hiding it later is a step that changes nothing. Slots stack by their ranks."""
        for slot, place in shown.items():
            above = [other for other in shown if SLOTS[other]["rank"] > SLOTS[slot]["rank"]]
            if not above:
                continue
            cover = set()
            for other in above:
                cover |= placed_ink(other, shown[other])
            if placed_ink(slot, place) <= cover:
                raise ValueError("step %d: slot %d at %d, %d would be covered whole by slot %s: hide it first"
                                 % (self.steps + 1, slot, place[0], place[1],
                                    " and ".join(str(other) for other in sorted(above))))

    def hide(self, *slots):
        for slot in slots:
            if slot not in self.shown:
                raise ValueError("step %d: slot %d is hidden already" % (self.steps + 1, slot))
            del self.shown[slot]
            if self.halts == 0:
                self.opening.append(("hide", slot))
            self._step("Im%dN" % slot)

    def restart_hide(self, slot):
        """Hides a picture that a later page shows, for the student who presses the restart button there:
        the restart clears nothing. On the first page only, once its text has begun, so that the student
        reads while these steps run."""
        if self.halts or self.panel is None:
            raise ValueError("step %d: hide slot %d for a restart on the first page, after its first panel text"
                             % (self.steps + 1, slot))
        if slot in self.shown:
            raise ValueError("step %d: slot %d is shown here: hide it as any other" % (self.steps + 1, slot))
        self.restart_hides += 1
        self.opening.append(("hide", slot))
        self._step("Im%dN" % slot)

    def finish(self):
        """What only the whole lesson shows: every picture hidden at the end, and a restart at any halt
        that comes to the first halt with the first page's pictures alone on screen."""
        if self.shown:
            raise ValueError("slots %s are still shown at the end" % sorted(self.shown))
        if not self.halt_shown:
            return
        first_page = self.halt_shown[0]
        for halt, shown in enumerate(self.halt_shown, 1):
            replayed = dict(shown)
            for step in self.opening:
                if step[0] == "show":
                    replayed[step[1]] = step[2]
                else:
                    replayed.pop(step[1], None)
            if replayed != first_page:
                left = sorted(slot for slot in replayed if replayed.get(slot) != first_page.get(slot))
                raise ValueError("a restart at halt %d leaves slot %s on the first page: hide it there for a "
                                 "restart (restart_hide)" % (halt, " and ".join(map(str, left))))

    def hide_all(self):
        self.hide(*sorted(self.shown))

    def pause(self):
        self.pauses += 1
        self._step("Pause", halts=True)

    def clear(self):
        if self.surface == "blank":
            raise ValueError("step %d: the surface is blank already" % (self.steps + 1))
        self.surface = "blank"
        self.brush_solid = True
        self.labels = []
        self.ink = []
        self._step("Clear")

    def autors(self):
        self._step("Autors")

    def stop(self):
        self._step("Stop", halts=True)

    # Drawings made of the commands above.

    def polyline(self, points, width=1, colour=BLACK):
        for (x1, y1), (x2, y2) in zip(points, points[1:]):
            self.line(x1, y1, x2, y2, width, colour)

    def arrow(self, x1, y1, x2, y2, width=1, colour=BLACK):
        """A line with a head at (x2, y2), for axes."""
        self.line(x1, y1, x2, y2, width, colour)
        length = math.hypot(x2 - x1, y2 - y1)
        ux, uy = (x2 - x1) / length, (y2 - y1) / length
        for side in (1, -1):
            hx = round(x2 - 8 * ux + side * 3 * uy)
            hy = round(y2 - 8 * uy - side * 3 * ux)
            self.line(x2, y2, hx, hy, width, colour)

    def axes(self, origin, left, right, top, bottom):
        """Coordinate axes through `origin`, from `left` to `right` and from `bottom` up to `top`. Their
        names are drawn later, by axis_names, once everything that could cross them is drawn."""
        ox, oy = origin
        self.arrow(left, oy, right, oy)
        self.arrow(ox, bottom, ox, top)

    def axis_names(self, origin, right, top, zero="below"):
        """The axes' names and the origin's 0: "below" and left of it, "above" and left where a curve
        passes below, or None where the origin lies in hatching."""
        ox, oy = origin
        self.text(right - 8, oy + 6, "x")
        self.text(ox + 7, top - 2, "y")
        if zero:
            self.text(ox - 10, oy - 15 if zero == "above" else oy + 4, "0")

    def plate(self, x, y, text, colour=BLACK):
        """A label on a small white plate, for a place inside hatching: the plate's solid fill also makes
        the label paint its white box."""
        text = typeset(text)
        box = self.label_box(x, y, text)
        self.rectangle(box[0] - 3, box[1] - 2, box[2] + 4, box[3] + 3, 1, WHITE, 1)
        self.text(x, y, text, colour)

    def centred_plate(self, centre, y, text, colour=BLACK):
        text = typeset(text)
        self.plate(centre - text_width(text) // 2, y, text, colour)

    def dot(self, x, y, colour=BLACK):
        self.line(x - 1, y, x + 1, y, 4, colour)


class Plane:
    """Maps plane coordinates to surface pixels: `origin` is where (0, 0) lies, `unit` pixels a unit."""

    def __init__(self, origin, unit):
        self.ox, self.oy = origin
        self.unit = unit

    def __call__(self, x, y):
        return (round(self.ox + x * self.unit), round(self.oy - y * self.unit))

    def px(self, x):
        return round(self.ox + x * self.unit)

    def py(self, y):
        return round(self.oy - y * self.unit)


def card(lesson):
    """A pale card with a hatched band at its top and bottom. The bands leave the brush hatched, so
    the texts written on the card after them paint no white box behind their letters."""
    lesson.line(40, 60, 352, 60, 2, DARK_BLUE)  # the card's border colour
    lesson.rectangle(40, 60, 353, 300, 1, CARD, 2)
    lesson.rectangle(40, 60, 353, 76, 3, DARK_BLUE, 2)
    lesson.rectangle(40, 284, 353, 300, 3, DARK_BLUE, 2)


CARD_CENTRE = 196  # the card's middle column


def title_page(lesson, restart_hides):
    """The plan, and a title card. A restart clears nothing, so every picture that a later page shows is
    hidden here, two at a time between the page's texts and drawing steps: the student reads while they
    run."""
    hides = list(restart_hides)

    def then_hide():
        for slot in hides[:2]:
            lesson.restart_hide(slot)
        del hides[:2]

    lesson.clear()
    lesson.memo("ДВОЙНОЙ ИНТЕГРАЛ")
    # The card's shadow sets the pen colour for its border: a restart finds the pen as the last page left it.
    lesson.line(44, 232, 355, 232, 3, GREY)
    then_hide()
    lesson.memo_add()
    lesson.rectangle(40, 60, 353, 230, 1, CARD, 2)
    then_hide()
    lesson.memo_add("План урока:")
    # The band leaves the brush hatched, so the texts below paint no white box behind their letters.
    lesson.rectangle(40, 60, 353, 76, 3, DARK_BLUE, 2)
    then_hide()
    lesson.memo_add("1. Понятие двойного интеграла.")
    lesson.centred_text(CARD_CENTRE, 115, "ДВОЙНОЙ ИНТЕГРАЛ", DARK_BLUE)
    then_hide()
    lesson.memo_add("2. Двойной интеграл по прямоугольнику.")
    lesson.centred_text(CARD_CENTRE, 160, "Урок для самостоятельного изучения")
    then_hide()
    for line in ("3. Область между двумя кривыми.", "4. Пример 1: объём параллелепипеда.",
                 "5. Пример 2: площадь фигуры.", "6. Пример 3: объём под поверхностью.", ""):
        lesson.memo_add(line)
        then_hide()
    lesson.memo_add("Урок останавливается после каждого шага, чтобы можно было прочитать текст и "
                    "рассмотреть рисунок. Чтобы продолжить, нажмите кнопку «->» или клавишу Enter. "
                    "Ползунок «Скорость просмотра» задаёт темп показа.")
    while hides:
        then_hide()
    lesson.pause()


def idea_pages(lesson):
    # Left: the region P on the plane xOy. Right: the same region cut into pieces by a grid that shows
    # through the picture's white inside.
    lesson.clear()
    region_at = (20, 38)
    cut_at = (236, 38)
    lesson.memo("1. ПОНЯТИЕ ДВОЙНОГО ИНТЕГРАЛА")
    lesson.memo_add()
    lesson.memo_add("Задача об объёме. На плоскости xOy дана замкнутая ограниченная область P "
                    "(рисунок слева), и на ней задана неотрицательная непрерывная функция z = f(x, y).")
    lesson.arrow(12, 152, 190, 152)
    lesson.arrow(14, 160, 14, 22)
    lesson.text(182, 158, "x")
    lesson.text(20, 14, "y")
    lesson.text(4, 156, "0")
    lesson.show(1, *region_at)
    lesson.text(region_at[0] + 55, region_at[1] + 48, "P")
    lesson.memo_add()
    lesson.memo_add("Рассмотрим тело, ограниченное снизу областью P, сверху — поверхностью z = f(x, y), "
                    "а с боков — цилиндрической поверхностью, образующие которой параллельны оси Oz. "
                    "Такое тело называют цилиндрическим. Как найти его объём~V?")
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Разобьём область P сеткой прямых на n малых частей (рисунок справа). Части и их "
                    "площади обозначим P1, P2, ..., Pn. В каждой части Pi выберем произвольную точку "
                    "(Ai; Bi) — она отмечена красным.")
    lesson.show(2, *cut_at)
    left, top = cut_at[0] + 2, cut_at[1] + 2
    step = 12
    for k in range(11):
        lesson.line(left + k * step, top, left + k * step, top + 8 * step, 1, GRID)
    for k in range(9):
        lesson.line(left, top + k * step, left + 10 * step, top + k * step, 1, GRID)
    # One piece P_i, well inside the outline, with its point (A_i, B_i); its name stands right of the
    # grid, joined to the piece by a leader, where no grid line runs through it.
    px, py = left + 4 * step, top + 4 * step
    lesson.rectangle(px, py, px + step + 1, py + step + 1, 1, PIECE, 1)
    lesson.dot(px + 5, py + 6, RED)
    name_x = left + 10 * step + 6
    lesson.line(px + step + 2, py + 6, name_x - 3, py + 6, 1, GREY)
    lesson.text(name_x, py + 1, "Pi")
    lesson.text(cut_at[0] + 2, cut_at[1] + 112, "P разбита на n частей")
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Над частью Pi тело мало отличается от прямого столбика с основанием Pi и высотой "
                    "f(Ai, Bi) — значением функции f в точке (Ai; Bi). Объём столбика равен "
                    "f(Ai, Bi)·Pi. На рисунке [1] функция обозначена буквой F.")
    lesson.show(3, 20, 185)
    lesson.memo_add()
    lesson.memo_add("Сложив объёмы всех столбиков, получим формулу [1]: объём V приближённо равен сумме "
                    "f(A1, B1)·P1 + ... + f(An, Bn)·Pn, поэтому знак «=» в [1] означает приближённое "
                    "равенство. Эта сумма называется интегральной.")
    lesson.pause()

    lesson.memo("1. ПОНЯТИЕ ДВОЙНОГО ИНТЕГРАЛА")
    lesson.memo_add()
    lesson.memo_add("Чем мельче части, тем точнее сумма [1]. Будем неограниченно увеличивать число "
                    "частей n так, чтобы наибольший из диаметров частей стремился к нулю. В пределе "
                    "получим точное значение объёма: формула [2], где знак «=» уже означает точное "
                    "равенство.")
    lesson.show(4, 20, 255)
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Определение. Если предел [2] существует и не зависит ни от способа разбиения "
                    "области P на части, ни от выбора точек (Ai; Bi), то он называется двойным "
                    "интегралом от функции f(x, y) по области P и обозначается так, как в формуле [3].")
    lesson.show(5, 20, 345)
    lesson.show(8, 236, 330)
    lesson.text(290, 438, "(P)")
    lesson.memo_add()
    lesson.memo_add("Здесь P — область интегрирования (на рисунке внизу она закрашена целиком), "
                    "f(x, y) — подынтегральная функция, dp~— элемент площади.")
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Геометрический смысл: для неотрицательной функции f(x, y) двойной интеграл равен "
                    "объёму цилиндрического тела над областью P, а при f(x, y) = 1 — площади самой "
                    "области P.")
    lesson.pause()
    lesson.hide_all()


def rectangle_pages(lesson):
    lesson.clear()
    origin = (40, 262)
    a, b, c, d = 110, 330, 212, 72  # pixel places of x = a, x = b, y = c, y = d
    lesson.memo("2. ДВОЙНОЙ ИНТЕГРАЛ ПО ПРЯМОУГОЛЬНИКУ")
    lesson.memo_add()
    lesson.memo_add("Двойной интеграл вычисляют, сводя его к двум обычным (однократным) интегралам.")
    lesson.memo_add()
    lesson.memo_add("Пусть область интегрирования — прямоугольник PQTR со сторонами, параллельными "
                    "осям координат (на рисунке он заштрихован). Его стороны лежат на прямых x = a, "
                    "x = b, y = c, y = d, то есть в нём a <= x <= b, c <= y <= d.")
    lesson.axes(origin, 15, 382, 14, 282)
    # The axes leave the pen black: the rectangle's border.
    lesson.rectangle(a, d, b + 1, c + 1, 2, HATCH_BLUE, 2)
    for x in (a, b):
        lesson.line(x, c + 2, x, origin[1], 1, GREY)
    for y in (c, d):
        lesson.line(origin[0], y, a - 2, y, 1, GREY)
    lesson.axis_names(origin, 382, 14)
    lesson.text(a - 3, origin[1] + 5, "a")
    lesson.text(b - 3, origin[1] + 5, "b")
    lesson.text(origin[0] - 12, c - 6, "c")
    lesson.text(origin[0] - 12, d - 6, "d")
    lesson.text(a - 12, c + 3, "P")
    lesson.text(b + 4, c + 3, "Q")
    lesson.text(b + 4, d - 14, "T")
    lesson.text(a - 12, d - 14, "R")
    lesson.pause()

    fixed_x = 215
    lesson.memo_add()
    lesson.memo_add("Первый порядок, формула [1]. Зафиксируем x на отрезке [a; b] и вычислим "
                    "внутренний интеграл от f(x, y) по y от~c до~d, считая x постоянным: это "
                    "интегрирование вдоль красного отрезка. Получится функция от x; её интегрируем "
                    "по x от~a до~b.")
    lesson.line(fixed_x, c, fixed_x, d, 3, RED)
    lesson.line(fixed_x, c + 3, fixed_x, origin[1], 1, GREY)
    lesson.text(fixed_x - 3, origin[1] + 5, "x", RED)
    lesson.show(6, 10, 296)
    lesson.pause()

    fixed_y = 150
    lesson.memo_add()
    lesson.memo_add("Второй порядок: формула [1] внизу теперь записана в другом порядке. Можно поступить наоборот: "
                    "при постоянном y проинтегрировать по x от~a до~b (вдоль зелёного отрезка), а затем "
                    "результат — по y от~c до~d.")
    lesson.line(a, fixed_y, b, fixed_y, 3, GREEN)
    lesson.line(origin[0], fixed_y, a - 3, fixed_y, 1, GREY)
    lesson.text(origin[0] - 12, fixed_y - 6, "y", GREEN)
    lesson.hide(6)
    lesson.show(7, 10, 296)
    lesson.memo_add()
    lesson.memo_add("Для непрерывной функции оба порядка дают одно и то же число; выбирают тот, в "
                    "котором интегралы проще.")
    lesson.pause()
    lesson.hide_all()


def curves_pages(lesson):
    lesson.clear()
    origin = (40, 262)
    a, b = 100, 320

    def upper(x):
        t = (x - a) / (b - a)
        return round(118 - 48 * math.sin(math.pi * t) + 22 * t)

    def lower(x):
        t = (x - a) / (b - a)
        return round(218 - 28 * math.sin(math.pi * t) - 12 * t)

    lesson.memo("3. ОБЛАСТЬ МЕЖДУ ДВУМЯ КРИВЫМИ")
    lesson.memo_add()
    lesson.memo_add("Пусть область C ограничена снизу кривой y = f1(x) (зелёная), сверху — кривой "
                    "y = f2(x) (красная), причём f1(x) <= f2(x) при всех x из [a; b].")
    lesson.axes(origin, 15, 382, 14, 282)
    # Ten segments a curve: at this size the eye cannot tell them from a smooth line.
    xs = list(range(a, b + 1, 22))
    lesson.polyline([(x, upper(x)) for x in xs], 2, RED)
    lesson.polyline([(x, lower(x)) for x in xs], 2, GREEN)
    lesson.text(118, 60, "y = f2(x)", RED)
    lesson.text(140, lower(140) + 8, "y = f1(x)", GREEN)
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Слева и справа её ограничивают прямые x = a и x = b.")
    for x in (a, b):
        lesson.line(x, upper(x), x, lower(x), 1, BLACK)
        lesson.line(x, lower(x) + 2, x, origin[1], 1, GREY)
    lesson.axis_names(origin, 382, 14)
    lesson.text(a - 3, origin[1] + 5, "a")
    lesson.text(b - 3, origin[1] + 5, "b")
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Область C заштрихуем. Каждая прямая, параллельная оси Oy и проходящая через "
                    "внутреннюю точку области, пересекает границу такой области не более чем в двух "
                    "точках.")
    for x in range(a + 11, b, 11):
        lesson.line(x, upper(x) + 2, x, lower(x) - 1, 1, LIGHT_CYAN)
    lesson.text(a + 4 * 11 + 3, 160, "C")  # between two hatch lines
    lesson.pause()

    fixed_x = a + 14 * 11 + 5
    lesson.memo_add()
    lesson.memo_add("Тогда двойной интеграл сводится к повторному [1]. При каждом x из [a; b] "
                    "внутренний интеграл берут по y вдоль отрезка (он выделен оранжевым) от нижней "
                    "границы f1(x) до верхней f2(x); результат интегрируют по x от~a до~b.")
    lesson.line(fixed_x, upper(fixed_x) + 1, fixed_x, lower(fixed_x) - 1, 3, ORANGE)
    lesson.line(fixed_x, lower(fixed_x) + 3, fixed_x, origin[1], 1, GREY)
    lesson.text(fixed_x - 3, origin[1] + 5, "x", ORANGE)
    lesson.show(9, 10, 300)
    lesson.memo_add()
    lesson.memo_add("Прямоугольник — частный случай такой области: f1(x) = c, f2(x) = d.")
    lesson.pause()
    lesson.hide_all()


def box_sketch(lesson):
    """The body of example 1 in an oblique view: edges 8 by 6 by 5, 9 pixels a unit. Its labels stand
    clear of every edge."""
    left, bottom, unit = 290, 445, 9
    width, height, depth = 8 * unit, 5 * unit, 19  # the 6 along y, drawn at 45 degrees and shortened
    front = [(left, bottom), (left + width, bottom), (left + width, bottom - height), (left, bottom - height)]
    back = [(x + depth, y - depth) for x, y in front]
    # The hidden edges first, thin and grey, so the visible ones lie over them.
    for a, b in ((back[0], back[1]), (back[0], back[3]), (front[0], back[0])):
        lesson.line(*a, *b, 1, GREY)
    lesson.polyline(front + front[:1], 2, DARK_BLUE)
    for corner in (1, 2, 3):
        lesson.line(*front[corner], *back[corner], 2, DARK_BLUE)
    lesson.polyline([back[1], back[2], back[3]], 2, DARK_BLUE)
    lesson.text(left + width // 2 - 3, bottom + 5, "8")
    # The 6 stands below and right of the slanted edge it names, off the back edge above it.
    lesson.text(left + width + depth // 2 + 5, bottom - depth // 2 + 2, "6")
    lesson.text(left - 11, bottom - height // 2 - 6, "5")


def example_volume_240(lesson):
    lesson.clear()
    plane = Plane((40, 252), 28)
    lesson.memo("ПРИМЕР 1. ОБЪЁМ ПАРАЛЛЕЛЕПИПЕДА")
    lesson.memo_add()
    lesson.memo_add("Вычислить объём тела, ограниченного снизу плоскостью xOy, сверху — плоскостью "
                    "z = 5, а с боков — плоскостями x = 2, x = 10, y = 1, y = 7.")
    lesson.axes(plane(0, 0), 15, 382, 14, 272)
    for k in range(1, 12):
        lesson.line(plane.px(k), plane.py(0) - 2, plane.px(k), plane.py(0) + 3)
    lesson.memo_add()
    lesson.memo_add("Основание тела — прямоугольник P: 2 <= x <= 10, 1 <= y <= 7.")
    for k in range(1, 9):
        lesson.line(plane.px(0) - 2, plane.py(k), plane.px(0) + 3, plane.py(k))
    lesson.axis_names(plane(0, 0), 382, 14)
    for value in (2, 10):
        lesson.text(plane.px(value) - 3 * len(str(value)), plane.py(0) + 6, str(value))
    for value in (1, 7):
        lesson.text(plane.px(0) - 12, plane.py(value) - 6, str(value))
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("На рисунке он заштрихован; над ним, на высоте 5, лежит верхняя грань тела.")
    # The ticks leave the pen black: the rectangle's border.
    x1, y1 = plane(2, 7)
    x2, y2 = plane(10, 1)
    lesson.rectangle(x1, y1, x2 + 1, y2 + 1, 3, HATCH_GREEN, 2)
    lesson.plate(plane.px(5.5), plane.py(4.3), "P")
    # Inside the base, under its name: above the side y = 7 it would read as that side's name.
    lesson.centred_plate(plane.px(5.5) + text_width("P") // 2, plane.py(2.9), "над P плоскость z = 5")
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Решение. Над каждой точкой P высота тела равна 5, то есть f(x, y) = 5, и "
                    "объём равен двойному интегралу [1].")
    lesson.show(16, 10, 283)
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Сводим его к повторному интегралу; формула [1] внизу дописана до конца:")
    lesson.hide(16)
    lesson.show(13, 10, 283)
    lesson.memo_add("внутренний — от 5 по y от 1 до 7: 5·7 − 5·1 = 30;")
    lesson.memo_add("внешний — от 30 по x от 2 до 10: 30·10 − 30·2 = 240.")
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Ответ [2]: V = 240 куб.~ед.")
    lesson.show(18, 10, 356)
    lesson.memo_add()
    lesson.memo_add("Проверка: тело — прямоугольный параллелепипед с рёбрами 10 − 2 = 8, 7 − 1 = 6 и 5, "
                    "его объём 8·6·5 = 240 (рисунок внизу справа).")
    box_sketch(lesson)
    lesson.pause()
    lesson.hide_all()


def example_area_64_3(lesson):
    lesson.clear()
    plane = Plane((160, 192), 20)

    def parabola(x):
        return x * x / 4 - 1

    def straight(x):
        return 2 - x

    lesson.memo("ПРИМЕР 2. ПЛОЩАДЬ ФИГУРЫ")
    lesson.memo_add()
    lesson.memo_add("Вычислить площадь фигуры, ограниченной прямой y = 2 − x (красная) и параболой "
                    "y = x^2/4 − 1 (синяя).")
    lesson.axes(plane(0, 0), 14, 244, 6, 246)
    for k in range(-7, 4):
        if k:
            lesson.line(plane.px(k), plane.py(0) - 2, plane.px(k), plane.py(0) + 3)
    lesson.memo_add()
    lesson.memo_add("Площадь фигуры P равна двойному интегралу от функции f(x, y) = 1 по P.")
    for k in range(-2, 10):
        if k:
            lesson.line(plane.px(0) - 2, plane.py(k), plane.px(0) + 3, plane.py(k))
    # The line y = 2 - x and the parabola y = x^2/4 - 1, as far as the axes reach; twelve segments of
    # the parabola look as smooth as thirty at this size.
    lesson.line(*plane(-6.9, straight(-6.9)), *plane(3, straight(3)), 2, RED)
    lesson.text(plane.px(-2.6), plane.py(6.2), "y = 2 − x", RED)
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Сначала найдём пределы интегрирования.")
    xs = [-6.3 + 0.775 * k for k in range(13)]
    lesson.polyline([plane(x, parabola(x)) for x in xs], 2, BLUE)
    lesson.axis_names(plane(0, 0), 244, 6, zero="above")
    lesson.text(plane.px(0.6), plane.py(-1.3), "y = x^2/4 − 1", BLUE)
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Линии пересекаются в точках, координаты которых — решения системы [1].")
    lesson.show(10, 10, 258)
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Приравняем правые части:")
    lesson.memo_add("2 − x = x^2/4 − 1, то есть x^2 + 4x − 12 = 0;")
    lesson.memo_add("корни x = −6 и x = 2, а y = 2 − x равно 8 и 0 соответственно.")
    lesson.memo_add()
    lesson.memo_add("Решения системы [2]: точки (−6; 8) и (2; 0) — они отмечены на графике.")
    lesson.show(11, 175, 258)
    for x in (-6, 2):
        lesson.dot(*plane(x, straight(x)))
    # The points' names stand where neither line passes, nor the hatching drawn later.
    lesson.text(plane.px(-6) + 7, plane.py(8) - 13, "(−6; 8)")
    lesson.text(plane.px(2) - 15, plane.py(0) - 31, "(2; 0)")
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Фигура P (справа) лежит между этими точками: x меняется от −6 до 2. Сверху её "
                    "ограничивает прямая, снизу — парабола.")
    lesson.show(12, 258, 14)
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("При каждом x из [−6; 2] точки фигуры лежат на вертикальном отрезке: нижний его "
                    "конец на параболе y = x^2/4 − 1, верхний на прямой y = 2 − x (оранжевый отрезок при "
                    "x = −2: от y = 0 до y = 4). Фигуру заштрихуем.")
    for x10 in range(-55, 20, 7):
        x = x10 / 10
        lesson.line(*plane(x, straight(x) - 0.12), *plane(x, parabola(x) + 0.12), 1, LIGHT_CYAN)
    lesson.line(*plane(-2, straight(-2) - 0.1), *plane(-2, parabola(-2) + 0.1), 3, ORANGE)
    # The filled figure takes the outline's place: shown over it, it would cover it whole.
    lesson.hide(12)
    lesson.show(17, 258, 14)
    lesson.pause()

    lesson.hide(10, 11)
    lesson.memo("ПРИМЕР 2. ПЛОЩАДЬ ФИГУРЫ (окончание)")
    lesson.memo_add()
    lesson.memo_add("Записываем площадь двойным интегралом и сводим его к повторному [1].")
    lesson.show(14, 10, 262)
    lesson.memo_add()
    lesson.memo_add("Внутренний интеграл — по y от x^2/4 − 1 до 2 − x; он равен длине "
                    "вертикального отрезка:")
    lesson.memo_add("(2 − x) − (x^2/4 − 1) = 3 − x − x^2/4.")
    lesson.memo_add()
    lesson.memo_add("Внешний интеграл — от этой функции по x от −6 до 2. Первообразная:")
    lesson.memo_add("F(x) = 3x − x^2/2 − x^3/12;")
    lesson.memo_add("F(2) = 6 − 2 − 2/3 = 10/3;")
    lesson.memo_add("F(−6) = −18 − 18 + 18 = −18;")
    lesson.memo_add("S = F(2) − F(−6) = 10/3 + 18 = 64/3.")
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Ответ [2]: S = 64/3 = 21~1/3 кв.~ед.")
    lesson.show(15, 10, 350)
    lesson.pause()
    lesson.hide_all()


def example_volume_13_1_3(lesson):
    lesson.clear()
    plane = Plane((100, 138), 58)
    x1, y1 = plane(-1, 1)
    x2, y2 = plane(1, -1)
    lesson.memo("ПРИМЕР 3. ОБЪЁМ ПОД ПОВЕРХНОСТЬЮ")
    lesson.memo_add()
    lesson.memo_add("Вычислить объём тела, ограниченного снизу квадратом P плоскости xOy, где "
                    "−1 <= x <= 1 и −1 <= y <= 1 (рисунок слева), сверху — поверхностью "
                    "z = 4 − x^2 − y^2 (рисунок справа), с боков — плоскостями x = −1, x = 1, "
                    "y = −1, y = 1.")
    lesson.line(x1, y1, x2, y1, 1, ORANGE)  # the square's border colour
    lesson.rectangle(x1, y1, x2 + 1, y2 + 1, 1, SQUARE, 2)
    # A hatch over the fill; it also leaves the brush hatched, so the labels paint no white box.
    lesson.rectangle(x1, y1, x2 + 1, y2 + 1, 3, SQUARE_HATCH, 2)
    lesson.axes(plane(0, 0), 14, 196, 20, 230)
    for value in (-1, 1):
        lesson.line(plane.px(value), plane.py(0) - 2, plane.px(value), plane.py(0) + 3)
        lesson.line(plane.px(0) - 2, plane.py(value), plane.px(0) + 3, plane.py(value))
    lesson.show(19, 218, 30)
    lesson.axis_names(plane(0, 0), 196, 20, zero=None)
    lesson.text(plane.px(-1) - 14, plane.py(0) + 5, "−1")
    lesson.text(plane.px(1) + 4, plane.py(0) + 5, "1")
    lesson.text(plane.px(0) + 5, plane.py(1) - 15, "1")
    lesson.text(plane.px(0) + 5, plane.py(-1) + 3, "−1")
    lesson.text(232, 142, "z = 4 − x^2 − y^2")
    lesson.plate(plane.px(-0.6), plane.py(0.6), "P")
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Объём равен двойному интегралу от f(x, y) = 4 − x^2 − y^2 по квадрату P [1]. "
                    "Над квадратом функция положительна: от 2 в его вершинах до 4 в центре.")
    lesson.show(20, 10, 252)
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Сводим к повторному [2]. Внутренний интеграл — по x от −1 до 1 при постоянном y. "
                    "Первообразная по x:")
    lesson.show(21, 10, 330)
    lesson.memo_add("4x − x^3/3 − y^2·x.")
    lesson.memo_add()
    lesson.memo_add("Она нечётна по x, поэтому её приращение от −1 до 1 равно удвоенному значению "
                    "при x = 1:")
    lesson.memo_add("2(4 − 1/3 − y^2) = 22/3 − 2y^2.")
    lesson.memo_add()
    lesson.memo_add("Внешний интеграл — по y от −1 до 1. Первообразная по y, 22y/3 − 2y^3/3, тоже "
                    "нечётна:")
    lesson.memo_add("2(22/3 − 2/3) = 40/3 = 13~1/3.")
    lesson.pause()

    lesson.memo_add()
    # The answer is headed [1] as well: it takes the place of the first formula.
    lesson.memo_add("Ответ: V = 13~1/3 куб.~ед. Его формула [1] встала на место прежней.")
    lesson.hide(20)
    lesson.show(22, 10, 252)
    lesson.memo_add()
    lesson.memo_add("Проверка по слагаемым: интеграл от 4 по квадрату площади 4 равен 4·4 = 16, "
                    "интегралы от x^2 и от y^2 по нему равны 4/3 каждый; 16 − 4/3 − 4/3 = 13~1/3.")
    lesson.pause()
    lesson.hide_all()


def ending(lesson):
    lesson.clear()
    lesson.memo("ИТОГИ УРОКА")
    lesson.memo_add()
    lesson.memo_add("1. Двойной интеграл — предел интегральных сумм по частям области. Для "
                    "неотрицательной функции он равен объёму цилиндрического тела, для f(x, y) = 1 — "
                    "площади области.")
    lesson.memo_add()
    lesson.memo_add("2. По прямоугольнику a <= x <= b, c <= y <= d двойной интеграл равен повторному, "
                    "в любом порядке интегрирования.")
    lesson.memo_add()
    lesson.memo_add("3. По области между кривыми y = f1(x) и y = f2(x) внутренний интеграл берут по y "
                    "от f1(x) до f2(x), внешний — по x от~a до~b.")
    lesson.memo_add()
    lesson.memo_add("4. Пределы внутреннего интеграла могут зависеть от внешней переменной, пределы "
                    "внешнего — всегда числа.")
    card(lesson)
    lesson.centred_text(CARD_CENTRE, 110, "УРОК ОКОНЧЕН", DARK_BLUE)
    lesson.line(80, 135, 312, 135, 1, DARK_BLUE)
    lesson.centred_text(CARD_CENTRE, 165, "Спасибо за внимание!")
    lesson.centred_text(CARD_CENTRE, 215, "Кнопка «В начало» начинает урок снова.")
    lesson.pause()

    lesson.memo_add()
    lesson.memo_add("Урок окончен. Спасибо за внимание! Кнопка «В начало» начинает его снова, "
                    "«Выход» закрывает программу.")
    lesson.autors()
    lesson.stop()


PAGES = (idea_pages, rectangle_pages, curves_pages, example_volume_240, example_area_64_3,
         example_volume_13_1_3, ending)


def build():
    # The pictures the pages after the first show, for the first page to hide for a restart.
    trial = Lesson()
    for page in PAGES:
        page(trial)
    lesson = Lesson()
    title_page(lesson, sorted(trial.ever_shown))
    for page in PAGES:
        page(lesson)
    lesson.finish()
    return lesson


def script_bytes(lesson):
    return "".join(line + "\r\n" for line in lesson.lines).encode("cp1251")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=DEFAULT_OUT, help="the file to write (default: %(default)s)")
    parser.add_argument("--check", metavar="FILE", help="compare FILE with the lesson instead of writing")
    args = parser.parse_args(argv)
    lesson = build()
    data = script_bytes(lesson)
    if args.check:
        with open(args.check, "rb") as shipped:
            if shipped.read() != data:
                sys.exit("%s differs from what %s writes; run it again" % (args.check, __file__))
        return
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "wb") as out:
        out.write(data)
    print("wrote %s: %d lines, %d bytes, %d steps, %d halts, at most %d steps between two panel texts or "
          "halts and %d from the next button to a halt; steps that change nothing on screen: %d empty panel "
          "lines, %d pictures hidden for a restart"
          % (args.out, data.count(b"\r\n"), len(data), lesson.steps, lesson.halts, lesson.longest_silence,
             lesson.longest_run, lesson.blank_lines, lesson.restart_hides))


if __name__ == "__main__":
    main()
