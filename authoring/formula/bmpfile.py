# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes and reads the slot pictures' file form: a 24-bit bottom-up BMP with a 54-byte header."""

import struct


def encode_bmp(width, height, rgb):
    """rgb: bytes of width*height*3, rows from the top, red first. Returns the BMP file's bytes."""
    if len(rgb) != width * height * 3:
        raise ValueError("pixel data does not match %dx%d" % (width, height))
    row_length = (width * 3 + 3) & ~3
    image_size = row_length * height
    header = struct.pack("<2sIHHI", b"BM", 54 + image_size, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, image_size, 0, 0, 0, 0)
    rows = []
    padding = bytes(row_length - width * 3)
    for y in range(height - 1, -1, -1):
        row = rgb[y * width * 3:(y + 1) * width * 3]
        bgr = bytearray(row)
        bgr[0::3], bgr[2::3] = row[2::3], row[0::3]
        rows.append(bytes(bgr) + padding)
    return header + info + b"".join(rows)


def write_bmp(path, width, height, rgb):
    with open(path, "wb") as f:
        f.write(encode_bmp(width, height, rgb))


def read_bmp(path):
    """Returns (width, height, rgb rows from the top) of a file written by write_bmp."""
    with open(path, "rb") as f:
        data = f.read()
    width, height = struct.unpack_from("<ii", data, 18)
    row_length = (width * 3 + 3) & ~3
    rgb = bytearray()
    for y in range(height - 1, -1, -1):
        row = data[54 + y * row_length:54 + y * row_length + width * 3]
        rgb += bytes(b for i in range(0, len(row), 3) for b in (row[i + 2], row[i + 1], row[i]))
    return width, height, bytes(rgb)
