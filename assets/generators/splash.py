#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the splash picture, a 393 x 210 chart of f(t) with the bars f(x_i), into assets/splash.jpg.

The stream is written the way libjpeg writes it by default: baseline, JFIF 1.01 without a density unit at 1:1,
Y sampled 2 x 2 and Cb, Cr 1 x 1, the standard Huffman tables, no thumbnail, no comment. The quality is the
one whose file comes closest to TARGET_BYTES. Output is deterministic.

Usage: splash.py [--out FILE] [--preview DIR]
"""

import argparse
import io
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 393, 210
TARGET_BYTES = 11483
FONT_PATHS = [
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
]

FRAME = (107, 16, 360, 168)  # left, top, right, bottom; t = 0..10 across, f = 10..-5 down
T_MAX, F_TOP, F_BOTTOM = 10.0, 10.0, -5.0
VALUES = [1.0, 1.8, 2.9, 1.5, -2.0, -3.75, -0.8, 5.4, 8.9, 4.7, -4.0]  # f(0), f(1), ..., f(10)

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
BAR_FILL = (253, 127, 127)
BAR_EDGE = (235, 10, 18)
CURVE = (0, 0, 255)
SUPERSAMPLE = 4


def column(t):
    return FRAME[0] + (FRAME[2] - FRAME[0]) * t / T_MAX


def row(f):
    return FRAME[1] + (FRAME[3] - FRAME[1]) * (F_TOP - f) / (F_TOP - F_BOTTOM)


def natural_spline(values):
    """f(t) through the values at t = 0, 1, ..., n: a natural cubic spline, smooth between the points."""
    n = len(values) - 1
    y = np.array(values, dtype=float)
    a = np.zeros((n + 1, n + 1))
    b = np.zeros(n + 1)
    a[0, 0] = a[n, n] = 1.0
    for i in range(1, n):
        a[i, i - 1], a[i, i], a[i, i + 1] = 1.0, 4.0, 1.0
        b[i] = 6.0 * (y[i - 1] - 2.0 * y[i] + y[i + 1])
    m = np.linalg.solve(a, b)

    def f(t):
        i = min(int(np.floor(t)), n - 1)
        u = t - i
        return ((1 - u) * y[i] + u * y[i + 1]
                + ((1 - u) ** 3 - (1 - u)) * m[i] / 6.0 + (u ** 3 - u) * m[i + 1] / 6.0)

    return f


def load_font(size):
    for path in FONT_PATHS:
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    raise SystemExit("no typewriter face found; install fonts-liberation2")


def draw_text_with_index(draw, x, y, parts, font, small):
    """Draws parts = [(text, lowered), ...] from (x, y) left to right; returns the end column."""
    for text, lowered in parts:
        face = small if lowered else font
        draw.text((x, y + (4 if lowered else 0)), text, fill=BLACK, font=face)
        x += draw.textlength(text, font=face)
    return x


def text_width(draw, parts, font, small):
    return sum(draw.textlength(t, font=small if low else font) for t, low in parts)


def draw_chart():
    img = Image.new("RGB", (WIDTH, HEIGHT), WHITE)
    draw = ImageDraw.Draw(img)
    font = load_font(11)
    small = load_font(8)
    f = natural_spline(VALUES)
    zero = round(row(0.0))

    # Bars first: the frame cuts the first at t = 0 and the curve lies over all of them.
    for i in range(10):
        left = round(column(max(0.0, i - 0.5)))
        right = round(column(i + 0.5))
        top, bottom = sorted((zero, round(row(f(i)))))
        draw.rectangle((left, top, right, bottom), fill=BAR_FILL, outline=BAR_EDGE)

    left, top, right, bottom = FRAME
    draw.rectangle(FRAME, outline=BLACK)
    draw.line((left, zero, right, zero), fill=BLACK)
    for t in (2, 4, 6, 8):
        x = round(column(t))
        draw.line((x, top, x, top + 3), fill=BLACK)
        draw.line((x, bottom - 3, x, bottom), fill=BLACK)
    five = round(row(5.0))
    draw.line((left, five, left + 3, five), fill=BLACK)
    draw.line((right - 3, five, right, five), fill=BLACK)

    for value in (10, 5, 0, -5):
        label = str(value).replace("-", "\u2212")
        w = draw.textlength(label, font=font)
        draw.text((left - 4 - w, round(row(value)) - 7), label, fill=BLACK, font=font)
    for t in range(0, 11, 2):
        label = str(t)
        w = draw.textlength(label, font=font)
        draw.text((round(column(t) - w / 2), bottom + 4), label, fill=BLACK, font=font)
    caption = [("x", False), ("i", True), (", t", False)]
    w = text_width(draw, caption, font, small)
    draw_text_with_index(draw, round((left + right - w) / 2), bottom + 20, caption, font, small)

    # Legend, left of the frame: a bar swatch under f(x_i), a piece of the curve under f(t).
    draw_text_with_index(draw, 22, 58, [("f(x", False), ("i", True), (")", False)], font, small)
    draw.rectangle((30, 77, 52, 87), fill=BAR_FILL, outline=BAR_EDGE)
    draw_text_with_index(draw, 26, 104, [("f(t)", False)], font, small)

    # The curve, drawn on a finer grid and brought down so its edges are smooth.
    s = SUPERSAMPLE
    mask = Image.new("L", (WIDTH * s, HEIGHT * s), 0)
    mdraw = ImageDraw.Draw(mask)
    samples = [(t, f(t)) for t in np.linspace(0.0, T_MAX, 801)]
    points = [((column(t) + 0.5) * s, (row(v) + 0.5) * s) for t, v in samples]
    mdraw.line(points, fill=255, width=3 * s, joint="curve")
    mdraw.line([(29 * s, 126 * s), (53 * s, 126 * s)], fill=255, width=3 * s)
    mask = mask.resize((WIDTH, HEIGHT), Image.BOX)
    img.paste(Image.new("RGB", (WIDTH, HEIGHT), CURVE), (0, 0), mask)
    return img


def encode(img, quality):
    out = io.BytesIO()
    # subsampling=2 is 4:2:0 (Y 2 x 2); no dpi, so libjpeg's JFIF defaults stand: units 0, density 1:1.
    img.save(out, "JPEG", quality=quality, subsampling=2, optimize=False, progressive=False)
    return out.getvalue()


def best_encoding(img):
    best = None
    for quality in range(5, 96):
        data = encode(img, quality)
        if best is None or abs(len(data) - TARGET_BYTES) < abs(len(best[1]) - TARGET_BYTES):
            best = (quality, data)
    return best


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "assets", "splash.jpg"))
    parser.add_argument("--preview", help="also write PNG enlargements (1x and 4x) into this directory")
    args = parser.parse_args(argv)
    img = draw_chart()
    quality, data = best_encoding(img)
    with open(args.out, "wb") as out:
        out.write(data)
    if args.preview:
        decoded = Image.open(io.BytesIO(data)).convert("RGB")
        decoded.save(os.path.join(args.preview, "splash_1x.png"))
        enlarged = decoded.resize((WIDTH * 4, HEIGHT * 4), Image.NEAREST)
        enlarged.save(os.path.join(args.preview, "splash_4x.png"))
    print("splash.jpg: quality %d, %d bytes" % (quality, len(data)))


if __name__ == "__main__":
    main()
