#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the six drawing slot pictures (slots 1, 8, 12, 17, 19; slot 2 shows slot 1's file) into assets/.

Every line is one pixel thick and 8-connected: each pixel touches the next at a side or a corner and no pixel
is left over at a bend. Curves are centripetal Catmull-Rom splines through hand-placed points, sampled finely,
rounded to pixels and thinned. Output is deterministic: a rerun reproduces the files byte for byte.

Usage: drawings.py [--out DIR] [--preview DIR]
"""

import argparse
import math
import os
import sys

# The BMP writer is shared with the formula engine.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "authoring", "formula"))
from bmpfile import write_bmp  # noqa: E402

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
SILVER = (192, 192, 192)
BLUE = (0, 0, 255)
CYAN = (0, 255, 255)
RED = (255, 0, 0)
ORANGE = (255, 128, 64)


def catmull_rom(points, closed, samples_per_unit=16):
    """Samples a centripetal Catmull-Rom spline through points; it passes through every point exactly."""
    pts = [tuple(map(float, p)) for p in points]
    if closed:
        ext = [pts[-1]] + pts + [pts[0], pts[1]]
        segments = len(pts)
    else:
        first = (2 * pts[0][0] - pts[1][0], 2 * pts[0][1] - pts[1][1])
        last = (2 * pts[-1][0] - pts[-2][0], 2 * pts[-1][1] - pts[-2][1])
        ext = [first] + pts + [last]
        segments = len(pts) - 1
    out = []
    for i in range(segments):
        p0, p1, p2, p3 = ext[i], ext[i + 1], ext[i + 2], ext[i + 3]

        def knot(t, a, b):
            return t + max(math.hypot(b[0] - a[0], b[1] - a[1]), 1e-9) ** 0.5

        t0 = 0.0
        t1 = knot(t0, p0, p1)
        t2 = knot(t1, p1, p2)
        t3 = knot(t2, p2, p3)
        n = max(2, int(math.hypot(p2[0] - p1[0], p2[1] - p1[1]) * samples_per_unit))
        for k in range(n):
            t = t1 + (t2 - t1) * k / n
            a1 = lerp(p0, p1, (t - t0) / (t1 - t0))
            a2 = lerp(p1, p2, (t - t1) / (t2 - t1))
            a3 = lerp(p2, p3, (t - t2) / (t3 - t2))
            b1 = lerp(a1, a2, (t - t0) / (t2 - t0))
            b2 = lerp(a2, a3, (t - t1) / (t3 - t1))
            out.append(lerp(b1, b2, (t - t1) / (t2 - t1)))
    if not closed:
        out.append(pts[-1])
    return out


def lerp(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)


def line_pixels(a, b):
    """Integer Bresenham from a to b, both ends included; ties round towards the end point's side."""
    (x0, y0), (x1, y1) = a, b
    dx, dy = abs(x1 - x0), -abs(y1 - y0)
    sx, sy = (1 if x1 > x0 else -1), (1 if y1 > y0 else -1)
    err = dx + dy
    out = []
    while True:
        out.append((x0, y0))
        if (x0, y0) == (x1, y1):
            return out
        e2 = 2 * err
        if e2 >= dy:
            err += dy
            x0 += sx
        if e2 <= dx:
            err += dx
            y0 += sy


def to_chain(samples, closed, box=None, keep=()):
    """Rounds samples to pixels (clamped to box = (x0, y0, x1, y1) if given) and makes a minimal 8-connected
    chain: gaps are bridged, and a pixel whose two neighbours already touch each other is dropped."""
    pix = []
    for x, y in samples:
        if box:
            x = min(max(x, box[0]), box[2])
            y = min(max(y, box[1]), box[3])
        p = (int(math.floor(x + 0.5)), int(math.floor(y + 0.5)))
        if not pix or pix[-1] != p:
            if pix and max(abs(p[0] - pix[-1][0]), abs(p[1] - pix[-1][1])) > 1:
                pix.extend(line_pixels(pix[-1], p)[1:-1])
            pix.append(p)
    if closed:
        while len(pix) > 1 and pix[-1] == pix[0]:
            pix.pop()
        if max(abs(pix[0][0] - pix[-1][0]), abs(pix[0][1] - pix[-1][1])) > 1:
            pix.extend(line_pixels(pix[-1], pix[0])[1:-1])
    changed = True
    while changed:
        changed = False
        i = 0
        while len(pix) > 2 and i < len(pix):
            if not closed and (i == 0 or i == len(pix) - 1):
                i += 1
                continue
            prev, nxt = pix[i - 1], pix[(i + 1) % len(pix)]
            if pix[i] not in keep and (prev == nxt or max(abs(prev[0] - nxt[0]), abs(prev[1] - nxt[1])) <= 1):
                del pix[i]
                changed = True
            else:
                i += 1
    # A pixel met twice (the path crossed itself) is kept once.
    seen, chain = set(), []
    for p in pix:
        if p not in seen:
            seen.add(p)
            chain.append(p)
    return chain


