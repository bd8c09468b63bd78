#!/usr/bin/env python3
"""Draws the program's small PNG icons (app 200, connected 201, disconnected 202) and the
desktop icon `nuvclient` in the sizes of the hicolor theme.

Run once when an icon changes; the PNG files are committed under src/resources/icons and
packaging/icons. Only the standard library is used, so the images need no drawing package.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 32  # the drawing's own grid; the program's icons use it as it is
DESKTOP_SIZES = (16, 24, 32, 48, 64, 128, 256)


def png(pixels):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def badge_pixel(fill, ring, mark, x, y):
    """The colour at point (x, y) of the 32-pixel grid."""
    c = (SIZE - 1) / 2
    d = math.hypot(x - c, y - c)
    if d > 15.5:
        return (0, 0, 0, 0)
    if d > 13.5:
        return ring + (255,)
    if mark(x, y):
        return (255, 255, 255, 255)
    return fill + (255,)


def badge(fill, ring, mark, size=SIZE):
    """A round badge with a white arrow pair: the service switches addresses. Other sizes than
    the grid's average 4 x 4 samples per pixel, so their edges stay smooth."""
    if size == SIZE:
        return [[badge_pixel(fill, ring, mark, x, y) for x in range(SIZE)] for y in range(SIZE)]
    n = 4
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            samples = [badge_pixel(fill, ring, mark,
                                   (x + (i + 0.5) / n) * SIZE / size - 0.5,
                                   (y + (j + 0.5) / n) * SIZE / size - 0.5)
                       for i in range(n) for j in range(n)]
            alpha = sum(s[3] for s in samples)
            if alpha == 0:
                row.append((0, 0, 0, 0))
                continue
            # Colours weighted by their coverage, so the transparent outside adds no dark rim.
            colour = tuple(round(sum(s[k] * s[3] for s in samples) / alpha) for k in range(3))
            row.append(colour + (round(alpha / len(samples)),))
        rows.append(row)
    return rows


def arrows(x, y):
    upper = 10 <= y <= 12 and 8 <= x <= 22 or (abs(y - 11) <= 23 - x and 19 <= x <= 23 and 7 <= y <= 15)
    lower = 19 <= y <= 21 and 9 <= x <= 23 or (abs(y - 20) <= x - 8 and 8 <= x <= 12 and 16 <= y <= 24)
    return upper or lower


APP = ((241, 196, 15), (200, 120, 0), arrows)


def main(out, desktop_out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    (out / "200.png").write_bytes(png(badge(*APP)))
    (out / "201.png").write_bytes(png(badge((46, 160, 67), (20, 100, 40), arrows)))
    (out / "202.png").write_bytes(png(badge((140, 140, 140), (90, 90, 90), arrows)))
    # The menu's icon is the program's own (200), one file per size: <size>/nuvclient.png.
    for size in DESKTOP_SIZES:
        folder = Path(desktop_out) / str(size)
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "nuvclient.png").write_bytes(png(badge(*APP, size=size)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "src/resources/icons",
         sys.argv[2] if len(sys.argv) > 2 else "packaging/icons")
