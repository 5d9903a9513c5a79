#!/usr/bin/env python3
"""Draws the product logo (Resources/logo.png): a listener ring with a cream
source in the middle and four doubled voices around it, two cyan on the left
and two purple on the right. 360 x 360 RGBA, drawn with plain Python."""
import math
import struct
import sys
import zlib

SIZE = 360
CYAN = (0x19, 0xF0, 0xD8)
PURPLE = (0xC7, 0x7D, 0xFF)
CREAM = (0xF7, 0xEC, 0xD2)
PANEL = (0x18, 0x1D, 0x2A)


def coverage(d):
    """Anti-aliased coverage of a pixel whose centre is d pixels inside an edge."""
    return max(0.0, min(1.0, d + 0.5))


def over(dst, colour, alpha):
    r, g, b, a = dst
    if alpha <= 0:
        return dst
    out_a = alpha + a * (1 - alpha)
    if out_a <= 0:
        return (0, 0, 0, 0)
    mix = lambda c, d: (c * alpha + d * a * (1 - alpha)) / out_a
    return (mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), out_a)


def main(path):
    cx = cy = SIZE / 2
    voices = [(-2.2, 118, CYAN), (-1.0, 132, CYAN), (1.0, 132, PURPLE), (2.2, 118, PURPLE)]
    rows = []
    for y in range(SIZE):
        row = bytearray([0])
        for x in range(SIZE):
            px, py = x + 0.5, y + 0.5
            r = math.hypot(px - cx, py - cy)
            pix = (0.0, 0.0, 0.0, 0.0)
            pix = over(pix, PANEL, 0.92 * coverage(172 - r))              # disc
            pix = over(pix, CYAN, 0.55 * coverage(3 - abs(r - 160)))      # outer rim
            for ring in (60, 100, 140):                                    # guide rings
                pix = over(pix, CREAM, 0.10 * coverage(1.2 - abs(r - ring)))
            for angle, dist, colour in voices:
                vx, vy = cx + math.sin(angle) * dist * 0.62, cy - math.cos(angle) * dist * 0.62
                # ray from the centre to the voice
                dx, dy = vx - cx, vy - cy
                t = max(0.0, min(1.0, ((px - cx) * dx + (py - cy) * dy) / (dx * dx + dy * dy)))
                ray = math.hypot(px - (cx + t * dx), py - (cy + t * dy))
                pix = over(pix, colour, 0.35 * coverage(1.5 - ray))
                dv = math.hypot(px - vx, py - vy)
                pix = over(pix, colour, 0.22 * coverage(30 - dv))         # halo
                pix = over(pix, colour, coverage(13 - dv))                 # dot
            pix = over(pix, CREAM, 0.18 * coverage(40 - r))                # source halo
            pix = over(pix, CREAM, coverage(20 - r))                       # source
            row += bytes(int(round(v)) for v in pix[:3]) + bytes([int(round(pix[3] * 255))])
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Resources/logo.png")
