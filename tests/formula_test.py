#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Tests of quelvo-formula, run as a program the way authors run it.

Usage: formula_test.py QUELVO_FORMULA SOURCE_DIR [QUELVO_CHECK] [-- UNITTEST_ARGUMENTS]
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

TOOL = None
SOURCE = None
CHECK = None
# The tools and the tree, then after "--" unittest's own arguments (ctest names one case to run).
ARGS = sys.argv[:sys.argv.index("--")] if "--" in sys.argv else sys.argv
UNITTEST_ARGS = sys.argv[len(ARGS) + 1:]


def run(*args, stdin=None):
    return subprocess.run([TOOL, *args], input=stdin, capture_output=True, text=True, timeout=120)


def grey_of(path):
    """The picture as a 2-D array, failing unless every pixel is exactly black or white."""
    with Image.open(path) as im:
        a = np.asarray(im.convert("RGB"))
    flat = a.reshape(-1, 3)
    colours = {tuple(c) for c in np.unique(flat, axis=0)}
    assert colours <= {(0, 0, 0), (255, 255, 255)}, "colours other than black and white: %s" % colours
    return a[:, :, 0]


def ink_box(g):
    ys, xs = np.nonzero(g == 0)
    return xs.min(), ys.min(), xs.max(), ys.max()


