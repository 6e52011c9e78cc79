#!/usr/bin/env python3
"""Writes expected.txt, the pixels each good PNG-suite file must decode to.

Usage: make_expected.py PNG_DIR JSON_DIR > expected.txt

JSON_DIR holds one flat [r, g, b, a, ...] array per file (NAME.json), as
published with the suite's JSON expectations; 16-bit files also have a
NAME_to8.json reduced to 8 bits. Each line of the output is

    NAME WIDTH HEIGHT SHA256

where SHA256 is the digest of the expected 8-bit pixels as R, G, B bytes,
row by row from the top; alpha is not part of our pictures. For 16-bit files
the expected value is the high byte of each sample, which is what our reader
keeps. Their _to8 variants are checked here to agree with that: exactly for
colour files, within 1 for grey files (those round instead of truncating),
so the single digest carries both comparisons.
"""

import hashlib
import json
import os
import struct
import sys


def size_of(png_path):
    with open(png_path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise SystemExit(f"{png_path}: not a PNG with an IHDR first")
    return struct.unpack(">II", head[16:24])


def rgb_of(flat, width, height, shift, path):
    if len(flat) != width * height * 4:
        raise SystemExit(f"{path}: {len(flat)} values for {width}x{height}")
    out = bytearray()
    for k in range(0, len(flat), 4):
        for v in flat[k : k + 3]:
            v >>= shift
            if not 0 <= v <= 255:
                raise SystemExit(f"{path}: value {v} out of range")
            out.append(v)
    return bytes(out)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    png_dir, json_dir = sys.argv[1], sys.argv[2]
    names = sorted(
        n[:-4] for n in os.listdir(png_dir) if n.endswith(".png") and not n.startswith("x")
    )
    for name in names:
        width, height = size_of(os.path.join(png_dir, name + ".png"))
        sixteen = name.endswith("16")
        path = os.path.join(json_dir, name + ".json")
        with open(path) as f:
            rgb = rgb_of(json.load(f), width, height, 8 if sixteen else 0, path)
        to8 = os.path.join(json_dir, name + "_to8.json")
        if sixteen and os.path.exists(to8):
            with open(to8) as f:
                reduced = rgb_of(json.load(f), width, height, 0, to8)
            tolerance = 1 if name[4] == "0" else 0
            if any(abs(a - b) > tolerance for a, b in zip(rgb, reduced)):
                raise SystemExit(f"{to8}: disagrees with the high bytes")
        print(name, width, height, hashlib.sha256(rgb).hexdigest())


if __name__ == "__main__":
    main()
