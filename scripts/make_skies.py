#!/usr/bin/env python3
"""Makes the sky pictures the sky tool ships with: PNG files of sRGB-encoded Rec.709 colour.

Each sky is a formula over (u, v), u = x / (w - 1) across and v = y / (h - 1) down:
- clear: a graded clear sky, zenith (38, 92, 186) to horizon haze (176, 208, 236) along
  v^1.6 (the sky lightens faster near the horizon);
- sunset: deep blue (32, 40, 104) to rose (206, 112, 124) to orange (250, 172, 84) down the
  frame (smoothstep blends at v 0..0.6 and 0.45..1), plus a sun glow 0.35 exp(-d / 0.12) of
  (255, 214, 150) around (0.62, 1.0), d the distance in frame heights;
- clouds: the clear sky under a cloud cover c = smoothstep(0.48, 0.72, fbm(6u, 4v)), fbm five
  octaves of value noise over an integer-lattice hash (lacunarity 2, gain 0.5) taken every
  fourth pixel and interpolated bilinearly between, clouds (236, 238, 242) shaded down by 18 %
  where the noise is thick.
Run by the build; nothing it writes is kept in the repository. Each file is written under a
temporary name and renamed.

    make_skies.py --out <folder> [--width 1024 --height 576]
"""

import argparse
import math
import os
import struct
import sys
import zlib

from atomic_write import write_atomically

MAX_SIDE = 1600


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def smoothstep(e0, e1, x):
    t = min(1.0, max(0.0, (x - e0) / (e1 - e0)))
    return t * t * (3.0 - 2.0 * t)


def clear(u, v):
    return mix((38, 92, 186), (176, 208, 236), v ** 1.6)


def sunset(u, v):
    c = mix((32, 40, 104), (206, 112, 124), smoothstep(0.0, 0.6, v))
    c = mix(c, (250, 172, 84), smoothstep(0.45, 1.0, v))
    d = math.hypot((u - 0.62) * 16.0 / 9.0, v - 1.0)
    return mix(c, (255, 214, 150), 0.35 * math.exp(-d / 0.12))


def hash2(i, j):
    """An integer-lattice hash to 0..1."""
    n = (i * 374761393 + j * 668265263) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((n ^ (n >> 16)) & 0xFFFFFF) / float(0xFFFFFF)


def value_noise(x, y):
    i, j = math.floor(x), math.floor(y)
    fx, fy = x - i, y - j
    fx = fx * fx * (3.0 - 2.0 * fx)
    fy = fy * fy * (3.0 - 2.0 * fy)
    top = hash2(i, j) + (hash2(i + 1, j) - hash2(i, j)) * fx
    bottom = hash2(i, j + 1) + (hash2(i + 1, j + 1) - hash2(i, j + 1)) * fx
    return top + (bottom - top) * fy


def fbm(x, y):
    s, a = 0.0, 0.5
    for _ in range(5):
        s += a * value_noise(x, y)
        x, y, a = x * 2.0, y * 2.0, a * 0.5
    return s / 0.96875


class Clouds:
    """The cloud formula with its noise on a grid of every fourth pixel."""

    STEP = 4

    def __init__(self, width, height):
        self.gw = (width - 1) // self.STEP + 2
        self.gh = (height - 1) // self.STEP + 2
        self.sx = (width - 1) / self.STEP or 1.0
        self.sy = (height - 1) / self.STEP or 1.0
        self.grid = [[fbm(6.0 * i / self.sx, 4.0 * j / self.sy) for i in range(self.gw)] for j in range(self.gh)]

    def noise(self, u, v):
        x, y = u * self.sx, v * self.sy
        i, j = min(int(x), self.gw - 2), min(int(y), self.gh - 2)
        fx, fy = x - i, y - j
        row0, row1 = self.grid[j], self.grid[j + 1]
        top = row0[i] + (row0[i + 1] - row0[i]) * fx
        bottom = row1[i] + (row1[i + 1] - row1[i]) * fx
        return top + (bottom - top) * fy

    def __call__(self, u, v):
        return cloud_colour(u, v, self.noise(u, v))


def cloud_colour(u, v, n):
    cover = smoothstep(0.48, 0.72, n)
    cloud = tuple(c * (1.0 - 0.18 * smoothstep(0.6, 0.9, n)) for c in (236, 238, 242))
    return mix(clear(u, v), cloud, cover)


# Each sky's formula for a picture of width x height.
SKIES = {"clear": lambda w, h: clear, "sunset": lambda w, h: sunset, "clouds": Clouds}


def png(width, height, pixel):
    """An 8-bit RGB PNG of pixel(u, v) -> (r, g, b) in 0..255."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        v = y / max(height - 1, 1)
        for x in range(width):
            rows.extend(min(255, max(0, int(round(c)))) for c in pixel(x / max(width - 1, 1), v))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")



def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="the folder for the .png files")
    parser.add_argument("--width", type=int, default=1024)
    parser.add_argument("--height", type=int, default=576)
    args = parser.parse_args()
    if not (1 <= args.width <= MAX_SIDE and 1 <= args.height <= MAX_SIDE):
        parser.error("sides must be 1 to %d pixels" % MAX_SIDE)
    os.makedirs(args.out, exist_ok=True)
    for name, formula in SKIES.items():
        write_atomically(os.path.join(args.out, name + ".png"), png(args.width, args.height, formula(args.width, args.height)), ".sky-")
    return 0


if __name__ == "__main__":
    sys.exit(main())