class Fixture(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def make(self, formula, *options, name="f.png"):
        out = self.path(name)
        r = run("-o", out, *options, formula)
        self.assertEqual(r.returncode, 0, r.stderr)
        return grey_of(out)


class Faults(Fixture):
    def test_bad_notation_names_its_column_and_writes_nothing(self):
        cases = [
            ("x^{2", 3, "'{' without a matching '}'"),
            ("a + b}", 6, "'}' without a matching '{'"),
            ("/2", 1, "'/' needs a numerator"),
            ("x = /2", 5, "'/' needs a numerator"),
            ("{x}/", 5, "expected a denominator"),
            ("x/ 2", 3, "expected a denominator"),
            ("x^", 3, "expected a superscript"),
            ("x^^2", 3, "expected a superscript after '^', found '^'"),
            ("x_1_2", 4, "a second subscript"),
            ("= ^2", 3, "has nothing before it"),
            ("a + ^2", 5, "has nothing before it"),
            ("x = {}", 5, "nothing inside"),
            ("\\foo + 1", 1, "unknown name '\\foo'"),
            ("a \\q", 3, "unknown name '\\q'"),
            ("a \\3", 3, "is no escape"),
            ("a\\", 2, "at the end of the formula"),
            ("\\sys{a;;b}", 8, "an empty line"),
            ("\\sys a", 5, "expected '{' after \\sys"),
            ("\\sys{a; b", 5, "'{' without a matching '}'"),
            ("\\frac{a}b", 9, "expected '{'"),
            ("\\sqrt 2", 6, "expected '{' after \\sqrt"),
            ("\\up{x^2}", 4, "plain characters only"),
            ("", 1, "the formula is empty"),
            ("   ", 1, "the formula is empty"),
            ("a \u2603 b", 3, "no glyph for '\u2603'"),
            ("a\tb", 2, "control character"),
            # parts inside parts: the thirteenth too many, and far too many (no crash)
            ("1" + "/2" * 13, 2, "more than 12 parts inside each other"),
            ("{" * 13 + "x" + "}" * 13, 13, "more than 12 parts inside each other"),
            ("{" * 3000 + "x" + "}" * 3000, 13, "more than 12 parts inside each other"),
            ("\\sqrt{" * 300 + "x" + "}" * 300, 78, "more than 12 parts inside each other"),
        ]
        for formula, column, message in cases:
            with self.subTest(formula=formula):
                out = self.path("bad.png")
                r = run("--slot", "3", "-o", out, formula)
                self.assertEqual(r.returncode, 2, r.stderr)
                first = r.stderr.splitlines()[0]
                self.assertIn("error: column %d: " % column, first)
                self.assertIn(message, first)
                # the caret under the faulty column
                lines = r.stderr.splitlines()
                self.assertEqual(lines[-1], "  " + " " * (column - 1) + "^")
                self.assertFalse(os.path.exists(out))

    def test_bad_options(self):
        cases = [
            (["--slot", "23"], "the slots are 1 to 22"),
            (["--slot", "0"], "the slots are 1 to 22"),
            (["--step", "0"], "a step number is 1 to 99"),
            (["--step", "100"], "a step number is 1 to 99"),
            (["--size", "5"], "the text size is 12 to 64"),
            (["--slot", "x"], "option '--slot' takes a whole number, not 'x'"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                out = self.path("o.png")
                r = run("-o", out, *options, "x")
                self.assertEqual(r.returncode, 2)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(out))
        r = run("-o", self.path("o.jpg"), "x")
        self.assertEqual(r.returncode, 2)
        self.assertIn("must end in .png or .bmp", r.stderr)
        r = run("x")
        self.assertEqual(r.returncode, 2)
        self.assertIn("missing option '--output'", r.stderr)

    def test_a_formula_too_long_for_its_slot(self):
        out = self.path("long.png")
        r = run("--slot", "5", "--step", "1", "-o", out, "a + b + c + d + e + f + g + h + i + j + k")
        self.assertEqual(r.returncode, 2)
        self.assertIn("does not fit slot 5 (89 x 57)", r.stderr)
        self.assertFalse(os.path.exists(out))

    def test_a_picture_larger_than_the_player_reads(self):
        out = self.path("wide.png")
        r = run("-o", out, "x" * 700)
        self.assertEqual(r.returncode, 2)
        self.assertIn("the player reads none larger than 4096 a side", r.stderr)
        self.assertFalse(os.path.exists(out))
        # twelve parts inside each other are still set
        self.make("1" + "/2" * 12)

    def test_an_unwritable_file(self):
        r = run("-o", os.path.join(self.dir, "no", "such", "folder.png"), "x")
        self.assertEqual(r.returncode, 1)
        self.assertIn("folder.png", r.stderr)

    def test_help(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        for word in ("--slot", "--step", "\\sys", "\\frac", "∫", "Exit status"):
            self.assertIn(word, r.stdout)


# Slot sizes as the stage gives them (width, height); the picture must take them exactly.
SLOTS = {3: (153, 57), 4: (169, 65), 10: (145, 105), 13: (273, 65), 18: (129, 41), 21: (297, 65)}


class Pictures(Fixture):
    def test_each_slot_gets_its_size_black_on_white_with_a_white_corner(self):
        for slot, (w, h) in SLOTS.items():
            with self.subTest(slot=slot):
                g = self.make("S = πr^2", "--slot", str(slot), "--step", "1")
                self.assertEqual(g.shape, (h, w))
                self.assertEqual(g[h - 1, 0], 255, "the see-through corner")
                x0, y0, x1, y1 = ink_box(g)
                self.assertTrue(x0 >= 3 and y0 >= 3 and x1 <= w - 4 and y1 <= h - 4, (x0, y0, x1, y1))

    def test_the_step_number_is_the_built_in_one_at_the_same_place(self):
        # the built-in pictures of slots 3 ([1] at 5,5), 4 ([2] at 8,7) and 5 ([3] at 7,6)
        for step, asset, (x, y) in ((1, "slot03.bmp", (5, 5)), (2, "slot04.bmp", (8, 7)), (3, "slot05.bmp", (7, 6))):
            with self.subTest(step=step):
                built_in = grey_of(os.path.join(SOURCE, "assets", asset))[y:y + 13, x:x + 14]
                g = self.make("V = 1", "--slot", "3", "--step", str(step))
                np.testing.assert_array_equal(g[5:18, 5:19], built_in)
                # nothing else in the step number's ring
                ring = g[4:19, 4:20].copy()
                ring[1:14, 1:15] = 255
                self.assertTrue((ring == 255).all())

    def test_two_digit_step_numbers_and_the_formula_beside_them(self):
        g = self.make("x", "--slot", "3", "--step", "12")
        # [12]: the brackets' stems at columns 5-6 and 24-25
        self.assertTrue((g[5:18, 5:7] == 0).all() and (g[5:18, 24:26] == 0).all())
        x0, _, _, _ = ink_box(np.where(np.arange(g.shape[1]) > 26, g, 255))
        self.assertGreater(x0, 26)
        self.assertTrue((g[:, 26:30] == 255).all(), "a gap between the step number and the formula")

    def test_a_long_formula_is_set_smaller_to_fit_its_slot(self):
        formula = "V = ∫_{-1}^{1} dy ∫_{-1}^{1} (4 - x^2 - y^2)dx = 13 1/3"
        sizes = {}
        for slot in (21, 9):
            r = run("--slot", str(slot), "--step", "2", "-o", self.path("s%d.png" % slot), formula)
            self.assertEqual(r.returncode, 0, r.stderr)
            sizes[slot] = int(r.stdout.split("text size ")[1])
        self.assertLess(sizes[9], sizes[21])
        self.assertLessEqual(sizes[21], 16)
        self.assertGreaterEqual(sizes[9], 12)

    def test_png_and_bmp_hold_the_same_pixels(self):
        formula = "\\sys{x + y = 5; x - y = 1}"
        png = self.make(formula, "--slot", "10", "--step", "1", name="a.png")
        bmp = self.make(formula, "--slot", "10", "--step", "1", name="a.bmp")
        np.testing.assert_array_equal(png, bmp)
        with open(self.path("a.bmp"), "rb") as f:
            data = f.read()
        self.assertEqual(data[:2], b"BM")
        offset, = struct.unpack_from("<I", data, 10)
        bits, compression = struct.unpack_from("<HI", data, 28)
        self.assertEqual((offset, bits, compression), (54, 24, 0))
        with Image.open(self.path("a.png")) as im:
            self.assertEqual(im.mode, "RGB")

    def test_names_ascii_pairs_and_unicode_give_the_same_picture(self):
        pairs = [
            ("\\alpha + \\beta", "α + β"),
            ("a <= b >= c != d", "a ≤ b ≥ c ≠ d"),
            ("a - b * c", "a − b · c"),
            ("\\iint_{D} f", "∫∫_{D} f"),
            ("∬_{D} f", "∫∫_{D} f"),
            ("\\sum_{i=1}^{n} i", "∑_{i=1}^{n} i"),
            ("\\lim_{x -> 0}", "\\lim_{x → 0}"),
            ("\\frac{1}{3}", "1/3"),
            ("x^{10}", "x^10"),
            ("{12}/{35}", "12/35"),
        ]
        for a, b in pairs:
            with self.subTest(a=a):
                np.testing.assert_array_equal(self.make(a, name="a.png"), self.make(b, name="b.png"))

    def test_scripts_fractions_limits_and_systems_build_up(self):
        def box(formula):
            x0, y0, x1, y1 = ink_box(self.make(formula, "--size", "16"))
            return x1 - x0 + 1, y1 - y0 + 1

        def rows(formula):
            g = self.make(formula, "--size", "16")
            return g

        w_x, h_x = box("x")
        self.assertGreater(box("x^2")[1], h_x)
        self.assertGreater(box("x_i")[1], h_x)
        self.assertGreater(box("x_i^2")[1], box("x^2")[1])
        # a fraction stands taller than its parts side by side, and has a bar
        self.assertGreater(box("1/3")[1], box("13")[1] + 5)
        g = rows("1/3")
        x0, y0, x1, y1 = ink_box(g)
        self.assertTrue(any((g[y, x0:x1 + 1] == 0).all() for y in range(y0, y1 + 1)), "no fraction bar")
        g = rows("1\\/3")
        x0, y0, x1, y1 = ink_box(g)
        self.assertFalse(any((g[y, x0:x1 + 1] == 0).all() for y in range(y0, y1 + 1)))
        # a root: its bar over the whole body, a row of ink from the sign's top to the body's right end
        g = rows("\\sqrt{x+1}")
        x0, y0, x1, y1 = ink_box(g)
        self.assertGreater(y1 - y0 + 1, box("x+1")[1] + 2)
        self.assertGreater(x1 - x0 + 1, box("x+1")[0] + 6)
        self.assertGreater((g[y0, x0:x1 + 1] == 0).sum(), box("x+1")[0])
        # limits go above and below the sign, not beside it
        self.assertGreater(box("∑_{i=1}^{n}")[1], box("∑")[1] + 15)
        self.assertLess(box("∑_{i=1}^{n}")[0], box("∑")[0] + 20)
        self.assertGreater(box("∫_a^b")[1], box("∫")[1] + 15)
        # a system: a brace as tall as the two lines
        one = box("x = 1")
        sys_w, sys_h = box("\\sys{x = 1; y = 2}")
        self.assertGreater(sys_h, 2 * one[1])
        self.assertGreater(sys_w, one[0] + 5)
        self.assertGreater(box("\\sq{\\sys{x = 1; y = 2}; \\sys{x = 3; y = 4}}")[1], 2 * sys_h)

    def test_the_space_after_a_big_sign_keeps_its_width(self):
        # That space moves hundreds of pixels when it changes and no other check sees it: golden pictures
        # pin it. A picture that differs is kept in the test's working folder to be looked at.
        for sign, formula in (("int", "∫_a^b f(x) dx"), ("sum", "∑_{i=1}^{n} i^2"), ("lim", "\\lim_{x → 0} x")):
            with self.subTest(sign=sign):
                name = "formula-gap-after-%s.png" % sign
                golden = grey_of(os.path.join(SOURCE, "tests", "golden", name))
                g = self.make(formula, "--size", "16", name=name)
                same = g.shape == golden.shape and (g == golden).all()
                if not same:
                    Image.fromarray(g).save(os.path.join(os.getcwd(), "actual-" + name))
                self.assertEqual(g.shape, golden.shape)
                self.assertEqual(int((g != golden).sum()), 0, "pixels that differ from tests/golden/" + name)

    def test_letters_italic_and_words_upright(self):
        italic = self.make("sin x", name="i.png")
        upright = self.make("\\sin x", name="u.png")
        self.assertFalse(np.array_equal(italic, upright))
        np.testing.assert_array_equal(self.make("\\up{sin} x", name="w.png"), upright)

    def test_cyrillic_and_greek_letters(self):
        g = self.make("V = 240 куб.ед + Ωλ", "--slot", "13", "--step", "2")
        self.assertEqual(g.shape, (65, 273))

    def test_the_formula_from_standard_input(self):
        out = self.path("in.png")
        r = run("-o", out, "-", stdin="x^2 + y^2 = r^2\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        np.testing.assert_array_equal(grey_of(out), self.make("x^2 + y^2 = r^2"))


@unittest.skipUnless(len(ARGS) > 3, "no quelvo-check given")
class Checker(Fixture):
    """The pictures the tool makes are what the checker wants beside a lesson: nothing to report."""

    def check(self):
        return subprocess.run([CHECK, os.path.join(self.dir, "lesson.tvk")], capture_output=True, text=True,
                              timeout=120)

    def test_the_checker_accepts_the_tools_picture_for_every_slot(self):
        with open(self.path("lesson.tvk"), "wb") as f:
            f.write(b"Stop\r\n")
        for slot in range(1, 23):
            step = [] if slot % 3 == 0 else ["--step", str(slot % 4 + 1)]
            name = "Im%d.%s" % (slot, "bmp" if slot % 2 else "png")
            r = run("--slot", str(slot), *step, "-o", self.path(name), "x^2 = y")
            self.assertEqual(r.returncode, 0, r.stderr)
        r = self.check()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("Im", r.stderr)

    def test_the_checker_reports_a_picture_made_for_a_larger_slot(self):
        with open(self.path("lesson.tvk"), "wb") as f:
            f.write(b"Stop\r\n")
        r = run("--slot", "21", "--step", "1", "-o", self.path("Im5.png"), "V = 1/3 ∑_{i=1}^{n} i")
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.check()
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("Im5.png: warning: 297 x 65 pixels, larger than slot 5 (89 x 57)", r.stderr)


@unittest.skipUnless(len(ARGS) > 3, "no quelvo-check given")
class Example(Fixture):
    """The authors' guide's example lesson: what its build script writes, and clean under the checker."""

    FOLDER = "docs/examples/quadratic"

    def test_the_committed_lesson_and_pictures_are_what_its_build_script_writes(self):
        r = subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, self.FOLDER, "build.py"), "--out", self.dir,
                            "--formula", TOOL], capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        for name in ("Dode.tvk", "Im3.png", "Im10.png"):
            with self.subTest(name=name):
                with open(os.path.join(SOURCE, self.FOLDER, "Dode", name), "rb") as f:
                    committed = f.read()
                with open(os.path.join(self.dir, "Dode", name), "rb") as f:
                    self.assertEqual(f.read(), committed, "rerun build.py and commit what it writes")

    def test_the_checker_finds_nothing_to_report(self):
        r = subprocess.run([CHECK, os.path.join(SOURCE, self.FOLDER, "Dode", "Dode.tvk")], capture_output=True,
                           text=True, timeout=120)
        self.assertEqual((r.returncode, r.stderr), (0, ""))


if __name__ == "__main__":
    TOOL, SOURCE = ARGS[1], ARGS[2]
    CHECK = ARGS[3] if len(ARGS) > 3 else None
    unittest.main(argv=sys.argv[:1] + UNITTEST_ARGS, verbosity=2)
