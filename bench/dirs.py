#!/usr/bin/env python3
"""Times tavir on large directories and appends one table to the results
file (the batch of many files is bench/batch.py).

    dirs.py BUILD_DIR WORK_DIR RESULTS_FILE

BUILD_DIR holds tavir. In WORK_DIR/dirs it writes (once):
  long/   20,000 long names sharing their first six characters, as a camera
          leaves them (IMG_20230101_000000.bmp ...), all empty but the first
  short/  20,000 8.3 names in lower case (dsc00000.bmp ...), all empty but
          the first

Cases (ratios of one run, best of BENCH_RUNS):
  a mask that matches nothing, and opening one alias (the first file), each
  against `ls -f DIR > /dev/null` (reading the directory at all): within 3x.
Environment: BENCH_RUNS (default 3), BENCH_ONLY (keys dirlong, dirshort).
"""
import glob
import os
import shutil
import struct
import subprocess
import sys
import time

from table import publish, table_lines

BUILD, WORK, RESULTS = (os.path.abspath(a) for a in sys.argv[1:4])
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
ONLY = [k for k in os.environ.get("BENCH_ONLY", "").split(",") if k]
TAVIR = os.path.join(BUILD, "tavir")
VERSION = "2"
ROOT = os.path.join(WORK, "dirs")
N_DIR = 20000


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
    for sub in ("long", "short"):
        os.makedirs(os.path.join(ROOT, sub))
    tiny = bmp(2, 2, 1)
    for i in range(N_DIR):
        for path in (os.path.join(ROOT, "long", f"IMG_20230101_{i:06d}.bmp"),
                     os.path.join(ROOT, "short", f"dsc{i:05d}.bmp")):
            with open(path, "wb") as f:
                if i == 0:
                    f.write(tiny)
    open(stamp, "w").close()


def clean(directory):
    for pattern in ("*.dib", "X"):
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
    if ONLY and not {"dirlong", "dirshort"} & set(ONLY):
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
                         verdict])

    head = ["directory case", "tavir s", "base s", "tavir/base", "target", "verdict"]
    lines = table_lines(head, rows)
    out = ["", f"Directories, best of {RUNS} runs, wall clock", ""] + lines
    if notes:
        out += ["", "Notes:"] + [f"- {n}" for n in notes]
    out += ["",
            f"long/: {N_DIR} names IMG_20230101_NNNNNN.bmp (one alias group); short/: {N_DIR} names dscNNNNN.bmp.",
            "base = ls -f DIR > /dev/null: reading the directory at all."]
    publish(out, RESULTS)


if __name__ == "__main__":
    main()
