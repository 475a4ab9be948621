#!/usr/bin/env python3
"""Times tavir on large directories and on a batch of many small files, and
appends one table to the results file.

    dirs.py BUILD_DIR WORK_DIR RESULTS_FILE

BUILD_DIR holds tavir and floor_batch. In WORK_DIR/dirs it writes (once):
  long/   20,000 long names sharing their first six characters, as a camera
          leaves them (IMG_20230101_000000.bmp ...), all empty but the first
  short/  20,000 8.3 names in lower case (dsc00000.bmp ...), all empty but
          the first
  batch/  2,000 BMP files of 64 x 64, 24 bit

Cases (ratios of one run, best of BENCH_RUNS):
  a mask that matches nothing, and opening one alias (the first file), each
  against `ls -f DIR > /dev/null` (reading the directory at all): within 3x;
  `tavir /21 '*.bmp' x` over batch/ against floor_batch (list, read every
  file, write every target, no computation): within 2x, and faster than
  `mogrify -scale 50%` and a Pillow loop over the same files.
Environment: BENCH_RUNS (default 3), BENCH_ONLY (keys dirlong, dirshort,
batch2000), BENCH_PEERS=0 (no mogrify, no Pillow).
"""
import glob
import os
import shutil
import struct
import subprocess
import sys
import time

BUILD, WORK, RESULTS = (os.path.abspath(a) for a in sys.argv[1:4])
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
ONLY = [k for k in os.environ.get("BENCH_ONLY", "").split(",") if k]
WITH_PEERS = os.environ.get("BENCH_PEERS", "1") != "0"
TAVIR = os.path.join(BUILD, "tavir")
FLOOR = os.path.join(BUILD, "floor_batch")
VERSION = "1"
ROOT = os.path.join(WORK, "dirs")
N_DIR = 20000
N_BATCH = 2000
SIDE = 64


def bmp(width, height, seed):
    row = (width * 3 + 3) // 4 * 4
    body = bytes((seed * 7 + i * 13) & 255 for i in range(row * height))
    head = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return head + info + body


def generate():
    stamp = os.path.join(ROOT, ".dirs-" + VERSION)
    if os.path.exists(stamp):
        return
    shutil.rmtree(ROOT, ignore_errors=True)
    for sub in ("long", "short", "batch"):
        os.makedirs(os.path.join(ROOT, sub))
    tiny = bmp(2, 2, 1)
    for i in range(N_DIR):
        for path in (os.path.join(ROOT, "long", f"IMG_20230101_{i:06d}.bmp"),
                     os.path.join(ROOT, "short", f"dsc{i:05d}.bmp")):
            with open(path, "wb") as f:
                if i == 0:
                    f.write(tiny)
    for i in range(N_BATCH):
        with open(os.path.join(ROOT, "batch", f"p{i:05d}.bmp"), "wb") as f:
            f.write(bmp(SIDE, SIDE, i))
    open(stamp, "w").close()


def clean(directory):
    for pattern in ("*.dib", "X", "out/*"):
        for path in glob.glob(os.path.join(directory, pattern)):
            os.remove(path)


def best(argv, cwd):
    """Best wall-clock time of RUNS runs (None and the reason on failure)."""
    if shutil.which(argv[0]) is None:
        return None, f"{argv[0]} not installed"
    times = []
    for _ in range(RUNS):
        clean(cwd)
        start = time.perf_counter()
        proc = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        times.append(time.perf_counter() - start)
        if proc.returncode not in (0, 1) or (proc.returncode == 1 and "nomatch" not in " ".join(argv)):
            return None, f"exit {proc.returncode} {proc.stderr.decode(errors='replace').strip()[:100]}"
    clean(cwd)
    return min(times), None


def fmt(seconds):
    return "n/a" if seconds is None else f"{seconds:.4f}"


