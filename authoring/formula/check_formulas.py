#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the 16 formula slot pictures against the picture catalogue.

Usage: /usr/bin/python3 authoring/formula/check_formulas.py [ASSETS_DIR]

For each formula slot (3, 4, 5, 6, 7, 9, 10, 11, 13, 14, 15, 16, 18, 20, 21, 22) it checks:
- the file is the slot pictures' BMP form (54-byte header, 24 bits, bottom-up) with the picture size
  and the byte count of the catalogue;
- the field is white and the ink pure black (0, 0, 0); in slot 14 greys (v, v, v) with
  77 <= v <= 240 are allowed as well (the smoothed S);
- the step number's ink box is exactly its 14 x 13 box (columns 5-18, rows 5-17; slot 4:
  8-21, 7-19; slot 5: 7-20, 6-18) and it stands free: the one-pixel ring around that box
  is white;
- all other ink has exactly the catalogue's ink box;
- the bottom-left pixel is white.
Exits with status 0 when all pass, 1 otherwise.  Needs python3 only.
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bmpfile import read_bmp  # noqa: E402

# slot: (width, height, BMP bytes, step box (a, b, c, d), ink box (a, b, c, d))
TABLE = {
    3: (149, 54, 24246, (5, 18, 5, 17), (23, 142, 11, 47)),
    4: (166, 71, 35554, (8, 21, 7, 19), (20, 158, 17, 60)),
    5: (89, 54, 14526, (7, 20, 6, 18), (26, 82, 13, 47)),
    6: (356, 72, 76950, (5, 18, 5, 17), (13, 341, 9, 62)),
    7: (339, 66, 67374, (5, 18, 5, 17), (17, 330, 4, 57)),
    9: (264, 65, 51534, (5, 18, 5, 17), (7, 248, 5, 57)),
    10: (139, 100, 42054, (5, 18, 5, 17), (20, 131, 10, 92)),
    11: (94, 111, 31578, (5, 18, 5, 17), (27, 81, 13, 102)),
    13: (275, 64, 53046, (5, 18, 5, 17), (16, 264, 12, 56)),
    14: (270, 71, 57706, (5, 18, 5, 17), (16, 253, 8, 64)),
    15: (150, 150, 67854, (5, 18, 5, 17), (8, 85, 19, 52)),
    16: (114, 56, 19318, (5, 18, 5, 17), (24, 105, 15, 50)),
    18: (100, 100, 30054, (5, 18, 5, 17), (4, 95, 21, 35)),
    20: (156, 63, 29538, (5, 18, 5, 17), (28, 147, 17, 52)),
    21: (292, 64, 56118, (5, 18, 5, 17), (25, 281, 13, 54)),
    22: (130, 53, 20830, (5, 18, 5, 17), (28, 121, 11, 44)),
}


def box(points):
    if not points:
        return None
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs), max(xs), min(ys), max(ys))


def check_slot(path, slot):
    errors = []
    width, height, nbytes, step, inkbox = TABLE[slot]
    data = open(path, "rb").read()
    if len(data) != nbytes:
        errors.append("file is %d bytes, not %d" % (len(data), nbytes))
    magic, size, _, _, offset = struct.unpack_from("<2sIHHI", data, 0)
    (hsize, w, h, planes, bits, comp, isize, xres, yres, used,
     important) = struct.unpack_from("<IiiHHIIiiII", data, 14)
    row = (width * 3 + 3) & ~3
    if (magic, size, offset, hsize, planes, bits, comp, xres, yres, used, important) != \
            (b"BM", len(data), 54, 40, 1, 24, 0, 0, 0, 0, 0) or isize != row * height:
        errors.append("BMP header is not the slot pictures' form")
    if (w, h) != (width, height):
        errors.append("picture is %dx%d, not %dx%d" % (w, h, width, height))
        return errors
    _, _, rgb = read_bmp(path)
    ink = []
    bad = {}
    for y in range(h):
        for x in range(w):
            i = (y * w + x) * 3
            c = rgb[i:i + 3]
            if c == b"\xff\xff\xff":
                continue
            ink.append((x, y))
            if c == b"\x00\x00\x00":
                continue
            if slot == 14 and c[0] == c[1] == c[2] and 77 <= c[0] <= 240:
                continue
            bad[tuple(c)] = bad.get(tuple(c), 0) + 1
    if bad:
        errors.append("ink colours not allowed: %s" % sorted(bad.items())[:8])
    sa, sb, sc, sd = step
    in_step = [p for p in ink if sa <= p[0] <= sb and sc <= p[1] <= sd]
    ring = [p for p in ink if sa - 1 <= p[0] <= sb + 1 and sc - 1 <= p[1] <= sd + 1
            and not (sa <= p[0] <= sb and sc <= p[1] <= sd)]
    if box(in_step) != step:
        errors.append("step number ink box %s, not %s" % (box(in_step), step))
    if ring:
        errors.append("ink touches the step number's box at %s" % ring[:6])
    rest = [p for p in ink if not (sa <= p[0] <= sb and sc <= p[1] <= sd)]
    if box(rest) != inkbox:
        errors.append("ink box %s, not %s" % (box(rest), inkbox))
    if rgb[(h - 1) * w * 3:(h - 1) * w * 3 + 3] != b"\xff\xff\xff":
        errors.append("bottom-left pixel is not white")
    return errors


def main(argv):
    folder = argv[0] if argv else os.path.normpath(os.path.join(HERE, "..", "..", "assets"))
    failed = 0
    for slot in sorted(TABLE):
        path = os.path.join(folder, "slot%02d.bmp" % slot)
        if not os.path.exists(path):
            print("slot %2d: MISSING %s" % (slot, path))
            failed += 1
            continue
        errors = check_slot(path, slot)
        if errors:
            failed += 1
            for e in errors:
                print("slot %2d: FAIL %s" % (slot, e))
        else:
            print("slot %2d: ok" % slot)
    print("%d of %d formula pictures pass" % (len(TABLE) - failed, len(TABLE)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
