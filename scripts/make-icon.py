#!/usr/bin/env python3
"""Draws the Tilewright icon (a tile grid on a rounded square) as PNGs.

Pure Python so that it runs on a bare machine; res/tilewright.svg is the
same drawing for editors. Usage: scripts/make-icon.py [OUTDIR]
"""
import os
import struct
import sys
import zlib

BACKGROUND = (0, 0, 156)
TILE = (255, 255, 255)
ACCENT = (255, 176, 32)


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def colour_at(u, v):
    """Colour (r, g, b, a) at unit coordinates u, v in 0..1."""
    if not inside_round_rect(u, v, 0.02, 0.02, 0.98, 0.98, 0.18):
        return None
    for row in range(3):
        for col in range(3):
            x0 = 0.16 + col * 0.235
            y0 = 0.16 + row * 0.235
            if inside_round_rect(u, v, x0, y0, x0 + 0.20, y0 + 0.20, 0.04):
                return ACCENT if (row, col) == (0, 2) else TILE
    return BACKGROUND


def render(size, samples=4):
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((x + (sx + 0.5) / samples) / size, (y + (sy + 0.5) / samples) / size)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 255
            n = samples * samples
            covered = acc[3] // 255
            if covered:
                row += bytes([acc[0] // covered, acc[1] // covered, acc[2] // covered, acc[3] // n])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, data):
    def chunk(tag, payload):
        body = tag + payload
        return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b"")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "res")
    for size in (16, 32, 48, 64, 128, 256):
        with open(os.path.join(out, "icon-%d.png" % size), "wb") as f:
            f.write(png(size, render(size)))


if __name__ == "__main__":
    main()
