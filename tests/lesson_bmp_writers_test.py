# SPDX-License-Identifier: GPL-3.0-or-later
"""A lesson's own BMP pictures, as the usual writers save them, show in their slot exactly as the same
picture's PNG does: the player window's frame, written by quelvo-frames, is the same pixel for pixel.

Usage: lesson_bmp_writers_test.py QUELVO_FRAMES
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

FRAMES = None
LESSON = b"Im3V\r\n20\r\n30\r\nStop\r\n"
# Colours whose channels are 0 or 255, so that even a 16-bit (5-6-5) file holds them exactly.
INKS = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255)]


def sample(transparent=False):
    """37 x 23 (an odd width, so rows are padded), white with coloured dots and a white bottom-left pixel."""
    image = Image.new("RGBA", (37, 23), (255, 255, 255, 255))
    pixels = image.load()
    for y in range(23):
        for x in range(37):
            if (x * y) % 5 == 1:
                pixels[x, y] = INKS[(x + y) % 7] + (255,)
            elif transparent and (x + 2 * y) % 9 == 0 and y < 20:
                pixels[x, y] = (0, 0, 0, 0)
    return image


def gimp_style(image, bits, top_down=False, header=124):
    """A BMP as GIMP writes one: a version 5 header with bit fields for 16 and 32 bits, image size 0 where
    the writer leaves it out; or a plain 40-byte header, top-down when asked."""
    w, h = image.size
    rgba = image.convert("RGBA").load()
    masks = {16: (0xF800, 0x07E0, 0x001F, 0), 24: (0, 0, 0, 0), 32: (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)}
    stride = (w * bits + 31) // 32 * 4
    rows = []
    for y in (range(h) if top_down else range(h - 1, -1, -1)):
        row = bytearray()
        for x in range(w):
            r, g, b, a = rgba[x, y]
            if bits == 16:
                row += struct.pack("<H", (r >> 3) << 11 | (g >> 2) << 5 | b >> 3)
            elif bits == 24:
                row += bytes((b, g, r))
            else:
                row += bytes((b, g, r, a))
        rows.append(bytes(row) + b"\0" * (stride - len(row)))
    data = b"".join(rows)
    compression = 3 if bits in (16, 32) else 0
    info = struct.pack("<IiiHHIIiiII", header, w, -h if top_down else h, 1, bits, compression, 0, 2835, 2835, 0, 0)
    if header >= 108:
        info += struct.pack("<IIII", *masks[bits]) + b"BGRs" + b"\0" * (header - 40 - 20)
    offset = 14 + len(info)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + data


def convert(source, target, *options):
    subprocess.run(["convert", source, *options, target], check=True, capture_output=True)


class Writers(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quelvo-bmp-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def frame(self, name, picture):
        """The window's last frame for the lesson with `picture` (a file) as its slot 3 picture."""
        lesson = os.path.join(self.folder, name)
        os.makedirs(lesson)
        with open(os.path.join(lesson, "lesson.tvk"), "wb") as f:
            f.write(LESSON)
        if picture:
            shutil.copy(picture, os.path.join(lesson, "Im3" + os.path.splitext(picture)[1]))
        out = os.path.join(lesson, "frames")
        result = subprocess.run([FRAMES, "--pauses", os.path.join(lesson, "lesson.tvk"), out], capture_output=True,
                                text=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        frames = sorted(f for f in os.listdir(out) if f.startswith("frame-"))
        return Image.open(os.path.join(out, frames[-1])).convert("RGB")

    def path(self, name):
        return os.path.join(self.folder, name)

    def test_each_writer_s_bmp_shows_as_its_png(self):
        opaque, holes = sample(), sample(transparent=True)
        opaque.convert("RGB").save(self.path("opaque.png"))
        holes.save(self.path("holes.png"))
        # The pictures Pillow converts on saving (grey, one bit, a palette) are compared with the same
        # conversion saved as PNG.
        for mode in ("L", "1", "P"):
            opaque.convert("RGB").convert(mode).save(self.path("pillow-%s.png" % mode))
        cases = {
            # (the PNG, ImageMagick's format prefix, the BMP, options)
            "ImageMagick default (version 5 header, pixels at 138)": ("opaque.png", "", "im.bmp", []),
            "ImageMagick BMP3 (40-byte header)": ("opaque.png", "BMP3:", "im3.bmp", []),
            "ImageMagick BMP2 (12-byte OS/2 header, image size 0)": ("opaque.png", "BMP2:", "im2.bmp", []),
            "ImageMagick palette (4 bits)": ("opaque.png", "BMP3:", "impal.bmp", ["-type", "Palette"]),
            "ImageMagick with alpha (32 bits, bit fields)": ("holes.png", "", "ima.bmp", []),
        }
        pairs = {}
        for what, (png, prefix, bmp, options) in cases.items():
            convert(self.path(png), prefix + self.path(bmp), *options)
            pairs[what] = (self.path(bmp), self.path(png))
        for mode, bits in (("RGB", 24), ("P", 8), ("L", 8), ("1", 1)):
            image = opaque.convert("RGB").convert(mode)
            image.save(self.path("pillow-%s.bmp" % mode))
            reference = "opaque.png" if mode == "RGB" else "pillow-%s.png" % mode
            pairs["Pillow %s (%d bits)" % (mode, bits)] = (self.path("pillow-%s.bmp" % mode), self.path(reference))
        holes.save(self.path("pillow-rgba.bmp"))
        pairs["Pillow RGBA (32 bits, alpha in the fourth byte)"] = (self.path("pillow-rgba.bmp"), self.path("holes.png"))
        gimp = {
            "GIMP-style 24 bits, version 5 header, image size 0": (opaque, 24, False, 124, "opaque.png"),
            "GIMP-style 16 bits, 5-6-5 bit fields": (opaque, 16, False, 124, "opaque.png"),
            "GIMP-style 32 bits with alpha, bit fields": (holes, 32, False, 124, "holes.png"),
            "GIMP-style 24 bits, version 4 header": (opaque, 24, False, 108, "opaque.png"),
            "top-down 24 bits, 40-byte header": (opaque, 24, True, 40, "opaque.png"),
        }
        for what, (image, bits, top_down, header, reference) in gimp.items():
            name = self.path("gimp-%d.bmp" % len(pairs))
            with open(name, "wb") as f:
                f.write(gimp_style(image, bits, top_down, header))
            pairs[what] = (name, self.path(reference))

        built_in = self.frame("built-in", None)
        for number, (what, (bmp, png)) in enumerate(pairs.items()):
            with self.subTest(what):
                from_png = self.frame("png-%d" % number, png)
                from_bmp = self.frame("bmp-%d" % number, bmp)
                # The lesson's picture is in the slot, not the built-in one.
                self.assertNotEqual(list(from_png.getdata()), list(built_in.getdata()))
                differing = sum(a != b for a, b in zip(from_bmp.getdata(), from_png.getdata()))
                self.assertEqual(differing, 0, "%s: %d pixels differ from the PNG's" % (bmp, differing))


if __name__ == "__main__":
    FRAMES = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
