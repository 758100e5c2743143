# SPDX-License-Identifier: GPL-3.0-or-later
"""The picture slots' sizes, places and ranks, read from the player's own table (stage/slots.txt in the
source tree, slots.txt beside this module once installed)."""

import os

HERE = os.path.dirname(os.path.realpath(__file__))
_PLACES = (os.path.join(HERE, "slots.txt"), os.path.join(HERE, "..", "..", "stage", "slots.txt"))


def table_rows(path):
    """The fields of each row of one of the player's tables: blank lines and # comments left out."""
    with open(path, encoding="ascii") as lines:
        for line in lines:
            line = line.strip()
            if line and not line.startswith("#"):
                yield line.split()


def _read():
    for path in _PLACES:
        if os.path.exists(path):
            break
    else:
        raise FileNotFoundError("the slot table slots.txt is in none of " + ", ".join(_PLACES))
    table = {}
    for fields in table_rows(path):
        slot, width, height, left, top, rank = (int(field) for field in fields)
        table[slot] = {"size": (width, height), "place": (left, top), "rank": rank}
    return table


SLOTS = _read()
# Slot sizes (width, height) of slots 1 to 22: the picture a slot shows is cut to this.
SLOT_SIZES = {slot: record["size"] for slot, record in SLOTS.items()}
