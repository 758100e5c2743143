# SPDX-License-Identifier: GPL-3.0-or-later
"""Times and peak memory of the authoring tools and the player on whole lessons, as rows of the benchmark
table: each figure against its budget or against the same run on a smaller input, measured here and now.

Usage: tools.py BUILD_DIR SOURCE_DIR. Peak memory is GNU time's (the kernel's count for the program from its
own start: a child forked from this script would start with the script's pages counted); times are wall
clock, the median of three runs (and for the frames and the handout their user+system CPU time, the median of
the same runs); peaks are the median of three runs too.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

# The slots' sizes come from the stage's table, read by the authoring tools' module for it.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "authoring", "formula"))
from slot_table import SLOT_SIZES  # noqa: E402


def run(argv, seconds=None):
    """Wall time, peak RSS (KiB) and user+system CPU seconds of one run; with `seconds`, the program is ended
    by SIGTERM then."""
    with tempfile.NamedTemporaryFile("r") as report:
        wrapped = ["/usr/bin/time", "-f", "%U %S %M", "-o", report.name]
        if seconds is not None:
            wrapped += ["timeout", "-s", "TERM", str(seconds)]
        start = time.monotonic()
        status = subprocess.run(wrapped + argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        elapsed = time.monotonic() - start
        if seconds is None and status != 0:
            raise SystemExit(f"{argv[0]} failed: status {status}")
        user, system, peak = report.read().split()[-3:]
        return elapsed, int(peak), float(user) + float(system)


def medians(*arguments):
    """Each of run()'s figures, the median of three runs."""
    runs = [run(*arguments) for _ in range(3)]
    return tuple(statistics.median(figures) for figures in zip(*runs))


def lesson_folder(root, name, script, repeat=1):
    folder = os.path.join(root, name)
    os.makedirs(folder)
    with open(script, "rb") as file:
        text = file.read()
    with open(os.path.join(folder, "Dode.tvk"), "wb") as file:
        file.write(text * repeat)
    return folder


def row(title, ours, baseline, ratio):
    print(f"| {title} | {ours} | {baseline} | {ratio:.2f} |")


def main(build, source):
    shipped = os.path.join(source, "Dode", "Dode.tvk")
    frames = os.path.join(build, "quelvo-frames")
    handout = os.path.join(build, "quelvo-handout")
    player = os.path.join(build, "quelvo")
    with tempfile.TemporaryDirectory() as root:
        seconds, _, cpu = medians([frames, shipped, os.path.join(root, "frames")])
        row("quelvo-frames: the shipped lesson, every changed step (vs the 1.5 s budget)", f"{seconds:.2f} s",
            "1.5 s (budget)", seconds / 1.5)
        # All its threads' time: what the run costs on a loaded machine, where it waits for CPUs.
        row("quelvo-frames: the shipped lesson, user+system CPU (vs the 1.5 s budget)", f"{cpu:.2f} s",
            "1.5 s (budget)", cpu / 1.5)

        peaks = {}
        for repeat in (1, 10, 100):
            folder = lesson_folder(root, f"x{repeat}", shipped, repeat)
            peaks[repeat] = medians([frames, "--pauses", os.path.join(folder, "Dode.tvk"),
                                     os.path.join(folder, "out")])[1]
        row("quelvo-frames --pauses: peak RSS, the lesson 10 times over (vs once)",
            f"{peaks[10] / 1024:.1f} MiB", f"{peaks[1] / 1024:.1f} MiB", peaks[10] / peaks[1])
        row("quelvo-frames --pauses: peak RSS, the lesson 100 times over (vs once)",
            f"{peaks[100] / 1024:.1f} MiB", f"{peaks[1] / 1024:.1f} MiB", peaks[100] / peaks[1])

        runs = [run([handout, shipped, os.path.join(root, "handout.pdf")]) for _ in range(3)]
        seconds = statistics.median(elapsed for elapsed, _, _ in runs)
        row("quelvo-handout: the shipped lesson (vs the 0.5 s budget)", f"{seconds:.2f} s", "0.5 s (budget)",
            seconds / 0.5)
        cpu = statistics.median(cpu for _, _, cpu in runs)
        row("quelvo-handout: the shipped lesson, user+system CPU (vs the 0.5 s budget)", f"{cpu:.2f} s",
            "0.5 s (budget)", cpu / 0.5)
        once = run([handout, shipped, os.path.join(root, "handout.pdf")])[1]
        ten = run([handout, os.path.join(root, "x10", "Dode.tvk"), os.path.join(root, "x10.pdf")])[1]
        row("quelvo-handout: peak RSS, the lesson 10 times over (vs once)", f"{ten / 1024:.1f} MiB",
            f"{once / 1024:.1f} MiB", ten / once)

        # 22 white pictures of 4096 x 4096 (the readers' limit) against 22 of their slots' sizes.
        large = lesson_folder(root, "large", shipped)
        small = lesson_folder(root, "small", shipped)
        Image.new("RGB", (4096, 4096), "white").save(os.path.join(large, "Im1.png"))
        for slot, size in sorted(SLOT_SIZES.items()):
            if slot > 1:
                shutil.copy(os.path.join(large, "Im1.png"), os.path.join(large, f"Im{slot}.png"))
            Image.new("RGB", size, "white").save(os.path.join(small, f"Im{slot}.png"))
        tools = [
            ("quelvo-handout", lambda folder: ([handout, os.path.join(folder, "Dode.tvk"),
                                                os.path.join(folder, "h.pdf")], None)),
            ("quelvo-frames --pauses", lambda folder: ([frames, "--pauses", os.path.join(folder, "Dode.tvk"),
                                                        os.path.join(folder, "f")], None)),
            # The player builds its window, pictures and all, behind the 5 s splash; ended after 7 s.
            ("quelvo (offscreen, to the player window)",
             lambda folder: ([player, "-platform", "offscreen", os.path.join(folder, "Dode.tvk")], 7.0)),
        ]
        for name, arguments in tools:
            big = medians(*arguments(large))[1]
            slot_sized = medians(*arguments(small))[1]
            row(f"{name}: peak RSS, 22 own pictures of 4096x4096 (vs 22 of slot size)", f"{big / 1024:.1f} MiB",
                f"{slot_sized / 1024:.1f} MiB", big / slot_sized)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
