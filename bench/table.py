# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints the benchmarks' JSON results as one table: benchmark, ours, baseline, ratio.

Every benchmark is registered as "<Name>/Ours" and "<Name>/Baseline"; the pair becomes one row. The ratio is
ours over baseline, for times and memory alike: above 1 we take longer (or more), below 1 less. Start-up runs
are repeated, and their row takes the medians.
"""

import json
import sys

# Row title, and what the values are, by benchmark name, in the table's order.
ROWS = [
    ("ReadingLines", "reading lines: ReadScriptLine, 100 MB script (vs read + memchr)", "time"),
    ("DrawingLine", "drawing: Line, 1 px (vs QPainter on a 393x465 RGB32 QImage; pinned to one CPU)", "time"),
    ("DrawingLine3px", "drawing: Line, 3 px", "time"),
    ("DrawingRectangleSolid", "drawing: Rectangle, solid", "time"),
    ("DrawingRectangleCross", "drawing: Rectangle, cross hatch", "time"),
    ("DrawingRectangleDiagCross", "drawing: Rectangle, diagonal cross hatch", "time"),
    ("DrawingClear", "drawing: Clear", "time"),
    ("DrawingText", "drawing: Text, 29 letters, the same text again (vs QStaticText)", "time"),
    ("DrawingTextNew", "drawing: Text, 29 letters, a new text each time", "time"),
    ("Step100k", "a step: 100,000 mixed commands (vs a plain QPainter player)", "steps"),
    ("ShowingStep", "showing a step: tick to repainted window, offscreen (vs bare widget repainting the same areas)",
     "time"),
    ("ShowingStepOnX", "showing a step on Xvfb: main-thread CPU, tick to repaint flushed, shipped lesson "
     "(vs bare widget repainting the same areas)", "time"),
    ("PreviewReload", "preview: reload at the shipped lesson's last halt (vs playing)", "time"),
    ("PreviewSave30Rename", "preview: a save renamed into place to the window's pixels, Xvfb, author at halt 30 "
     "(vs a window that only watches the file and repaints)", "time"),
    ("PreviewSave30InPlace", "preview: a save written in place, to the pixels, author at halt 30", "time"),
    ("PreviewSave1Rename", "preview: a save renamed into place, to the pixels, author at halt 1", "time"),
    ("PreviewSave1InPlace", "preview: a save written in place, to the pixels, author at halt 1", "time"),
    ("HistoryPlay", "going back: history at the last halt (vs each halt's surface qCompress level 1)", "history"),
    ("HistoryPlay", "going back: lesson played keeping every halt (vs the same, qCompress level 1)", "time"),
    ("GoingBack", "going back: one Backspace at the last halt (vs qUncompress of the halt before)", "time"),
    ("StartUp", "start-up: process start to the painted splash, Xvfb (vs a Qt window showing its picture)", "time"),
    ("StartUp", "start-up: peak RSS at first paint (vs the same Qt window)", "memory"),
]
UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
BUDGETS = [("the 250 ms shortest step interval", 0.250), ("a 60 Hz frame, 16.7 ms", 1 / 60)]


def load(paths):
    """Per benchmark name and side, the run that represents it: the median for repeated runs."""
    runs = {}
    for path in paths:
        with open(path) as file:
            for run in json.load(file)["benchmarks"]:
                if run.get("error_occurred"):
                    raise SystemExit(f"{run['name']}: {run.get('error_message', 'failed')}")
                name, side = run["run_name"].split("/")[:2]
                if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
                    continue
                runs[(name, side)] = run
    return runs


def seconds(run):
    return run["real_time"] * UNIT_SECONDS[run["time_unit"]]


def show_time(value):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if value >= scale:
            return f"{value / scale:.3g} {unit}"
    return f"{value / 1e-9:.3g} ns"


def cells(kind, ours, baseline):
    if kind == "memory":
        a, b = ours["peak_rss_mib"], baseline["peak_rss_mib"]
        return f"{a:.1f} MiB", f"{b:.1f} MiB", a / b
    if kind == "history":
        a, b = ours["history_bytes"], baseline["history_bytes"]
        return f"{a / 1024:.0f} KiB", f"{b / 1024:.0f} KiB", a / b
    if kind == "steps":
        a, b = ours["steps_per_second"], baseline["steps_per_second"]
        return f"{a / 1000:.1f}k steps/s", f"{b / 1000:.1f}k steps/s", b / a
    a, b = seconds(ours), seconds(baseline)
    return show_time(a), show_time(b), a / b


def main(paths):
    runs = load(paths)
    rows = []
    for name, title, kind in ROWS:
        ours, baseline = runs.get((name, "Ours")), runs.get((name, "Baseline"))
        if ours is None or baseline is None:
            continue
        rows.append((title, *cells(kind, ours, baseline)))
        if name == "ShowingStep":
            for budget, value in BUDGETS:
                rows.append((f"showing a step, against {budget}", show_time(seconds(ours)),
                             show_time(value) + " (budget)", seconds(ours) / value))
        if name == "PreviewReload":
            rows.append(("preview: reload, against the 1 s an author waits", show_time(seconds(ours)),
                         show_time(1.0) + " (budget)", seconds(ours)))
        if name.startswith("PreviewSave30"):
            # The preview waits for a save to settle before it plays; what it may add is 20 ms.
            budget = (ours["settle_ms"] + 20) / 1000
            rows.append((f"preview: that save, against the {ours['settle_ms']:.0f} ms settle delay + 20 ms",
                         show_time(seconds(ours)), show_time(budget) + " (budget)", seconds(ours) / budget))
    header = ("benchmark", "ours", "baseline", "ratio")
    table = [header] + [(t, a, b, f"{r:.2f}" if r >= 0.1 else f"{r:.2g}") for t, a, b, r in rows]
    widths = [max(len(row[i]) for row in table) for i in range(4)]
    print("| " + " | ".join(cell.ljust(width) for cell, width in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (width + 2) for width in widths) + "|")
    for row in table[1:]:
        print("| " + " | ".join(cell.ljust(width) for cell, width in zip(row, widths)) + " |")


if __name__ == "__main__":
    main(sys.argv[1:])
