#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the example lesson of the authors' guide: the quadratic equation, with two formula pictures of its
own made by quelvo-formula.

Usage: build.py [--out DIR] [--formula PATH]
  --out DIR        where to write Dode/Dode.tvk, Dode/Im3.png and Dode/Im10.png (default: beside this file)
  --formula PATH   the quelvo-formula to run (default: the one in the source tree)
"""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.normpath(os.path.join(HERE, "..", "..", "..", "tools", "formula", "quelvo-formula"))

# The lesson's own pictures: (file, slot, step number, formula).
PICTURES = [
    ("Im3.png", 3, 1, "D = b^2 - 4ac"),
    ("Im10.png", 10, 2, "x_{1,2} = {-b \\pm \\sqrt{D}}/{2a}"),
]

# The drawing: y = x^2 - 2x - 3 with its roots -1 and 3, 30 pixels a unit, the origin at (160, 250).
X0, Y0, UNIT = 160, 250, 30
BLACK, BLUE, RED = "$000000", "$FF0000", "$0000FF"


def px(x, y):
    return int(round(X0 + x * UNIT)), int(round(Y0 - y * UNIT))


def parabola():
    out = []
    xs = [-2 + k * 0.25 for k in range(25)]
    for a, b in zip(xs, xs[1:]):
        (x1, y1), (x2, y2) = px(a, a * a - 2 * a - 3), px(b, b * b - 2 * b - 3)
        out += ["Line", x1, y1, x2, y2, 2, BLUE]
    return out


def lesson():
    lines = ["Clear",
             "Memo", 10, "КВАДРАТНОЕ УРАВНЕНИЕ",
             "MemoAdd", 10, "Уравнение ax^2 + bx + c = 0, где a не равно 0, решают через дискриминант.",
             "Line", 20, Y0, 382, Y0, 1, BLACK,
             "Line", X0, 440, X0, 80, 1, BLACK,
             "Text", 372, Y0 + 4, BLACK, "x",
             "Text", X0 + 6, 80, BLACK, "y"]
    lines += parabola()
    lines += ["Text", 190, 70, BLACK, "y = x^2 - 2x - 3",
              "Im3V", 8, 8,
              "MemoAdd", 10, "[1] Дискриминант: D = b^2 - 4ac.",
              "Pause",
              "Im10V", 240, 360,
              "MemoAdd", 10, "[2] Корни: при D > 0 их два, при D = 0 один, при D < 0 корней нет.",
              "Pause",
              "Rectangle", 127, Y0 - 3, 134, Y0 + 4, 1, RED, 1,
              "Rectangle", 247, Y0 - 3, 254, Y0 + 4, 1, RED, 1,
              "Text", 116, Y0 + 6, BLACK, "-1",
              "Text", 252, Y0 + 6, BLACK, "3",
              "MemoAdd", 10, "Пример: x^2 - 2x - 3 = 0. D = 4 + 12 = 16, корни x = (2 - 4) / 2 = -1 и "
                             "x = (2 + 4) / 2 = 3: там парабола пересекает ось x.",
              "Pause",
              "Im3N",
              "Im10N",
              "Memo", 10, "Конец урока. Кнопка \"В начало\" начинает его снова.",
              "Stop"]
    return "".join("%s\r\n" % line for line in lines).encode("cp1251")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--out", default=HERE)
    p.add_argument("--formula", default=TOOL)
    args = p.parse_args()
    folder = os.path.join(args.out, "Dode")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Dode.tvk"), "wb") as f:
        f.write(lesson())
    for name, slot, step, formula in PICTURES:
        r = subprocess.run([args.formula, "--slot", str(slot), "--step", str(step), "-o", os.path.join(folder, name),
                            formula])
        if r.returncode != 0:
            sys.exit("quelvo-formula failed for %s" % name)


if __name__ == "__main__":
    main()
