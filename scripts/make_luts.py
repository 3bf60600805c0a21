#!/usr/bin/env python3
"""Makes the film looks' 3D LUTs: one ".cube" file per LUT the built-in presets name.

Every look is a formula on sRGB-encoded Rec.709 values in 0..1 (the space the LUT tool looks
tables up in). Run by the build; nothing it writes is kept in the repository.

    make_luts.py --presets builtin_presets.json --out <folder> [--size 33]
"""

import argparse
import colorsys
import json
import math
import os
import sys

from atomic_write import write_atomically


def clamp(x):
    return min(1.0, max(0.0, x))


def luma(c):
    """Rec.709 luma of encoded values."""
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]


def saturate(c, k):
    """Chroma scaled by k around the pixel's luma."""
    y = luma(c)
    return tuple(y + (v - y) * k for v in c)


def s_curve(x, a):
    """An S-shaped contrast curve fixing 0, 0.5 and 1: slope 1 + a at the middle, 1 - a at the
    ends (a < 0 flattens)."""
    return x - a * math.sin(2.0 * math.pi * x) / (2.0 * math.pi)


def contrast(c, a):
    return tuple(s_curve(v, a) for v in c)


def lift_gain(c, lift, gain):
    """Black raised to `lift`, white lowered to `gain` (a fade)."""
    return tuple(lift + v * (gain - lift) for v in c)


def gamma(c, g):
    return tuple(max(v, 0.0) ** g for v in c)


def split_tone(c, shadows, highlights):
    """Offsets added to the darks (weight (1 - y)^2) and the lights (weight y^2)."""
    y = clamp(luma(c))
    ws = (1.0 - y) ** 2
    wh = y * y
    return tuple(v + ws * s + wh * h for v, s, h in zip(c, shadows, highlights))


def hue_shift(c, centre, width, shift, sat_gain):
    """Hues within `width` of `centre` (0..1 of the HSV circle) turned by `shift` and their
    saturation multiplied by `sat_gain`, fading out towards the edge of the band."""
    h, s, v = colorsys.rgb_to_hsv(*(clamp(x) for x in c))
    d = abs(h - centre)
    d = min(d, 1.0 - d)
    w = max(0.0, 1.0 - d / width) * min(1.0, s / 0.15)
    if w <= 0.0:
        return c
    h = (h + shift * w) % 1.0
    s = clamp(s * (1.0 + (sat_gain - 1.0) * w))
    return colorsys.hsv_to_rgb(h, s, v)


# The looks by name. Each comment says what the look does.
def linen(c):
    # Soft pastel print: blacks lifted to 0.05, whites held at 0.96, 15 % less colour, cream
    # highlights.
    c = lift_gain(c, 0.05, 0.96)
    c = saturate(c, 0.85)
    return split_tone(c, (0.0, 0.0, 0.0), (0.03, 0.02, -0.02))


def copper(c):
    # Warm metal: gentle contrast, highlights towards orange copper, shadows towards brown.
    c = contrast(c, 0.25)
    return split_tone(c, (0.03, 0.0, -0.03), (0.06, 0.01, -0.07))


def harbor(c):
    # Teal and orange: teal shadows, warm skin-friendly highlights, mild contrast.
    c = contrast(c, 0.2)
    return split_tone(c, (-0.05, 0.02, 0.05), (0.05, 0.015, -0.04))


def meadow(c):
    # Fresh greens: yellow-greens and greens turned a little towards spring and made richer,
    # a light lift of the shadows.
    c = lift_gain(c, 0.02, 1.0)
    return hue_shift(c, 0.28, 0.15, -0.02, 1.2)


def plum(c):
    # Purple shadows and rosy highlights, greens a little muted.
    c = hue_shift(c, 0.33, 0.12, 0.0, 0.8)
    return split_tone(c, (0.03, -0.03, 0.05), (0.03, 0.0, 0.01))


