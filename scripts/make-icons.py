#!/usr/bin/env python3
"""Draws the program's small PNG icons (app 200, connected 201, disconnected 202).

Run once when an icon changes; the PNG files are committed under src/resources/icons.
Only the standard library is used, so the images need no drawing package.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

SIZE = 32


def png(pixels):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def badge(fill, ring, mark):
    """A round badge with a white arrow pair: the service switches addresses."""
    rows = []
    c = (SIZE - 1) / 2
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            d = math.hypot(x - c, y - c)
            if d > 15.5:
                row.append((0, 0, 0, 0))
            elif d > 13.5:
                row.append(ring + (255,))
            elif mark(x, y):
                row.append((255, 255, 255, 255))
            else:
                row.append(fill + (255,))
        rows.append(row)
    return rows


def arrows(x, y):
    upper = 10 <= y <= 12 and 8 <= x <= 22 or (abs(y - 11) <= 23 - x and 19 <= x <= 23 and 7 <= y <= 15)
    lower = 19 <= y <= 21 and 9 <= x <= 23 or (abs(y - 20) <= x - 8 and 8 <= x <= 12 and 16 <= y <= 24)
    return upper or lower


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    (out / "200.png").write_bytes(png(badge((241, 196, 15), (200, 120, 0), arrows)))
    (out / "201.png").write_bytes(png(badge((46, 160, 67), (20, 100, 40), arrows)))
    (out / "202.png").write_bytes(png(badge((140, 140, 140), (90, 90, 90), arrows)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "src/resources/icons")
