#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the program's icon at every size the desktop asks for: a slate tile with a double integral sign
over a small shaded region.

Usage: assets/generators/make_icon.py [OUTDIR]   (default: assets/icons)
Needs Debian's python3-pil and fonts-dejavu-core. The build never runs this; its output is committed.
"""

import os
import sys

from PIL import Image, ImageDraw, ImageFont

SIZES = (16, 32, 48, 64, 128, 256)
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf"
SCALE = 8  # drawn large, then reduced, so small sizes stay smooth


def draw(size):
    big = size * SCALE
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    pen = ImageDraw.Draw(image)
    radius = big // 6
    pen.rounded_rectangle((0, 0, big - 1, big - 1), radius=radius, fill=(38, 70, 124, 255))
    # A silver region in the lower right, the surface the integral is taken over.
    pen.ellipse((big * 0.50, big * 0.58, big * 0.92, big * 0.88), fill=(192, 192, 192, 255))
    font = ImageFont.truetype(FONT, int(big * 0.80))
    text = "\u222C"  # the double integral sign
    left, top, right, bottom = pen.textbbox((0, 0), text, font=font)
    x = (big * 0.46) - (right + left) / 2
    y = (big - (bottom - top)) / 2 - top
    pen.text((x, y), text, font=font, fill=(255, 255, 255, 255))
    return image.resize((size, size), Image.LANCZOS)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "assets", "icons")
    os.makedirs(out, exist_ok=True)
    for size in SIZES:
        draw(size).save(os.path.join(out, "quelvo-%d.png" % size), optimize=False)


if __name__ == "__main__":
    main()