def main():
    if ONLY and not {"dirlong", "dirshort", "batch2000"} & set(ONLY):
        return
    generate()
    rows, notes = [], []

    for key, sub, alias in (("dirlong", "long", "IMG_20~1.BMP"), ("dirshort", "short", "DSC00000.BMP")):
        if ONLY and key not in ONLY:
            continue
        d = os.path.join(ROOT, sub)
        base, why = best(["ls", "-f", d], d)
        for label, argv in ((f"{sub}: mask matching nothing", [TAVIR, "/21", "nomatch*.xyz", "x"]),
                            (f"{sub}: open one name ({alias})", [TAVIR, "/21", alias, "x"])):
            t, why = best(argv, d)
            if t is None:
                notes.append(f"{label}: tavir: {why}")
            ratio = None if t is None or base is None else t / base
            verdict = "n/a" if ratio is None else ("ok" if ratio <= 3 else f"MISS: {ratio:.2f}× > 3×")
            rows.append([label, fmt(t), f"ls -f {fmt(base)}", "n/a" if ratio is None else f"{ratio:.2f}", "≤3",
                         "", "", "", verdict])

    if not ONLY or "batch2000" in ONLY:
        d = os.path.join(ROOT, "batch")
        os.makedirs(os.path.join(d, "out"), exist_ok=True)
        target = 54 + (SIDE // 2 * 3 + 3) // 4 * 4 * (SIDE // 2)
        t, why = best([TAVIR, "/21", "*.bmp", "x"], d)
        if t is None:
            notes.append(f"batch: tavir: {why}")
        fl, why = best([FLOOR, d, str(target)], d)
        if fl is None:
            notes.append(f"batch: floor: {why}")
        peers = {}
        if WITH_PEERS:
            peers["mogrify"] = best(["mogrify", "-path", "out", "-scale", "50%", "-format", "bmp", "*.bmp"], d)
            loop = ("import glob\nfrom PIL import Image\n"
                    "for f in glob.glob('*.bmp'): Image.open(f).reduce(2).save(f[:-4] + '.dib', 'BMP')\n")
            peers["Pillow"] = best(["/usr/bin/python3", "-c", loop], d)
        for name, (s, why) in peers.items():
            if s is None:
                notes.append(f"batch: {name}: {why}")
        done = {n: s for n, (s, _) in peers.items() if s is not None}
        ratio = None if t is None or fl is None else t / fl
        misses = []
        if ratio is not None and ratio > 2:
            misses.append(f"floor {ratio:.2f}× > 2×")
        if t is not None and any(s <= t for s in done.values()):
            misses.append("a peer is faster")
        verdict = "n/a" if ratio is None else ("ok" if not misses else "MISS: " + ", ".join(misses))
        fastest = min(done.values()) if done else None
        rows.append([f"/21 over {N_BATCH} files of {SIDE}² 24-bit", fmt(t), f"floor {fmt(fl)}",
                     "n/a" if ratio is None else f"{ratio:.2f}", "≤2", fmt(peers.get("mogrify", (None,))[0]),
                     fmt(peers.get("Pillow", (None,))[0]),
                     "n/a" if fastest is None or t is None else f"{fastest / t:.1f}", verdict])

    head = ["directory case", "tavir s", "base s", "tavir/base", "target", "mogrify s", "Pillow s",
            "fastest peer/tavir", "verdict"]
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    lines = []
    for r in [head, ["-" * w for w in widths]] + rows:
        cells = [r[0].ljust(widths[0])] + [c.rjust(w) for c, w in zip(r[1:-1], widths[1:-1])] + [r[-1]]
        lines.append("  ".join(cells).rstrip())
    out = ["", f"Directories and many files, best of {RUNS} runs, wall clock", ""] + lines
    if notes:
        out += ["", "Notes:"] + [f"- {n}" for n in notes]
    out += ["",
            f"long/: {N_DIR} names IMG_20230101_NNNNNN.bmp (one alias group); short/: {N_DIR} names dscNNNNN.bmp.",
            "base = ls -f DIR > /dev/null for the directory cases; for the batch, floor_batch: list the",
            "directory, read every .bmp whole, write every .dib target, no computation."]
    text = "\n".join(out) + "\n"
    print(text, end="")
    with open(RESULTS, "a") as f:
        f.write(text)


if __name__ == "__main__":
    main()