def chalk(c):
    # Bright and airy: low contrast, 35 % less colour, blacks lifted to 0.08, a neutral-cool
    # white.
    c = contrast(c, -0.25)
    c = saturate(c, 0.65)
    c = lift_gain(c, 0.08, 1.0)
    return split_tone(c, (0.0, 0.0, 0.0), (-0.01, 0.0, 0.01))


def dusk(c):
    # Evening: darker midtones (gamma 1.15), blue-violet shadows, warm pink highlights.
    c = gamma(c, 1.15)
    return split_tone(c, (-0.01, -0.01, 0.06), (0.05, 0.01, 0.0))


def pine(c):
    # Forest: cool deep greens, teal shadows, slightly crushed blacks, less orange.
    c = contrast(c, 0.2)
    c = hue_shift(c, 0.3, 0.15, 0.03, 0.9)
    c = hue_shift(c, 0.08, 0.08, 0.0, 0.85)
    return split_tone(c, (-0.03, 0.01, 0.02), (0.0, 0.0, 0.0))


def brick(c):
    # Red-brown warmth: faded blacks, richer reds, muted blues.
    c = lift_gain(c, 0.04, 0.98)
    c = hue_shift(c, 0.0, 0.1, 0.0, 1.15)
    c = hue_shift(c, 0.6, 0.15, 0.0, 0.75)
    return split_tone(c, (0.03, 0.01, -0.01), (0.03, 0.0, -0.03))


def frost(c):
    # Winter: a cold blue cast, 25 % less colour, airy highlights.
    c = saturate(c, 0.75)
    c = lift_gain(c, 0.02, 1.0)
    return split_tone(c, (-0.02, 0.0, 0.04), (-0.02, 0.01, 0.03))


def ember(c):
    # Fire light: strong contrast, deep shadows, orange-red highlights.
    c = contrast(c, 0.4)
    c = gamma(c, 1.05)
    return split_tone(c, (0.02, -0.01, -0.02), (0.07, 0.0, -0.08))


def slate(c):
    # Cool grey: half the colour, blue-grey shadows, more contrast.
    c = saturate(c, 0.5)
    c = contrast(c, 0.3)
    return split_tone(c, (-0.02, 0.0, 0.03), (0.0, 0.0, 0.01))


LOOKS = {f.__name__: f for f in (linen, copper, harbor, meadow, plum, chalk, dusk, pine, brick, frost, ember, slate)}


def used_names(presets_path):
    """The LUT names the built-in presets use, in table order."""
    with open(presets_path, encoding="utf-8") as f:
        presets = json.load(f)
    names = []
    for preset in presets:
        for tool, params in preset["tools"]:
            if tool == "lut" and isinstance(params.get("asset"), str) and params["asset"] not in names:
                names.append(params["asset"])
    return names


def cube_text(name, look, n):
    lines = ["TITLE \"%s\"" % name, "LUT_3D_SIZE %d" % n, "DOMAIN_MIN 0 0 0", "DOMAIN_MAX 1 1 1"]
    step = 1.0 / (n - 1)
    # Red changes fastest, then green, then blue.
    for b in range(n):
        for g in range(n):
            for r in range(n):
                out = look((r * step, g * step, b * step))
                lines.append("%.6f %.6f %.6f" % tuple(clamp(v) for v in out))
    return "\n".join(lines) + "\n"



def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--presets", required=True, help="builtin_presets.json")
    parser.add_argument("--out", required=True, help="the folder for the .cube files")
    parser.add_argument("--size", type=int, default=33, help="points per axis")
    args = parser.parse_args()
    if args.size < 2:
        parser.error("--size must be at least 2")

    names = used_names(args.presets)
    missing = [name for name in names if name not in LOOKS]
    if missing:
        print("make_luts: no formula for the LUTs " + ", ".join(missing), file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    for name in names:
        write_atomically(os.path.join(args.out, name + ".cube"), cube_text(name, LOOKS[name], args.size).encode("utf-8"), ".lut-")
    return 0


if __name__ == "__main__":
    sys.exit(main())
