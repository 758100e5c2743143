# SPDX-License-Identifier: GPL-3.0-or-later
"""The authors' tools answer their command lines alike: --help, --version, "--", a wrong option or operand.

Usage: tool_command_line_test.py SOURCE_DIR QUELVO_CHECK QUELVO_FRAMES QUELVO_HANDOUT QUELVO_GALLERY QUELVO_WEB
       QUELVO_VIDEO QUELVO_FORMULA
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

TOOLS = {}
SOURCE_DIR = None


def run(tool, *arguments, cwd=None, stdout=subprocess.PIPE):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["QT_QPA_PLATFORM"] = "offscreen"
    return subprocess.run([TOOLS[tool], *arguments], cwd=cwd, stdout=stdout, stderr=subprocess.PIPE,
                          env=env, text=True, timeout=120)


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        return re.search(r"project\(quelvo VERSION ([0-9.]+)", f.read()).group(1)


class Answers(unittest.TestCase):
    def test_help_goes_to_standard_output_with_status_0(self):
        for tool in TOOLS:
            with self.subTest(tool=tool):
                long, short = run(tool, "--help"), run(tool, "-h")
                self.assertEqual((long.returncode, long.stderr), (0, ""))
                self.assertTrue(long.stdout.startswith("Usage: %s " % tool), long.stdout[:80])
                for option in ("-h, --help", "--version", "Exit status:"):
                    self.assertIn(option, long.stdout)
                self.assertEqual(short.stdout, long.stdout)
                # --help wins over what follows it, a wrong option too.
                self.assertEqual(run(tool, "--help", "--no-such-option").stdout, long.stdout)

    def test_version_names_the_tool_the_project_s_version_and_the_licence(self):
        for tool in TOOLS:
            with self.subTest(tool=tool):
                r = run(tool, "--version")
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                lines = r.stdout.splitlines()
                self.assertEqual(lines[0], "%s (Quelvo) %s" % (tool, project_version()))
                self.assertIn("License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.",
                              lines)

    def test_an_answer_that_cannot_be_written_is_a_failure(self):
        for tool in TOOLS:
            for request in ("--help", "--version"):
                with self.subTest(tool=tool, request=request), open("/dev/full", "w") as full:
                    r = run(tool, request, stdout=full)
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(r.stderr, "%s: write error: No space left on device\n" % tool)


class WrongCommandLines(unittest.TestCase):
    # (arguments, the message after "TOOL: "): each tool's own operands are added where a case needs them.
    CASES = [
        (["-x"], "unrecognized option '-x'"),
        (["--version-x"], "unrecognized option '--version-x'"),
        (["--hel"], "unrecognized option '--hel'"),  # no abbreviations
        (["--help=yes"], "option '--help' doesn't allow an argument"),
        (["--version=1"], "option '--version' doesn't allow an argument"),
        (["-display", ":0"], "unrecognized option '-display'"),  # nothing goes to the toolkit
        (["-x\nline"], "unrecognized option '-x?line'"),  # one line, whatever the argument holds
        ([], "missing operand"),
    ]

    def test_each_is_one_line_on_standard_error_and_status_2(self):
        for tool in TOOLS:
            for arguments, message in self.CASES:
                with self.subTest(tool=tool, arguments=arguments):
                    r = run(tool, *arguments)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertEqual(r.stdout, "")
                    self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                    self.assertTrue(r.stderr.startswith("%s: %s" % (tool, message)), r.stderr)
                    self.assertTrue(r.stderr.endswith("; try '%s --help' for more information\n" % tool), r.stderr)

    def test_an_extra_or_a_missing_operand_is_named(self):
        cases = [
            ("quelvo-frames", ["a.tvk", "out", "extra"], "extra operand 'extra'"),
            ("quelvo-frames", ["a.tvk"], "missing operand after 'a.tvk' (SCRIPT OUTDIR)"),
            ("quelvo-handout", ["a.tvk", "a.pdf", "b.pdf"], "extra operand 'b.pdf'"),
            ("quelvo-gallery", ["a.png", "b.png"], "extra operand 'b.png'"),
            ("quelvo-web", ["a.tvk"], "missing operand after 'a.tvk' (SCRIPT OUT.html)"),
            ("quelvo-video", ["--interval"], "option '--interval' requires an argument"),
            ("quelvo-video", ["--lossless=1", "a.tvk", "a.webm"], "option '--lossless' doesn't allow an argument"),
            ("quelvo-formula", ["-o", "a.png", "x", "y"], "extra operand 'y'"),
            ("quelvo-formula", ["x"], "missing option '--output' (-o FILE)"),
            ("quelvo-formula", ["-o"], "option '-o' requires an argument"),
            ("quelvo-formula", ["x", "--slot"], "option '--slot' requires an argument"),
            ("quelvo-formula", ["-o", "a.png", "--slot=x", "y"], "option '--slot' takes a whole number, not 'x'"),
            ("quelvo-frames", ["--pauses=1", "a.tvk", "out"], "option '--pauses' doesn't allow an argument"),
        ]
        for tool, arguments, message in cases:
            with self.subTest(tool=tool, arguments=arguments):
                r = run(tool, *arguments)
                self.assertEqual((r.returncode, r.stdout), (2, ""), r.stderr)
                self.assertEqual(r.stderr, "%s: %s; try '%s --help' for more information\n" % (tool, message, tool))


class EndOfOptions(unittest.TestCase):
    """After "--" a name that starts with a dash is a file, and each tool does its work on it."""

    def test_names_with_a_dash_after_the_double_dash(self):
        cases = [
            ("quelvo-check", ["--", "-lesson.tvk"], None),
            ("quelvo-frames", ["--pauses", "--", "-lesson.tvk", "-frames"], "-frames/contact-sheet-1.png"),
            ("quelvo-handout", ["--", "-lesson.tvk", "-handout.pdf"], "-handout.pdf"),
            ("quelvo-gallery", ["--", "-gallery.png"], "-gallery.png"),
            ("quelvo-web", ["--", "-lesson.tvk", "-lesson.html"], "-lesson.html"),
            ("quelvo-video", ["--interval", "250", "--", "-lesson.tvk", "-lesson.webm"], "-lesson.webm"),
            ("quelvo-formula", ["-o", "-formula.png", "--", "-x"], "-formula.png"),
        ]
        for tool, arguments, made in cases:
            with self.subTest(tool=tool), tempfile.TemporaryDirectory() as folder:
                with open(os.path.join(folder, "-lesson.tvk"), "wb") as f:
                    f.write(b"Memo\r\n10\r\nA halt\r\nStop\r\n")
                r = run(tool, *arguments, cwd=folder)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertNotIn("Usage:", r.stdout)
                if made:
                    self.assertTrue(os.path.isfile(os.path.join(folder, made)), os.listdir(folder))
                else:
                    self.assertIn("-lesson.tvk", r.stdout)


if __name__ == "__main__":
    SOURCE_DIR = sys.argv[1]
    for path in sys.argv[2:9]:
        TOOLS[os.path.basename(path)] = path
    unittest.main(argv=[sys.argv[0]] + sys.argv[9:], verbosity=2)
