#!/usr/bin/env python3
"""Writes the benchmark's deterministic test images (uncompressed BMP,
BITMAPINFOHEADER, bottom-up rows padded to 4 bytes) into a directory.

    genimages.py DIR

Images (all names 8.3, lower case):
  photo24.bmp  4096 x 4096, 24 bit: smooth gradients plus noise and a large
               near-flat "sky", so > 256 occupied 16x16x16 cells with a
               peaked histogram (the popularity palette is taken)
  few24.bmp    4096 x 4096, 24 bit, at most 256 distinct colours
  pal8.bmp     4096 x 4096, 8 bit, 256-entry colour table (bfOffBits 1078)
  pal4.bmp     4096 x 4096, 4 bit, 16-entry colour table (bfOffBits 118)
  small24.bmp  2048 x 2048, 24 bit
  mix/m00.bmp … mix/m15.bmp  16 images of 2048 x 2048, 24 bit
"""
import os
import struct
import sys

import numpy as np

VERSION = "3"  # bump when the images change; a stamp file skips regeneration


def write_bmp(path, pixels, bits, table=None):
    """pixels: (h, w, 3) uint8 RGB for 24 bit, (h, w) uint8 indices otherwise;
    row 0 is the top of the picture. table: (n, 3) uint8 RGB."""
    h, w = pixels.shape[:2]
    row_bytes = (w * bits + 31) // 32 * 4
    if bits == 24:
        body = pixels[::-1, :, ::-1].reshape(h, w * 3)  # bottom-up, BGR
    elif bits == 8:
        body = pixels[::-1]
    elif bits == 4:
        p = pixels[::-1]
        if w % 2:
            p = np.concatenate([p, np.zeros((h, 1), np.uint8)], axis=1)
        body = (p[:, 0::2] << 4) | (p[:, 1::2] & 15)
    else:
        raise ValueError(bits)
    body = np.ascontiguousarray(body, dtype=np.uint8)
    if body.shape[1] < row_bytes:
        body = np.concatenate(
            [body, np.zeros((h, row_bytes - body.shape[1]), np.uint8)], axis=1)
    entries = 0 if bits == 24 else 1 << bits
    tab = b""
    if entries:
        t = np.zeros((entries, 4), np.uint8)
        t[:len(table), 0] = table[:, 2]
        t[:len(table), 1] = table[:, 1]
        t[:len(table), 2] = table[:, 0]
        tab = t.tobytes()
    off = 54 + len(tab)
    size = off + row_bytes * h
    hdr = struct.pack("<2sIHHI", b"BM", size, 0, 0, off)
    hdr += struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, row_bytes * h,
                       2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(hdr)
        f.write(tab)
        f.write(body.tobytes())


def photo(n, seed):
    """A photo-like (n, n, 3) uint8 image."""
    rng = np.random.default_rng(seed)
    s = 4096.0 / n
    y, x = np.mgrid[0:n, 0:n].astype(np.float32) * np.float32(s)
    r = 128 + 90 * np.sin(x / 610) * np.cos(y / 830) + 30 * np.sin((x + y) / 170)
    g = 120 + 80 * np.cos(x / 500 + 1.3) * np.sin(y / 700) + 25 * np.cos(x / 90)
    b = 110 + 100 * np.sin((x - y) / 900 + 0.4) + 20 * np.sin(y / 60)
    img = np.stack([r, g, b], axis=-1)
    # the sky: a near-flat top third, so a few cells hold many pixels
    sky = y < 1365
    img[sky] = np.array([70, 130, 200], np.float32) + np.stack(
        [x[sky] / 400, y[sky] / 300, -x[sky] / 500], axis=-1)
    img += rng.normal(0, 4, img.shape).astype(np.float32)
    return np.clip(img, 0, 255).astype(np.uint8)


def cell_ratio(img):
    cells = ((img[..., 0].astype(np.int32) >> 4) << 8) | \
        ((img[..., 1].astype(np.int32) >> 4) << 4) | (img[..., 2] >> 4)
    counts = np.sort(np.bincount(cells.ravel(), minlength=4096))[::-1]
    return int((counts > 0).sum()), counts[255] / counts[0]


def main():
    out = sys.argv[1]
    os.makedirs(os.path.join(out, "mix"), exist_ok=True)
    stamp = os.path.join(out, ".images-" + VERSION)
    if os.path.exists(stamp):
        print("test images: up to date in", out)
        return
    big = photo(4096, 1)
    occupied, ratio = cell_ratio(big)
    assert occupied > 256 and ratio < 0.5, (occupied, ratio)
    print(f"photo24.bmp: {occupied} occupied cells, rank-255/rank-0 count ratio {ratio:.3f}")
    write_bmp(os.path.join(out, "photo24.bmp"), big, 24)

    # at most 256 colours: 8 levels of red, 8 of green, 4 of blue
    lv8 = np.array([0, 36, 73, 109, 146, 182, 219, 255], np.uint8)
    lv4 = np.array([0, 85, 170, 255], np.uint8)
    few = np.stack([lv8[big[..., 0] >> 5], lv8[big[..., 1] >> 5],
                    lv4[big[..., 2] >> 6]], axis=-1)
    write_bmp(os.path.join(out, "few24.bmp"), few, 24)

    # 8 bit: the 3-3-2 colour cube as table, indices from the photo
    idx8 = ((big[..., 0] >> 5) << 5) | ((big[..., 1] >> 5) << 2) | (big[..., 2] >> 6)
    i = np.arange(256)
    table8 = np.stack([lv8[i >> 5], lv8[(i >> 2) & 7], lv4[i & 3]], axis=-1)
    write_bmp(os.path.join(out, "pal8.bmp"), idx8.astype(np.uint8), 8, table8)

    # 4 bit: the 16 VGA colours, indices from the photo's brightness and hue
    vga = np.array([[0, 0, 0], [128, 0, 0], [0, 128, 0], [128, 128, 0],
                    [0, 0, 128], [128, 0, 128], [0, 128, 128], [192, 192, 192],
                    [128, 128, 128], [255, 0, 0], [0, 255, 0], [255, 255, 0],
                    [0, 0, 255], [255, 0, 255], [0, 255, 255], [255, 255, 255]],
                   np.uint8)
    idx4 = ((big[..., 0] >> 7) | ((big[..., 1] >> 7) << 1) |
            ((big[..., 2] >> 7) << 2) | ((big.sum(axis=-1) > 400) << 3))
    write_bmp(os.path.join(out, "pal4.bmp"), idx4.astype(np.uint8), 4, vga)
    del big, few, idx8, idx4

    small = photo(2048, 2)
    write_bmp(os.path.join(out, "small24.bmp"), small, 24)
    rng = np.random.default_rng(3)
    for k in range(16):
        m = np.roll(small, 37 * k, axis=1) ^ rng.integers(0, 8, 3, np.uint8)
        write_bmp(os.path.join(out, "mix", f"m{k:02d}.bmp"), m, 24)
    open(stamp, "w").close()
    print("test images: written to", out)


if __name__ == "__main__":
    main()
