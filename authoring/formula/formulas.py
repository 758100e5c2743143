#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the 16 formula slot pictures of the picture catalogue.

Usage:
    /usr/bin/python3 authoring/formula/formulas.py [--out DIR] [--png DIR] [--check] [SLOT ...]

Writes DIR/slotNN.bmp (default DIR: the repository's assets/ folder) for the formula slots
3, 4, 5, 6, 7, 9, 10, 11, 13, 14, 15, 16, 18, 20, 21 and 22 (or only the SLOTs named), each at
its picture size in the catalogue: a white field, pure black ink, the bold step number [1], [2] or
[3] in its 14 x 13 box, and the formula filling its catalogue ink box exactly.  --png DIR also
writes 1:1 and 4x PNG copies there for looking at; --check then runs check_formulas.py over
the written files.  FORMULAS_DEBUG=1 in the environment prints the layout choices.

The formulas are set by the small box-layout engine in this file (baselines, the math axis,
limits above and below, built-up fractions, braces, brackets), fitted to each ink box by
trying the slot's parameter choices (FITS).  Glyphs are rasterised one-bit with FreeType's
hinting (Pillow's ImageFont, no antialiasing), so there are no grey fringe pixels:
  - letters, digits and signs, and the upright integral sign: Liberation Serif (italic and
    regular; Times-metric, with Cyrillic for "куб.ед" and "кв.ед");
  - the summation sign and the large braces: cmex10 from matplotlib's data;
  - slot 14's upright sans-serif S, the one smoothed glyph: DejaVu Sans from matplotlib's data;
  - the italic f at small sizes through matplotlib's FreeType wrapper (ft2font), which keeps
    its crossbar where Pillow's one-bit f loses it.
The step numbers are hand-made 14 x 13 bitmaps (DIGITS below).

The output is deterministic: rerunning reproduces the committed files byte for byte (given
the same fonts and Pillow/FreeType build, i.e. the Debian packages below).

Debian packages needed: python3, python3-numpy, python3-pil, python3-matplotlib (with its
python-matplotlib-data: cmex10, DejaVu Sans), fonts-liberation2.  No TeX is needed.
"""

import argparse
import functools
import itertools
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import matplotlib
from matplotlib.ft2font import FT2Font, LOAD_DEFAULT

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bmpfile import write_bmp  # noqa: E402

FONT_DIR = os.path.join(matplotlib.get_data_path(), "fonts", "ttf")
LIBERATION_DIR = "/usr/share/fonts/truetype/liberation2"
IT = os.path.join(LIBERATION_DIR, "LiberationSerif-Italic.ttf")
RM = os.path.join(LIBERATION_DIR, "LiberationSerif-Regular.ttf")
EX = os.path.join(FONT_DIR, "cmex10.ttf")
SF = os.path.join(FONT_DIR, "DejaVuSans.ttf")

# Ink: a coverage array (uint8, 255 = full ink) with the row of its baseline.


class Ink:
    def __init__(self, a, base):
        self.a = a
        self.base = base  # rows above this index stand above the baseline

    @property
    def w(self):
        return self.a.shape[1]

    @property
    def h(self):
        return self.a.shape[0]

    @property
    def asc(self):
        return self.base

    @property
    def desc(self):
        return self.h - self.base


def crop(a, base):
    ys, xs = np.nonzero(a)
    if len(ys) == 0:
        raise ValueError("it shows nothing visible")
    y0, y1, x0, x1 = ys.min(), ys.max() + 1, xs.min(), xs.max() + 1
    return Ink(a[y0:y1, x0:x1].copy(), base - y0), x0


_fonts = {}


def font(name, size):
    key = (name, size)
    if key not in _fonts:
        _fonts[key] = ImageFont.truetype(name, size)
    return _fonts[key]


@functools.lru_cache(maxsize=None)
def glyphs(runs, size, aa=False):
    """runs: list of (text, fontname, dx, dy, size) drawn left to right from pen 0, baseline 0;
    dx is extra space before the run, dy a raise (pixels up).  Returns Ink."""
    total = sum(font(f, s or size).getlength(t) + dx for t, f, dx, dy, s in runs)
    W = int(total) + 6 * size
    H = 6 * size
    ox, oy = 3 * size, 4 * size
    img = Image.new("L", (W, H), 0)
    d = ImageDraw.Draw(img)
    d.fontmode = "L" if aa else "1"
    pen = 0.0
    patches = []
    for t, f, dx, dy, s in runs:
        pen += dx
        fo = font(f, s or size)
        xy = (ox + int(round(pen)), oy - dy)
        if not aa and f == IT and (s or size) <= SMALL_F and "f" in t:
            patches += small_f_patches(t, fo, f, s or size, xy)
        d.text(xy, t, font=fo, fill=255, anchor="ls")
        pen += fo.getlength(t)
    a = np.asarray(img).copy()
    for (x0, y0, x1, y1), ink in patches:
        a[y0:y1, x0:x1] = 0
        a[y0:y0 + ink.shape[0], x0:x0 + ink.shape[1]] = np.maximum(
            a[y0:y0 + ink.shape[0], x0:x0 + ink.shape[1]], ink)
    if not aa:
        a = np.where(a >= 128, 255, 0).astype(np.uint8)
    ink, _ = crop(a, oy)
    return ink


SMALL_F = 13  # up to this size the italic f is taken from the FreeType rendering below


def ft_ink(c, path, size):
    """One glyph rasterised one-bit by matplotlib's FreeType wrapper (vertical hinting only),
    cropped to its ink.  Pillow's fully hinted one-bit italic f loses its crossbar at small
    sizes; this one keeps it."""
    f = FT2Font(path)
    f.set_size(size, 72)
    f.set_text(c, 0, flags=LOAD_DEFAULT)
    f.draw_glyphs_to_bitmap(antialiased=False)
    a = np.asarray(f.get_image())
    ys, xs = np.nonzero(a)
    return np.where(a[ys.min():ys.max() + 1, xs.min():xs.max() + 1] > 0, 255, 0).astype(np.uint8)


def small_f_patches(t, fo, path, size, xy):
    """Where the f glyphs of run t (drawn at xy) lie, and the ink to put there instead:
    the FreeType f, its ink box's bottom-left on the Pillow f's."""
    out = []
    for k, c in enumerate(t):
        if c != "f":
            continue
        x = xy[0] + fo.getlength(t[:k])
        probe = Image.new("L", (4 * size, 4 * size), 0)
        ImageDraw.Draw(probe).text((size + (x - int(x)), 3 * size), "f", font=fo, fill=255, anchor="ls")
        pa = np.asarray(probe)
        ys, xs = np.nonzero(pa >= 128)
        px0, py0, px1, py1 = xs.min(), ys.min(), xs.max() + 1, ys.max() + 1
        ink = ft_ink("f", path, size)
        gx = int(x) - size
        gy = xy[1] - 3 * size
        # the box to clear: the Pillow f; the new ink is aligned at its bottom-left
        box = (gx + px0, gy + py0, gx + px1, gy + py1)
        top = gy + py1 - ink.shape[0]
        out.append(((box[0], min(box[1], top), box[2], box[3]), _shift(ink, box, top)))
    return out


def _shift(ink, box, top):
    """ink placed at (box left, top) within a region starting at (box left, min(box top, top))."""
    y0 = min(box[1], top)
    pad = np.zeros((box[3] - y0, max(ink.shape[1], box[2] - box[0])), np.uint8)
    pad[top - y0:top - y0 + ink.shape[0], :ink.shape[1]] = ink
    return pad


def is_letter(c):
    return c.isalpha()


def face_of(c):
    """The formula face of a character: letters italic, the rest upright."""
    return IT if is_letter(c) else RM


def text(s, size, sup=None, bump=(), face=face_of):
    """A run of formula text, each character in face(c) (letters italic, the rest upright).
    ' ' is a thin space, '\u00b2' a raised 2.  The characters at the indexes in bump are set
    one pixel size larger (a hinted font has no size between, and some ink boxes need the
    deeper descender of the next size)."""
    runs = []
    sp = 0.0
    prev = None
    for k, c in enumerate(s):
        if k in bump:
            runs.append((c, face(c), sp, 0, size + 1))
            sp = 0.0
            prev = "bump"
            continue
        if c == " ":
            sp += size * 0.25
            continue
        if c == "\u00b2":
            ss = sup or int(round(size * 0.68))
            runs.append(("2", RM, sp + size * 0.06, int(round(size * 0.42)), ss))
            sp = 0.0
            prev = "sup"
            continue
        style = face(c)
        extra = 0.0
        if prev == IT and style == RM and c == ")":
            extra = size * 0.04  # italic correction before an upright bracket
        if prev == RM and style == IT and c == "f":
            extra = size * 0.10  # keep the italic f's tail off a bracket
        last = runs[-1] if runs else None
        if last and last[1] == style and sp == 0.0 and extra == 0.0 and last[3] == 0 and last[4] is None:
            t, f, dx, dy, s2 = runs[-1]
            runs[-1] = (t + c, f, dx, dy, s2)
        else:
            runs.append((c, style, sp + extra, 0, None))
        sp = 0.0
        prev = style
    return glyphs(tuple(runs), size)


def sign(c, size):
    return glyphs(((c, RM, 0, 0, None),), size)


def axis_row(size):
    """Height of the mathematical axis (the minus sign's row) above the baseline."""
    m = glyphs((("\u2212", RM, 0, 0, None),), size)
    return m.base - (m.h - 1) / 2.0


# Boxes


class Glue:
    """A gap that stretches (or shrinks) with weight w when a line is set to a width."""

    def __init__(self, n, w=1.0):
        self.n = n
        self.w = w


def hcat(items, width=None):
    """Items: Ink, int (fixed gap) or Glue (stretchable gap), baselines aligned, gaps counted
    between ink boxes.  With width, the glue is stretched or shrunk to give that ink width."""
    inks = [i for i in items if isinstance(i, Ink)]
    glues = [i for i in items if isinstance(i, Glue) and i.w > 0]
    gaps = [i.n if isinstance(i, Glue) else i for i in items if not isinstance(i, Ink)]
    natural = sum(i.w for i in inks) + sum(gaps)
    extra = {}
    if width is not None:
        d = width - natural
        if d and not glues:
            raise ValueError("no glue to reach width %d (natural %d)" % (width, natural))
        tw = sum(g.w for g in glues)
        share = [int(np.floor(d * g.w / tw)) for g in glues]
        rest = d - sum(share)
        order = sorted(range(len(glues)), key=lambda k: (-glues[k].w, k))
        for k in range(rest):
            share[order[k % len(glues)]] += 1
        for g, e in zip(glues, share):
            extra[id(g)] = e
        if os.environ.get("FORMULAS_DEBUG"):
            print("  line natural width %d, wanted %d" % (natural, width), file=sys.stderr)
    asc = max(i.asc for i in inks)
    desc = max(i.desc for i in inks)
    W = natural + sum(extra.values())
    a = np.zeros((asc + desc, W), np.uint8)
    x = 0
    for it in items:
        if isinstance(it, Ink):
            y = asc - it.base
            np.maximum(a[y:y + it.h, x:x + it.w], it.a, out=a[y:y + it.h, x:x + it.w])
            x += it.w
        elif isinstance(it, Glue):
            x += it.n + extra.get(id(it), 0)
            if it.n + extra.get(id(it), 0) < 1:
                raise ValueError("glue shrunk below 1 (natural width %d, wanted %d)" % (natural, width))
        else:
            x += it
    return Ink(a, asc)


def place(parts, base):
    """parts: list of (Ink, x, y) with y the row of the ink's top; base: baseline row.
    Returns the union, cropped."""
    x0 = min(x for _, x, _ in parts)
    y0 = min(y for _, _, y in parts)
    x1 = max(x + i.w for i, x, _ in parts)
    y1 = max(y + i.h for i, _, y in parts)
    a = np.zeros((y1 - y0, x1 - x0), np.uint8)
    for i, x, y in parts:
        sub = a[y - y0:y - y0 + i.h, x - x0:x - x0 + i.w]
        np.maximum(sub, i.a, out=sub)
    ink, _ = crop(a, base - y0)
    return ink


def limits(op, upper=None, lower=None, gu=2, gl=2, su=0, sl=0):
    """op with upper above and lower below, centred (shifted by su, sl pixels to the right)."""
    parts = [(op, 0, 0)]
    cx = op.w / 2.0
    if upper is not None:
        parts.append((upper, int(np.floor(cx - upper.w / 2.0 + su + 0.5)), -gu - upper.h))
    if lower is not None:
        parts.append((lower, int(np.floor(cx - lower.w / 2.0 + sl + 0.5)), op.h + gl))
    return place(parts, op.base)


def frac(num, den, size, gap=1, bar=1, gap2=None):
    """Built-up fraction, its bar (bar rows thick) on the axis and exactly as wide as the
    wider of num and den; gap rows above the bar, gap2 (default gap) below it."""
    gap2 = gap if gap2 is None else gap2
    W = max(num.w, den.w)
    ax = int(round(axis_row(size)))
    bar_ink = Ink(np.full((bar, W), 255, np.uint8), 0)
    # the bar occupies rows -ax .. -ax+bar-1 relative to the baseline row 0
    ytop = -ax - (bar - 1) // 2
    parts = [(bar_ink, 0, ytop),
             (num, (W - num.w) // 2, ytop - gap - num.h),
             (den, (W - den.w) // 2, ytop + bar + gap2)]
    return place(parts, 0)


def centred_on_axis(ink, size, shift=0):
    """Gives ink a baseline so that its middle lies on the axis (shift: pixels down)."""
    ax = axis_row(size)
    mid = (ink.h - 1) / 2.0
    return Ink(ink.a, int(round(mid + ax)) + shift)


def big(ch, fontname, height, size):
    """A cmex10 sign scaled so that its ink is `height` rows (nearest available), centred on
    the axis of text size `size`."""
    best = None
    for s in range(6, 200):
        g = glyphs(((ch, fontname, 0, 0, s),), s)
        if best is None or abs(g.h - height) < abs(best.h - height):
            best = g
        if g.h >= height:
            break
    return centred_on_axis(best, size)


def integral(height, size):
    return big("\u222b", RM, height, size)


def dbl_integral(height, size, gap=-2):
    """Two ∫ signs side by side (gap < 0: their boxes overlap by -gap columns)."""
    i = integral(height, size)
    return hcat([i, gap, i]) if gap >= 0 else overlap(i, i, -gap)


def overlap(a, b, k):
    """a followed by b moved k columns into a (their ink boxes overlap by k columns)."""
    W = a.w + b.w - k
    arr = np.zeros((max(a.h, b.h), W), np.uint8)
    arr[:a.h, :a.w] = a.a
    np.maximum(arr[:b.h, W - b.w:], b.a, out=arr[:b.h, W - b.w:])
    return Ink(arr, a.base)


def summation(height, size):
    return big("X", EX, height, size)


def brace(height, size, piece_size=None):
    """Left brace of exactly `height` rows, from cmex10's extensible pieces (top, middle and
    bottom, joined by one-pixel stems) at font size piece_size, centred on the axis."""
    ps = piece_size or size
    top = glyphs((("8", EX, 0, 0, ps),), ps)
    mid = glyphs((("<", EX, 0, 0, ps),), ps)
    bot = glyphs(((":", EX, 0, 0, ps),), ps)
    fixed = top.h + mid.h + bot.h
    if height < fixed:
        raise ValueError("brace too short for piece size %d" % ps)
    ext = height - fixed
    e1 = ext // 2
    e2 = ext - e1
    # the stem column: last column of mid, first column of top/bottom pieces' stem
    stem_top = int(np.nonzero(top.a[-1])[0][0])  # stem of the top piece at its bottom row
    stem_bot = int(np.nonzero(bot.a[0])[0][0])
    stem_mid_t = int(np.nonzero(mid.a[0])[0][-1])
    stem_mid_b = int(np.nonzero(mid.a[-1])[0][-1])
    xmid = 0
    W = max(mid.w, stem_mid_t - stem_top + top.w, stem_mid_b - stem_bot + bot.w) + 2
    arr = np.zeros((height, W), np.uint8)
    y = 0

    def put(ink, x, y):
        sub = arr[y:y + ink.h, x:x + ink.w]
        np.maximum(sub, ink.a[:sub.shape[0], :sub.shape[1]], out=sub)

    xt = xmid + stem_mid_t - stem_top
    put(top, xt, y)
    y += top.h
    arr[y:y + e1, xmid + stem_mid_t] = 255
    y += e1
    put(mid, xmid, y)
    y += mid.h
    xb = xmid + stem_mid_b - stem_bot
    arr[y:y + e2, xmid + stem_mid_b] = 255
    y += e2
    put(bot, xb, y)
    ink, _ = crop(arr, 0)
    return centred_on_axis(ink, size)


def brace_fit(height, size):
    """The cmex10 brace of the largest piece size (up to the text size) that fits height."""
    for ps in range(size, 5, -1):
        try:
            return brace(height, size, ps)
        except ValueError:
            continue
    raise ValueError("no brace fits %d rows" % height)


def bracket(height, size, arm=4, stem=1):
    """Left square bracket, `height` rows, stem `stem` px, arms `arm` px long."""
    arr = np.zeros((height, arm), np.uint8)
    arr[:, :stem] = 255
    arr[0, :] = 255
    arr[-1, :] = 255
    return centred_on_axis(Ink(arr, 0), size)


def vstack(lines, gap, align="left"):
    """Stack lines with `gap` empty rows between their ink boxes; baseline: the middle of the
    stack is put on the axis by the caller (returns Ink with base at the top)."""
    W = max(l.w for l in lines)
    parts = []
    y = 0
    for l in lines:
        x = 0 if align == "left" else (W - l.w) // 2
        parts.append((l, x, y))
        y += l.h + gap
    return place(parts, 0)


# Step numbers: hand-made bold bitmaps, 14 x 13 pixels of ink

DIGITS = {
    "1": ["..##..",
          ".###..",
          "####..",
          "..##..",
          "..##..",
          "..##..",
          "..##..",
          "..##..",
          "..##..",
          ".####."],
    "2": [".####.",
          "##..##",
          "....##",
          "....##",
          "...##.",
          "..##..",
          ".##...",
          "##....",
          "##...#",
          "######"],
    "3": [".####.",
          "##..##",
          "....##",
          "...##.",
          "..###.",
          "....##",
          "....##",
          "....##",
          "##..##",
          ".####."],
    # the rest are for authors' step numbers (quelvo-formula); the catalogue uses [1] to [3]
    "4": ["...##.",
          "..###.",
          ".####.",
          "##.##.",
          "##.##.",
          "######",
          "...##.",
          "...##.",
          "...##.",
          "..####"],
    "5": ["######",
          "##....",
          "##....",
          "#####.",
          "....##",
          "....##",
          "....##",
          "....##",
          "##..##",
          ".####."],
    "6": ["..###.",
          ".##...",
          "##....",
          "#####.",
          "##..##",
          "##..##",
          "##..##",
          "##..##",
          "##..##",
          ".####."],
    "7": ["######",
          "##..##",
          "....##",
          "...##.",
          "...##.",
          "..##..",
          "..##..",
          "..##..",
          "..##..",
          "..##.."],
    "8": [".####.",
          "##..##",
          "##..##",
          "##..##",
          ".####.",
          "##..##",
          "##..##",
          "##..##",
          "##..##",
          ".####."],
    "9": [".####.",
          "##..##",
          "##..##",
          "##..##",
          "##..##",
          ".#####",
          "....##",
          "....##",
          "...##.",
          ".###.."],
    "0": [".####.",
          "##..##",
          "##..##",
          "##..##",
          "##..##",
          "##..##",
          "##..##",
          "##..##",
          "##..##",
          ".####."],
}


def step_number(n):
    a = np.zeros((13, 14), np.uint8)
    # [ : stem columns 0-1, arms to column 2 on rows 0 and 12
    a[:, 0:2] = 255
    a[0, 0:3] = 255
    a[12, 0:3] = 255
    # ]
    a[:, 12:14] = 255
    a[0, 11:14] = 255
    a[12, 11:14] = 255
    for r, row in enumerate(DIGITS[str(n)]):
        for c, ch in enumerate(row):
            if ch == "#":
                a[1 + r, 4 + c] = 255
    return a


# The pictures

# slot: (picture width, height, step number, step box left, top, ink box a, b, c, d)
CATALOGUE = {
    3: (149, 54, 1, 5, 5, 23, 142, 11, 47),
    4: (166, 71, 2, 8, 7, 20, 158, 17, 60),
    5: (89, 54, 3, 7, 6, 26, 82, 13, 47),
    6: (356, 72, 1, 5, 5, 13, 341, 9, 62),
    7: (339, 66, 1, 5, 5, 17, 330, 4, 57),
    9: (264, 65, 1, 5, 5, 7, 248, 5, 57),
    10: (139, 100, 1, 5, 5, 20, 131, 10, 92),
    11: (94, 111, 2, 5, 5, 27, 81, 13, 102),
    13: (275, 64, 1, 5, 5, 16, 264, 12, 56),
    14: (270, 71, 1, 5, 5, 16, 253, 8, 64),
    15: (150, 150, 2, 5, 5, 8, 85, 19, 52),
    16: (114, 56, 1, 5, 5, 24, 105, 15, 50),
    18: (100, 100, 2, 5, 5, 4, 95, 21, 35),
    20: (156, 63, 1, 5, 5, 28, 147, 17, 52),
    21: (292, 64, 2, 5, 5, 25, 281, 13, 54),
    22: (130, 53, 1, 5, 5, 28, 121, 11, 44),
}

G = Glue


def int_lim(h, s, upper, lower, gu=2, gl=2):
    """∫ with its limits above and below (upper set a little to the right, lower to the
    left, following the slant)."""
    i = integral(h, s)
    k = i.w / 5.0
    return limits(i, upper, lower, gu, gl, su=k, sl=-k)


def dint(h, s, region, gl=2, gap=-2):
    """∫∫ with its region under it."""
    i = dbl_integral(h, s, gap)
    return limits(i, None, region, 0, gl, sl=-i.w / 10.0)


CUB = "\u043a\u0443\u0431.\u0435\u0434"  # куб.ед
SQU = "\u043a\u0432.\u0435\u0434"  # кв.ед
MINUS = "\u2212"
LE = "\u2264"


def eq(s):
    return sign("=", s)


def f_slot3(W, s=16, ls=12, sh=21, gu=2, gl=1):
    sig = limits(summation(sh, s), text("n", ls), text("i=1", ls), gu=gu, gl=gl)
    return hcat([text("V", s), G(4), eq(s), G(4), sig, G(3), text("F(Ai, Bi)Pi", s)], W)


def f_slot4(W, s=16, ls=12, sh=21, gu=2, gl=1, lg=2):
    under = hcat([text("n", ls), 1, sign("\u2192", ls + 2), 1, text("+\u221e", ls)])
    lim = limits(text("Lim", s), None, under, gl=lg)
    sig = limits(summation(sh, s), text("n", ls), text("i=1", ls), gu=gu, gl=gl)
    return hcat([text("V", s), G(4), eq(s), G(4), lim, G(4), sig, G(3), text("f(Ai,Bi)Pi", s)], W)


def f_slot5(W, s=13, ls=11, ih=24, gl=1, ov=2):
    return hcat([dint(ih, s, text("(P)", ls), gl, -ov), G(1), text("f(x,y)dp", s)], W)


def pair_lines(s, l1, l2, gap):
    return centred_on_axis(vstack([text(l1, s), text(l2, s)], gap), s)


def reduction(W, s, ls, rs, ih, gu, gl, order):
    """Slots 6 and 7: the ∫∫ over PQTR reduced to two ∫ signs (order 'xy': dx outside)."""
    (o1, o2), (i1, i2), do, di = {
        "xy": (("a", "b"), ("c", "d"), "dx", "dy"),
        "yx": (("c", "d"), ("a", "b"), "dy", "dx")}[order]
    return hcat([dint(ih, s, text("PQTR", rs), gl), G(2), text("f(x,y)dxdy", s), G(4), eq(s), G(4),
                 int_lim(ih, s, text(o2, ls), text(o1, ls), gu, gl), G(2), text(do, s), G(3),
                 int_lim(ih, s, text(i2, ls), text(i1, ls), gu, gl), G(2), text("f(x,y)" + di, s), G(12, 2),
                 pair_lines(s, "a %s x %s b" % (LE, LE), "c %s y %s d" % (LE, LE), 3)], W)


def f_slot6(W, s=16, ls=12, ih=32, gu=2, gl=2):
    return reduction(W, s, ls, 12, ih, gu, gl, "xy")


def f_slot7(W, s=16, ls=12, ih=32, gu=2, gl=2):
    return reduction(W, s, ls, 10, ih, gu, gl, "yx")


def f_slot9(W, s=16, ls=12, ih=32, gu=2, gl=2):
    return hcat([dint(ih, s, text("C", ls), gl), G(2), text("f(x,y)dxdy", s), G(4), eq(s), G(4),
                 int_lim(ih, s, text("b", ls), text("a", ls), gu, gl), G(2), text("dx", s), G(3),
                 int_lim(ih, s, text("f2(x)", ls), text("f1(x)", ls), gu, gl), G(2), text("f(x,y)dy", s)], W)


def f_slot10(W, s=22, gap=10, pad=2, fg=2, sp=5):
    l1 = hcat([text("y", s), sp, eq(s), sp, text("2", s), sp, sign(MINUS, s), sp, text("x", s)])
    l2 = hcat([text("y", s), sp, eq(s), sp, frac(text("x\u00b2", s), text("4", s), s, fg), sp,
               sign(MINUS, s), sp, text("1", s)])
    st = centred_on_axis(vstack([l1, l2], gap), s)
    br = brace_fit(st.h + 2 * pad, s)
    return hcat([br, G(6), st], W)


def system(s, l1, l2, gap):
    st = centred_on_axis(vstack([l1, l2], gap), s)
    return hcat([brace_fit(st.h, s), 3, st])


def f_slot11(W, s=15, sp=3, gap=8, outer=14):
    def line(a, b):
        return hcat([text(a, s), sp, eq(s), sp, text(b, s)])
    s1 = system(s, line("x", MINUS + "6"), line("y", "8"), gap)
    s2 = system(s, line("x", "2"), line("y", "0"), gap)
    st = centred_on_axis(vstack([s1, s2], outer), s)
    return hcat([bracket(st.h, s), G(2), st], W)


def f_slot13(W, s=16, ls=12, ih=30, gu=2, gl=2):
    return hcat([text("V", s), G(4), eq(s), G(4), dint(ih, s, text("(P)", ls), gl), G(2),
                 text("5dxdy", s), G(4), eq(s), G(4),
                 int_lim(ih, s, text("10", ls), text("2", ls), gu, gl), G(2), text("dx", s), G(3),
                 int_lim(ih, s, text("7", ls), text("1", ls), gu, gl), G(2), text("5dy", s),
                 G(4), eq(s), G(4), text("240", s), G(2), text("(" + CUB + ")", s)], W)


def sans_S(s):
    return glyphs((("S", SF, 0, 0, None),), s, aa=True)


def f_slot14(W, s=16, ls=11, ih=30, gu=2, gl=2, fg=2):
    lower = hcat([frac(text("x\u00b2", ls), text("4", ls), ls), 2, sign(MINUS, ls), 2, text("1", ls)])
    return hcat([sans_S(s), G(4), eq(s), G(4), dint(ih, s, text("(P)", ls), gl), G(2), text("dxdy", s),
                 G(4), eq(s), G(4),
                 int_lim(ih, s, text("2", ls), text(MINUS + "6", ls), gu, gl), G(2), text("dx", s), G(3),
                 int_lim(ih, s, text("2" + MINUS + "x", ls), lower, gu, gl), G(2), text("dy", s), G(4), eq(s),
                 G(4), frac(text("64", s), text("3", s), s, fg), G(3), text("(" + SQU + ")", s)], W)


def f_slot15(W, s=17, fs=18, fg=4, fg2=4, bar=1):
    return hcat([text("S", s), G(3), eq(s), G(3), frac(text("64", fs), text("3", fs), fs, fg, bar, fg2), G(4),
                 text(SQU, s)], W)


def f_slot16(W, s=16, ls=12, ih=28, gl=2):
    return hcat([text("V", s), G(4), eq(s), G(4), dint(ih, s, text("(P)", ls), gl), G(2),
                 text("5dxdy", s)], W)


def f_slot18(W, s=16):
    # the у one size up: its descender gives the box's 15 rows
    return hcat([text("V", s), G(4), eq(s), G(4), text("240" + CUB, s, bump=(4,))], W)


def f_slot20(W, s=16, ls=12, ih=28, gl=2):
    return hcat([text("V", s), G(4), eq(s), G(4), dint(ih, s, text("(P)", ls), gl), G(2),
                 text("f(x,y)dxdy", s)], W)


def f_slot21(W, s=16, ls=12, ih=30, gu=2, gl=2, fg=3):
    return hcat([text("V", s), G(4), eq(s), G(4),
                 int_lim(ih, s, text("1", ls), text(MINUS + "1", ls), gu, gl), G(2), text("dy", s), G(3),
                 int_lim(ih, s, text("1", ls), text(MINUS + "1", ls), gu, gl), G(2),
                 hcat([text("(4", s), 3, sign(MINUS, s), 3, text("x\u00b2", s), 3, sign(MINUS, s), 3,
                       text("y\u00b2)dx", s)]),
                 G(4), eq(s), G(4), text("13", s), 1, frac(text("1", s), text("3", s), s, fg), G(3),
                 text("(" + CUB + ")", s)], W)


def f_slot22(W, s=17, fs=18, fg=4, fg2=4, bar=1):
    return hcat([text("V", s), G(3), eq(s), G(4), text("13", fs), 1,
                 frac(text("1", fs), text("3", fs), fs, fg, bar, fg2), G(4), text(CUB, s)], W)


FORMULAS = {n: globals()["f_slot%d" % n] for n in CATALOGUE}

# Parameter choices per slot, each list in order of preference, the first key the most
# important; build() takes the first combination in that order that gives the exact ink box.
GAPS = [2, 1, 3, 4]
FITS = {
    3: dict(sh=[21, 20, 22, 19, 23], gu=GAPS, gl=[1, 2, 3]),
    4: dict(s=[15, 16], sh=[22, 23, 21, 24, 25], gu=GAPS, gl=GAPS, lg=[2, 3, 1, 4, 5]),
    5: dict(s=[13, 12], ls=[11, 10], ih=[24, 23, 22, 25, 26, 27, 28], ov=[2, 3], gl=[1, 2, 3]),
    6: dict(s=[16, 17], ih=[32, 31, 33, 30, 34], gu=GAPS, gl=GAPS),
    7: dict(s=[16, 17], ih=[32, 31, 33, 30, 34], gu=GAPS, gl=GAPS),
    9: dict(s=[16, 15], ih=[30, 29, 31, 28, 32, 27, 26], gu=GAPS, gl=GAPS),
    10: dict(s=[26, 25, 24, 23, 22], sp=[6, 5, 4], pad=[2, 3, 1, 4, 0], gap=list(range(6, 30)), fg=[2, 3, 1]),
    11: dict(s=[17, 16, 15], sp=[3, 2], gap=[8, 7, 9, 6, 10, 11, 12], outer=[14, 13, 15, 12, 16, 17, 18]),
    13: dict(s=[15, 14], ls=[11, 12], ih=[26, 25, 27, 24, 28, 23, 22], gu=GAPS, gl=GAPS),
    14: dict(s=[15, 14], ls=[11, 10], ih=[28, 27, 29, 26, 30, 25, 24], gu=GAPS, gl=GAPS, fg=[2, 1]),
    15: dict(s=[17], fs=[18, 17], bar=[1, 2], fg=[4, 3, 5], fg2=[4, 5, 3, 6]),
    16: dict(s=[15, 14, 16], ih=[26, 25, 27, 24, 28, 23], gl=GAPS),
    18: dict(s=[16]),
    20: dict(s=[16, 15, 14], ih=[26, 25, 27, 24, 28, 23], gl=GAPS),
    21: dict(s=[15, 14], ls=[11, 12], ih=[26, 25, 27, 24, 28, 23, 22], gu=GAPS, gl=GAPS, fg=[3, 2]),
    22: dict(s=[17], fs=[18, 17], bar=[1, 2], fg=[4, 3, 5], fg2=[4, 5, 3, 6]),
}


def clear_of_step(slot, ink):
    """True when the formula, set at its ink box, keeps off the step number and the one-pixel
    ring around it."""
    pw, ph, step, sx, sy, a, b, c, d = CATALOGUE[slot]
    x0, x1 = max(sx - 1 - a, 0), max(sx + 15 - a, 0)
    y0, y1 = max(sy - 1 - c, 0), max(sy + 14 - c, 0)
    return not ink.a[y0:y1, x0:x1].any()


def build(slot):
    """Sets slot's formula to the width of its ink box, trying the slot's parameter choices
    (FITS) in order of preference until its ink is exactly as high as the box and keeps off
    the step number."""
    pw, ph, step, sx, sy, a, b, c, d = CATALOGUE[slot]
    W, H = b - a + 1, d - c + 1
    fn = FORMULAS[slot]
    grid = FITS.get(slot, {})
    keys = list(grid)
    combos = itertools.product(*[range(len(grid[k])) for k in keys])
    best = None
    for t in combos:
        params = {k: grid[k][i] for k, i in zip(keys, t)}
        try:
            ink = fn(W, **params)
        except ValueError as e:
            if os.environ.get("FORMULAS_DEBUG"):
                print("  %s: %s" % (params, e), file=sys.stderr)
            continue
        if not clear_of_step(slot, ink):
            if os.environ.get("FORMULAS_DEBUG"):
                print("  %s: touches the step number" % params, file=sys.stderr)
            continue
        if ink.w == W and ink.h == H:
            best = (ink, params)
            break
        if best is None or abs(ink.h - H) < abs(best[0].h - H):
            best = (ink, params)
    if best is None:
        raise ValueError("slot %d: no parameter choice sets the formula" % slot)
    if os.environ.get("FORMULAS_DEBUG"):
        print("slot %d: %s -> %dx%d" % (slot, best[1], best[0].w, best[0].h), file=sys.stderr)
    return best[0]


def render(slot):
    pw, ph, step, sx, sy, a, b, c, d = CATALOGUE[slot]
    ink = build(slot)
    cov = np.zeros((ph, pw), np.uint8)
    if ink.w != b - a + 1 or ink.h != d - c + 1:
        print("slot %d: formula ink %dx%d, box %dx%d" % (slot, ink.w, ink.h, b - a + 1, d - c + 1),
              file=sys.stderr)
    hh = min(ink.h, ph - c)
    ww = min(ink.w, pw - a)
    cov[c:c + hh, a:a + ww] = ink.a[:hh, :ww]
    cov[sy:sy + 13, sx:sx + 14] = np.maximum(cov[sy:sy + 13, sx:sx + 14], step_number(step))
    return pixels(cov, slot)


def pixels(cov, slot):
    """Coverage to grey: full ink black; smoothed ink (slot 14's S) kept within 77..240."""
    v = 255 - cov.astype(np.int32)
    v = np.where(v < 77, 0, v)
    v = np.where(v > 240, 255, v)
    return v.astype(np.uint8)


def write_all(out, slots=None, png=None):
    for slot in sorted(slots or CATALOGUE):
        if slot not in FORMULAS:
            continue
        grey = render(slot)
        h, w = grey.shape
        rgb = np.repeat(grey[:, :, None], 3, axis=2)
        write_bmp(os.path.join(out, "slot%02d.bmp" % slot), w, h, rgb.tobytes())
        if png:
            im = Image.fromarray(rgb)
            im.save(os.path.join(png, "slot%02d.png" % slot))
            im.resize((w * 4, h * 4), Image.NEAREST).save(os.path.join(png, "slot%02d_x4.png" % slot))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--out", default=os.path.normpath(os.path.join(HERE, "..", "..", "assets")))
    p.add_argument("--png", default=None)
    p.add_argument("--check", action="store_true")
    p.add_argument("slots", nargs="*", type=int)
    args = p.parse_args()
    write_all(args.out, args.slots, args.png)
    if args.check:
        import check_formulas
        sys.exit(check_formulas.main([args.out]))


if __name__ == "__main__":
    main()
