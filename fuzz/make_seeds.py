#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz family into OUT/<family>/.

Seeds: small BMP files of each depth (4, 8, 24 bits; odd and even sizes;
24-bit files with a colour table or a V5 header before the pixels), each
behind the family's control bytes (see fuzz_families.h), and, when given,
the files of a corpus folder (the shared corpus beside the project). The
listing family takes operation triples instead: its kept inputs
(tests/fuzz_fixtures/listing) and a few sequences that fill alias groups.

usage: make_seeds.py OUT [CORPUS]
"""
import os
import struct
import sys

FAMILIES = {"open_and_check": 0, "reduce": 1, "enlarge": 1, "format": 1, "cut": 5, "mix": 0}


def row_bytes(width, bits):
    n = {24: width * 3, 8: width, 4: (width + width % 2) // 2}[bits]
    return (n + 3) // 4 * 4


def bmp(width, height, bits, extra_header=0, table_entries=None, seed=1):
    """A BMP whose pixel bytes differ in every position."""
    if table_entries is None:
        table_entries = {24: 0, 8: 256, 4: 16}[bits]
    table = bytes((i * 7 + seed, i * 13 + 1, i * 29 + 2, 0)[k] % 256 for i in range(table_entries) for k in range(4))
    off = 54 + extra_header + len(table)
    rb = row_bytes(width, bits)
    pixels = bytes((seed * 31 + r * 17 + x * 5) % 256 for r in range(height) for x in range(rb))
    bi_size = 40 + extra_header
    header = struct.pack("<2sIHHI", b"BM", off + len(pixels), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", bi_size, width, height, 1, bits, 0, width * height, 2835, 2835, 0, 0)
    return header + info + bytes(extra_header) + table + pixels


def small_files():
    files = []
    for bits in (4, 8, 24):
        for w, h in ((1, 1), (2, 3), (3, 2), (5, 5), (7, 3), (16, 9), (0, 4)):
            files.append(bmp(w, h, bits, seed=w + h))
    files.append(bmp(6, 4, 24, table_entries=4))     # 24-bit with a colour table
    files.append(bmp(5, 3, 24, extra_header=84))     # V5 header (biSize 124)
    return files


def controls(family, i):
    n = FAMILIES[family]
    if n == 0:
        return b""
    if family == "cut":
        dx, dy = (3 + i * 7) % 40 + 1, (2 + i * 5) % 40 + 1
        return struct.pack("<BHH", i % 5, dx, dy)
    return bytes([i % 8])


def listing_seeds():
    """Operation triples (operation, name, second name) for the listing family."""
    here = os.path.dirname(os.path.abspath(__file__))
    kept = os.path.join(here, "..", "tests", "fuzz_fixtures", "listing")
    seeds = []
    for name in sorted(os.listdir(kept)) if os.path.isdir(kept) else []:
        with open(os.path.join(kept, name), "rb") as f:
            seeds.append(f.read())
    # Create every name of the pool, by someone else and by the program, then
    # remove and rename some of them.
    seeds.append(bytes(b for i in range(30) for b in (0, i, 0)))
    seeds.append(bytes(b for i in range(30) for b in (4, 29 - i, 0)))
    seeds.append(bytes(b for i in range(0, 30, 3) for b in (4, i, 0, 6, i, i + 1, 5, i + 1, 0)))
    return seeds


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    files = small_files()
    if len(sys.argv) == 3 and os.path.isdir(sys.argv[2]):
        for root, _, names in os.walk(sys.argv[2]):
            for name in sorted(names):
                if name.lower().endswith((".bmp", ".dib")):
                    with open(os.path.join(root, name), "rb") as f:
                        files.append(f.read())
    folder = os.path.join(out, "listing")
    os.makedirs(folder, exist_ok=True)
    for i, seed in enumerate(listing_seeds()):
        with open(os.path.join(folder, "seed-%03d" % i), "wb") as f:
            f.write(seed)
    for family in FAMILIES:
        folder = os.path.join(out, family)
        os.makedirs(folder, exist_ok=True)
        for i, data in enumerate(files):
            if family == "mix":
                # A member with itself, and with its neighbour (often of another shape).
                seeds = [data + data, data + files[(i + 1) % len(files)]]
            else:
                seeds = [controls(family, i) + data, controls(family, i + 3) + data]
            for k, seed in enumerate(seeds):
                with open(os.path.join(folder, "seed-%03d-%d" % (i, k)), "wb") as f:
                    f.write(seed)


if __name__ == "__main__":
    main()