def outside(width, height, walls):
    """The pixels reachable from the picture's border through 4-connected steps that avoid walls; an
    8-connected closed curve cannot be crossed this way, so everything else not on the curve is its inside."""
    reach = set()
    stack = [(x, y) for x in range(width) for y in (0, height - 1)] + \
            [(x, y) for y in range(height) for x in (0, width - 1)]
    while stack:
        p = stack.pop()
        if p in reach or p in walls or not (0 <= p[0] < width and 0 <= p[1] < height):
            continue
        reach.add(p)
        x, y = p
        stack.extend(((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)))
    return reach


def inside(width, height, curve):
    walls = set(curve)
    out = outside(width, height, walls)
    return [(x, y) for y in range(height) for x in range(width) if (x, y) not in walls and (x, y) not in out]


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.px = [[WHITE] * width for _ in range(height)]

    def put(self, pixels, colour):
        for x, y in pixels:
            if 0 <= x < self.width and 0 <= y < self.height:
                self.px[y][x] = colour

    def rgb(self):
        return bytes(c for row in self.px for p in row for c in p)

    def save(self, path):
        write_bmp(path, self.width, self.height, self.rgb())


OUTLINE_SIZE = (129, 106)
OUTLINE_BOX = (6, 5, 121, 99)
# Followed along the curve. The points just beyond the box make the flat extremes: the samples are clamped to
# the box, so the curve runs along its edge for a while (right at column 121, top row 5, left column 6, bottom
# row 99).
OUTLINE_POINTS = [
    (119, 51), (119.7, 42), (119.9, 35.5), (120.8, 32), (119.5, 26.5), (116, 20), (106, 9.5), (97, 5.3),
    (90, 5.0), (80, 5.0), (75, 6.2), (63, 13), (47, 24), (26, 31), (12, 41), (7, 51), (6.2, 53), (6.8, 57),
    (9, 82), (20, 93), (36, 97), (43, 98.7), (48, 99.0), (54, 98.8), (63, 95), (70, 84), (75, 74), (87, 66),
    (104, 60),
]


def outline_curve():
    return to_chain(catmull_rom(OUTLINE_POINTS, closed=True), closed=True, box=OUTLINE_BOX)


def draw_outline(fill):
    c = Canvas(*OUTLINE_SIZE)
    curve = outline_curve()
    if fill:
        c.put(inside(c.width, c.height, curve), SILVER)
    c.put(curve, BLACK)
    return c


REGION_SIZE = (150, 150)
REGION_TIP_LEFT = (15, 12)
REGION_TIP_RIGHT = (16, 12)
REGION_CORNER = (84, 90)
# The parabola side: steep at the tip, almost straight down to (55, 90), through its lowest row 101 and up
# into the right corner. The straight side (the line y = 2 - x) closes the outline.
REGION_CURVE_POINTS = [
    REGION_TIP_LEFT, (15.6, 15), (16.6, 18), (24.0, 30), (32.3, 45), (40.2, 60), (47.9, 75), (55, 90),
    (60, 95.8), (65, 99.4), (68.5, 100.7), (70.3, 101.0), (72.2, 100.7), (76, 99), (80, 95.5), REGION_CORNER,
]
REGION_TIP_CYAN = [(18, 16), (18, 17)]
AXIS_X = [(x, y) for y in (89, 90) for x in range(48, 92)]
AXIS_Y = [(x, y) for x in (69, 70) for y in range(71, 118)]


def region_outline():
    curved = to_chain(catmull_rom(REGION_CURVE_POINTS, closed=False), closed=False, keep=(REGION_TIP_LEFT,))
    straight = line_pixels(REGION_CORNER, REGION_TIP_RIGHT)
    # Both tip pixels stay: the tip is two pixels wide on its top row.
    return to_chain(curved + straight[1:], closed=True, keep=(REGION_TIP_LEFT, REGION_TIP_RIGHT))


