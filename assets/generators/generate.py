#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Regenerates every picture asset in assets/: the drawings, the splash chart and the formulas.

The build never runs this: the generated files are committed and embedded as they are. Rerunning it
reproduces them byte for byte on the same Debian packages.

Debian packages needed: python3, python3-numpy, python3-pil, python3-matplotlib (the formulas' fonts come
with its data), fonts-liberation2 (the splash chart's typewriter face and the formulas' letters).

Usage: generate.py [--out DIR]
"""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# The formula pictures come from the formula tool's engine, which lives with the authoring tools.
FORMULA_ENGINE = os.path.normpath(os.path.join(HERE, "..", "..", "authoring", "formula", "formulas.py"))
# formulas.py may be absent in a partial checkout; the others are always there.
GENERATORS = [(os.path.join(HERE, "drawings.py"), True), (os.path.join(HERE, "splash.py"), True),
              (FORMULA_ENGINE, False)]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=os.path.normpath(os.path.join(HERE, "..", "..", "assets")),
                        help="the directory to write into (default: the repository's assets/)")
    args = parser.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    for path, required in GENERATORS:
        script = os.path.basename(path)
        if not os.path.exists(path):
            if required:
                sys.exit("missing generator " + path)
            print("skipped %s: not present" % script)
            continue
        out = args.out if script != "splash.py" else os.path.join(args.out, "splash.jpg")
        if subprocess.run([sys.executable, path, "--out", out]).returncode != 0:
            sys.exit(script + " failed")
        print("ran " + script)


if __name__ == "__main__":
    main()
