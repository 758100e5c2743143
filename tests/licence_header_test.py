# SPDX-License-Identifier: GPL-3.0-or-later
"""Every tracked source file says its licence in its first lines, in SPDX form.

Usage: licence_header_test.py SOURCE_DIR
"""

import os
import subprocess
import sys
import unittest

SOURCE_DIR = None
LINE = "SPDX-License-Identifier: GPL-3.0-or-later"
# What counts as source: code by its ending, the build's files, and the programs that start with "#!".
ENDINGS = (".cpp", ".h", ".h.in", ".py", ".cmake", ".sh", ".js", ".mjs", ".css", ".html")
NAMES = ("CMakeLists.txt", "rules")


def is_source(path):
    if path.endswith(ENDINGS) or os.path.basename(path) in NAMES:
        return True
    try:
        with open(os.path.join(SOURCE_DIR, path), "rb") as f:
            return f.read(2) == b"#!"
    except OSError:
        return False


def tracked():
    result = subprocess.run(["git", "ls-files", "-z"], cwd=SOURCE_DIR, capture_output=True)
    if result.returncode != 0:
        return None
    return [p for p in result.stdout.decode().split("\0") if p and os.path.isfile(os.path.join(SOURCE_DIR, p))]


class LicenceHeaders(unittest.TestCase):
    def test_every_source_file_carries_the_spdx_line_at_its_top(self):
        files = tracked()
        if files is None:
            self.skipTest("not a git checkout")
        sources = [p for p in files if is_source(p)]
        # The tree's own programs and libraries are there: a filter that matched nothing would prove nothing.
        self.assertIn("CMakeLists.txt", sources)
        self.assertIn("authoring/formula/quelvo-formula", sources)
        self.assertGreater(len([p for p in sources if p.endswith(".cpp")]), 50)
        missing = []
        for path in sources:
            with open(os.path.join(SOURCE_DIR, path), encoding="utf-8", errors="replace") as f:
                head = [f.readline() for _ in range(3)]
            # After a "#!" line, or first; an HTML file may open with its doctype.
            if not any(LINE in line for line in head):
                missing.append(path)
        self.assertEqual(missing, [], "%d source files lack '%s' at the top" % (len(missing), LINE))


if __name__ == "__main__":
    SOURCE_DIR = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