def draw_region(filled):
    c = Canvas(*REGION_SIZE)
    outline = region_outline()
    if filled:
        c.put(inside(c.width, c.height, outline), CYAN)
        c.put(AXIS_X + AXIS_Y, BLACK)
    else:
        c.put(REGION_TIP_CYAN, CYAN)
    c.put(outline, BLUE)
    return c


SURFACE_SIZE = (160, 103)
FRONT_EDGE = [(17, 97), (26, 91.5), (38, 87.2), (50, 84.1), (57, 83.35), (62, 82.0), (67, 83.1), (75, 84.5),
              (88, 87), (100, 91.5), (109, 97)]
RIGHT_EDGE = [(109, 97), (110.5, 86), (113, 73), (116.5, 60), (121, 49), (126, 40), (132, 33), (141, 28.4),
              (148, 27), (152, 26.4), (153, 25)]
# The back edge and the right edge both come into the corner (153, 25) past (152, 25), where an orange arc
# starts.
BACK_EDGE = [(17, 97), (19.5, 80), (22, 66), (25, 56.5), (30, 46), (37, 37), (46, 30), (56, 25.5),
             (64, 22.5), (78, 17), (92, 12.5), (106, 9.6), (111, 9.6), (120, 10.5), (133, 14), (144, 19.5),
             (149.5, 22.5), (151.8, 23.9), (153, 25)]
# (first pixel index, length) of each dash along the back edge: 19 dashes of 2 to 9 pixels, gaps of 2 to 7.
BACK_DASHES = [(0, 4), (7, 4), (14, 4), (21, 4), (28, 5), (38, 6), (48, 6), (58, 6), (68, 6), (79, 9),
               (92, 6), (102, 6), (112, 6), (122, 4), (129, 6), (139, 6), (149, 6), (159, 6), (169, 8)]
ORANGE_MEET = (84, 22)
ORANGE_ARCS = [
    [(16, 97), (19.5, 82), (23, 69), (27, 59), (32, 50), (40, 41), (51, 33), (63, 27), (74, 24), ORANGE_MEET],
    [(61, 82), (66, 64), (72, 47), (78, 33), ORANGE_MEET],
    [(105, 9), (97, 13.5), (90, 17.5), ORANGE_MEET],
    [(152, 25), (137, 20.5), (121, 19), (104, 19.5), ORANGE_MEET],
]


def surface_parts():
    front = to_chain(catmull_rom(FRONT_EDGE, closed=False), closed=False)
    right = to_chain(catmull_rom(RIGHT_EDGE, closed=False), closed=False)
    back = to_chain(catmull_rom(BACK_EDGE, closed=False), closed=False)
    dashes = [back[start:start + length] for start, length in BACK_DASHES]
    arcs = [to_chain(catmull_rom(a, closed=False), closed=False) for a in ORANGE_ARCS]
    return front, right, back, dashes, arcs


def draw_surface():
    c = Canvas(*SURFACE_SIZE)
    front, right, _, dashes, arcs = surface_parts()
    for arc in arcs:
        c.put(arc, ORANGE)
    # The red edges lie on top where an orange arc meets them.
    c.put(front + right, RED)
    for dash in dashes:
        c.put(dash, RED)
    return c


def draw_all():
    return {
        "slot01.bmp": draw_outline(fill=False),
        "slot08.bmp": draw_outline(fill=True),
        "slot12.bmp": draw_region(filled=False),
        "slot17.bmp": draw_region(filled=True),
        "slot19.bmp": draw_surface(),
    }


def save_preview(canvas, path, scale):
    from PIL import Image
    img = Image.frombytes("RGB", (canvas.width, canvas.height), canvas.rgb())
    img.resize((canvas.width * scale, canvas.height * scale), Image.NEAREST).save(path)


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "assets"))
    parser.add_argument("--preview", help="also write PNG enlargements (1x and 4x) into this directory")
    args = parser.parse_args(argv)
    for name, canvas in draw_all().items():
        canvas.save(os.path.join(args.out, name))
        if args.preview:
            stem = os.path.splitext(name)[0]
            save_preview(canvas, os.path.join(args.preview, stem + "_1x.png"), 1)
            save_preview(canvas, os.path.join(args.preview, stem + "_4x.png"), 4)


if __name__ == "__main__":
    main()
