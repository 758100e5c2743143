#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""quelvo-formula on random formulas: each ends in a picture or in the tool's own error with a column and
status 2, never in a traceback, and within a bounded time and memory.

Usage: formula_fuzz_test.py QUELVO_FORMULA [COUNT]"""

import importlib.machinery
import importlib.util
import io
import os
import random
import resource
import sys
import tempfile
import time
import unittest
from contextlib import redirect_stderr, redirect_stdout

TOOL = sys.argv[1] if len(sys.argv) > 1 else "quelvo-formula"
COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 3000

# Pieces of the notation, and characters no formula should hold, drawn from at random.
TOKENS = ["x", "y", "2", "10", " ", "\\ ", "+", "-", "=", "<=", "->", "*", "/", "^", "_", "{", "}", ";",
          "(", ")", "[", "]", "\\frac", "\\sqrt", "\\sys", "\\sq", "\\lines", "\\up", "\\sin", "\\lim",
          "\\int", "\\iint", "\\sum", "\\alpha", "\\infty", "\\{", "\\}", "\\\\", "\\", "∫", "∑", "π", "α",
          "куб", "\u200b", "\u0301", "\ufeff", "\t", "\x00", "\U0001F600", "a/b", "x^2", "x_{i+1}",
          "\\sys{y = x; y = 2}", "{", "}}", "{{"]


def load_tool(path):
    loader = importlib.machinery.SourceFileLoader("quelvo_formula", os.path.realpath(path))
    found = importlib.util.spec_from_loader("quelvo_formula", loader)
    module = importlib.util.module_from_spec(found)
    loader.exec_module(module)
    return module


def run(tool, argv):
    """The tool's exit status and what it wrote to standard error, run in this process."""
    err = io.StringIO()
    with redirect_stdout(io.StringIO()), redirect_stderr(err):
        try:
            status = tool.main(argv)
        except SystemExit as e:
            status = e.code
    return status, err.getvalue()


class RandomFormulas(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tool = load_tool(TOOL)
        cls.out = tempfile.mkdtemp()

    def check(self, formula, options):
        argv = options + ["-o", os.path.join(self.out, "Im3.png"), "--", formula]
        started = time.monotonic()
        try:
            status, err = run(self.tool, argv)
        except Exception as e:  # a traceback is the fault looked for
            self.fail("%r %r: %s: %s" % (options, formula, type(e).__name__, e))
        seconds = time.monotonic() - started
        self.assertIn(status, (0, 2), "%r %r: status %r\n%s" % (options, formula, status, err))
        if status == 2:
            self.assertRegex(err, r"^quelvo-formula: error: (column \d+: )?", "%r: %s" % (formula, err))
        self.assertLess(seconds, 10, "%r %r took %.1f s" % (options, formula, seconds))

    def test_the_faults_found_by_hand(self):
        for formula in ["\\sys{x = 1}", "\\sq{x}", "\\ ", "\u200b", "\u200b\u200b x", "", " " * 5]:
            status, err = run(self.tool, ["-o", os.path.join(self.out, "a.png"), "--", formula])
            self.assertEqual(status, 2, "%r: %s" % (formula, err))
            self.assertIn("column ", err, formula)

    def test_a_very_long_formula_is_refused_at_once(self):
        started = time.monotonic()
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        status, err = run(self.tool, ["--slot", "3", "-o", os.path.join(self.out, "a.png"), "--", "x+" * 10000])
        self.assertEqual(status, 2, err)
        self.assertIn("column 1001: a formula has at most 1000 characters", err)
        self.assertLess(time.monotonic() - started, 2)
        self.assertLess(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before, 100 * 1024)

    def test_random_formulas(self):
        rng = random.Random(20261225)
        for n in range(COUNT):
            formula = "".join(rng.choice(TOKENS) for _ in range(rng.randint(1, 12)))
            if n % 10 == 0:  # now and then a long one, up to the limit and past it
                formula = (formula * rng.randint(20, 120))[:rng.randint(200, 1100)]
            options = rng.choice([[], ["--slot", str(rng.randint(1, 22))],
                                  ["--slot", str(rng.randint(1, 22)), "--step", str(rng.randint(1, 99))]])
            self.check(formula, options)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
