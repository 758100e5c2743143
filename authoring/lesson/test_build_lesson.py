#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The generator's refusals: each page fault it exists to keep out of the shipped lesson, once, beside
the nearest page that is fine. Run by ctest as lesson_generator_refusals."""

import os
import re
import sys
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import build_lesson as bl  # noqa: E402


def drawn_page(lesson):
    lesson.clear()
    lesson.memo("page")


def silent_lines(count):
    def page(lesson):
        drawn_page(lesson)
        for k in range(count):
            lesson.line(10, 10 + k, 100, 10 + k)
    return page


def long_run(count):
    """`count` steps from the start to a halt, the panel speaking every tenth, so no silence is too long."""
    def page(lesson):
        drawn_page(lesson)
        for k in range(count - 3):
            if k % 10 == 9:
                lesson.memo_add("line %d" % k)
            else:
                lesson.line(10, 10 + k, 100, 10 + k)
        lesson.pause()
    return page


def whole_lesson(first_page_hides, later_slot=3):
    """A first page, then a page that shows a picture and hides it again, to its end."""
    def lesson_of(lesson):
        lesson.clear()
        lesson.memo("title")
        for slot in first_page_hides:
            lesson.restart_hide(slot)
        lesson.pause()
        lesson.memo("page two")
        lesson.show(later_slot, 10, 10)
        lesson.pause()
        lesson.hide(later_slot)
        lesson.memo("the end")
        lesson.stop()
        lesson.finish()
    return lesson_of


# (what, page, the refusal's words or None for a page that must pass)
CASES = [
    ("hiding a picture that is not shown", lambda l: l.hide(3), "hidden already"),
    ("hiding a shown picture", lambda l: (l.show(3, 10, 10), l.hide(3)), None),
    ("a Clear on a blank surface", lambda l: (l.clear(), l.clear()), "blank already"),
    ("showing a picture where it stands", lambda l: (l.show(3, 10, 10), l.show(3, 10, 10)), "already shown"),
    ("moving a shown picture", lambda l: (l.show(3, 10, 10), l.show(3, 20, 10)), None),
    ("the panel's text again", lambda l: (l.memo("a"), l.memo("a")), "already shows"),
    ("a one-pixel line from a point to itself", lambda l: (drawn_page(l), l.line(5, 5, 5, 5)), "draws nothing"),
    ("an empty label", lambda l: (drawn_page(l), l.text(5, 5, "")), "draws nothing"),
    ("40 silent steps", silent_lines(bl.MOST_SILENT_STEPS), None),
    ("41 silent steps", silent_lines(bl.MOST_SILENT_STEPS + 1), "no new panel text or pause"),
    ("%d steps to a halt" % bl.MOST_RUN_STEPS, long_run(bl.MOST_RUN_STEPS), None),
    ("%d steps to a halt" % (bl.MOST_RUN_STEPS + 1), long_run(bl.MOST_RUN_STEPS + 1), "from the next button to a halt"),
    ("two pictures headed [1]", lambda l: (l.show(6, 10, 10), l.show(7, 10, 100)), "step number [1]"),
    ("[1] after its namesake is hidden", lambda l: (l.show(6, 10, 10), l.hide(6), l.show(7, 10, 10)), None),
    ("[1] beside [2]", lambda l: (l.show(3, 10, 10), l.show(4, 10, 100)), None),
    ("drawings, which carry no number", lambda l: (l.show(1, 10, 10), l.show(2, 200, 10)), None),
    # Slot 17 is slot 12's outline filled: over it, it leaves nothing of slot 12 to see.
    ("a picture shown over one it covers whole", lambda l: (l.show(12, 258, 14), l.show(17, 258, 14)),
     "covered whole by slot 17"),
    ("a picture shown under one that covers it whole", lambda l: (l.show(17, 258, 14), l.show(12, 258, 14)),
     "covered whole by slot 17"),
    ("the outline hidden before the filled figure comes",
     lambda l: (l.show(12, 258, 14), l.hide(12), l.show(17, 258, 14)), None),
    ("a picture over part of another", lambda l: (l.show(12, 258, 14), l.show(17, 258, 60)), None),
    ("a restart at page two, its picture not hidden on the first page", whole_lesson([]),
     "a restart at halt 2 leaves slot 3"),
    ("a restart at page two, its picture hidden on the first page", whole_lesson([3]), None),
    ("a restart hide of a picture the first page shows",
     lambda l: (l.memo("title"), l.show(3, 10, 10), l.restart_hide(3)), "hide it as any other"),
    ("a restart hide after the first page", lambda l: (l.memo("title"), l.pause(), l.restart_hide(3)),
     "on the first page"),
    ("a restart hide before the first text", lambda l: l.restart_hide(3), "after its first panel text"),
    ("a picture left shown at the end", lambda l: (l.memo("a"), l.show(3, 10, 10), l.stop(), l.finish()),
     "still shown at the end"),
    ("a line through a label",
     lambda l: (drawn_page(l), l.text(50, 50, "label"), l.line(40, 55, 120, 55)), "crosses the label"),
    ("a rectangle over a label",
     lambda l: (drawn_page(l), l.text(50, 50, "label"), l.rectangle(60, 40, 90, 70, 1, 0, 1)), "crosses the label"),
    ("a line passing a label", lambda l: (drawn_page(l), l.text(50, 50, "label"), l.line(40, 70, 120, 70)), None),
    ("a label on a line",
     lambda l: (drawn_page(l), l.line(40, 55, 120, 55), l.text(50, 50, "label")), "lies on earlier drawing"),
    ("a label on a hatch",
     lambda l: (drawn_page(l), l.rectangle(20, 20, 200, 200, 3, 0, 1), l.text(50, 50, "P")), "lies on earlier"),
    ("a label on a plate in a hatch",
     lambda l: (drawn_page(l), l.rectangle(20, 20, 200, 200, 3, 0, 1), l.plate(50, 50, "P")), None),
    ("a label touching a label",
     lambda l: (drawn_page(l), l.text(50, 50, "ab"), l.text(50 + bl.text_width("ab"), 50, "cd")), "touches"),
    ("a label that leaves the surface", lambda l: (drawn_page(l), l.text(380, 5, "wide")), "leaves the surface"),
]


class Refusals(unittest.TestCase):
    def test_each_fault_is_refused_and_its_neighbour_passes(self):
        for what, page, refusal in CASES:
            with self.subTest(what):
                lesson = bl.Lesson()
                if refusal is None:
                    page(lesson)
                else:
                    with self.assertRaisesRegex(ValueError, re.escape(refusal)):
                        page(lesson)

    def test_centred_labels_share_their_middle(self):
        lesson = bl.Lesson()
        drawn_page(lesson)
        for y, text in ((100, "УРОК ОКОНЧЕН"), (120, "Спасибо за внимание!")):
            lesson.centred_text(196, y, text)
        middles = [box[0] + bl.text_width(text) / 2 for box, text in lesson.labels]
        self.assertLessEqual(max(middles) - min(middles), 1)

    def test_the_shipped_lesson_keeps_its_bounds(self):
        lesson = bl.build()
        self.assertLessEqual(lesson.longest_silence, bl.MOST_SILENT_STEPS)
        self.assertLessEqual(lesson.longest_run, bl.MOST_RUN_STEPS)
        self.assertEqual(lesson.shown, {})  # every picture hidden at the end
        # Every picture a page shows is hidden on the first page, for a restart.
        self.assertEqual(lesson.restart_hides, len(lesson.ever_shown))

    def test_the_sources_minus_and_dash_become_the_en_dash(self):
        self.assertEqual(bl.panel_text("y = 2 − x — прямая, (−6; 8)..."),
                         "y\u00a0=\u00a02\u00a0–\u00a0x\u00a0– прямая, (–6;\u00a08)…")
        bl.typeset("−—").encode("cp1251")  # no character the code page lacks


if __name__ == "__main__":
    unittest.main()
