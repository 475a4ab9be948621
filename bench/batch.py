#!/usr/bin/env python3
"""Times `tavir /21 '*.bmp' x` over many files against the peers run on
every core and against the floors, counts tavir's system calls per file, and
appends one table to the results file.

    batch.py BUILD_DIR WORK_DIR RESULTS_FILE

BUILD_DIR holds tavir and floor_batch. In WORK_DIR/batch it writes (once)
small/ with 2,000 BMP files of 64 x 64 and medium/ with 200 of 1024 x 1024,
all 24 bit. In each directory, with N = the CPUs this process may use
(sched_getaffinity) and every file in the page cache:

  tavir            tavir /21 '*.bmp' x (its default number of workers)
  tavir --jobs=1   the same, one file after another; "n/a (tavir has no
                   --jobs)" where the binary does not take the option
  mogrify -P N     ImageMagick's mogrify -scale 50% over xargs -P N, the
                   files split into N equal parts
  Pillow Pool(N)   reduce(2) and save, over multiprocessing.Pool(N)
  loop             floor_batch: list, read every file, write every target,
                   no computation, one file after another
  parallel floor   N floor_batch processes started at once, each over every
                   N-th file of the listing

Each command runs BENCH_RUNS times (default 3), the commands taking turns,
and the best time counts; the ratios are those of one run. Targets: tavir at
most 0.4x the fastest parallel peer and 2.5x the parallel floor on the small
files, 0.3x and 2x on the medium ones. Then `strace -f -c` counts the system
calls of `tavir --jobs=1` over the 2,000 small files (of the plain run where
there is no --jobs): at most 10 a file.
Environment: BENCH_RUNS, BENCH_ONLY (key batch), BENCH_PEERS=0 (no mogrify,
no Pillow).
"""
import glob
import math
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

from table import publish, table_lines

BUILD, WORK, RESULTS = (os.path.abspath(a) for a in sys.argv[1:4])
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
ONLY = [k for k in os.environ.get("BENCH_ONLY", "").split(",") if k]
WITH_PEERS = os.environ.get("BENCH_PEERS", "1") != "0"
TAVIR = os.path.join(BUILD, "tavir")
FLOOR = os.path.join(BUILD, "floor_batch")
PY = "/usr/bin/python3"
VERSION = "1"
ROOT = os.path.join(WORK, "batch")
CPUS = len(os.sched_getaffinity(0))
# name, files, side, target (tavir / fastest parallel peer), target (tavir / parallel floor)
CASES = [("small", 2000, 64, 0.4, 2.5), ("medium", 200, 1024, 0.3, 2.0)]
NO_JOBS = "n/a (tavir has no --jobs)"


def row_bytes(width):
    return (width * 3 + 3) // 4 * 4


def bmp(side, seed):
    """A 24-bit BMP of side x side: a gradient that differs per file."""
    body = np.zeros((side, row_bytes(side)), np.uint8)
    y, x = np.mgrid[0:side, 0:side * 3]
    body[:, :side * 3] = ((x * 7 + y * 13 + seed * 31) & 255).astype(np.uint8)
    size = 54 + body.size
    head = b"BM" + size.to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little")
    info = b"".join(v.to_bytes(4, "little") for v in (40, side, side)) + (1).to_bytes(2, "little") + \
        (24).to_bytes(2, "little") + bytes(4) + body.size.to_bytes(4, "little") + \
        b"".join(v.to_bytes(4, "little") for v in (2835, 2835, 0, 0))
    return head + info + body.tobytes()


def generate():
    stamp = os.path.join(ROOT, ".batch-" + VERSION)
    if os.path.exists(stamp):
        return
    shutil.rmtree(ROOT, ignore_errors=True)
    for name, files, side, _, _ in CASES:
        d = os.path.join(ROOT, name)
        os.makedirs(os.path.join(d, "out"))
        for i in range(files):
            with open(os.path.join(d, f"p{i:05d}.bmp"), "wb") as f:
                f.write(bmp(side, i))
    open(stamp, "w").close()


def clean(d):
    for path in glob.glob(os.path.join(d, "*.dib")) + glob.glob(os.path.join(d, "out", "*")):
        os.remove(path)


def outputs(d, where):
    return len(glob.glob(os.path.join(d, "*.dib") if where == "." else os.path.join(d, "out", "*")))


def run_once(argvs, d):
    """Starts every argv at once in d and waits for all; (seconds, None) or (None, reason)."""
    start = time.perf_counter()
    procs = [subprocess.Popen(a, cwd=d, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE) for a in argvs]
    errors = [p.communicate()[1] for p in procs]
    seconds = time.perf_counter() - start
    for p, err in zip(procs, errors):
        if p.returncode != 0:
            last = err.decode(errors="replace").strip().splitlines()[-1:] or [""]
            return None, f"exit {p.returncode} {last[0][:100]}"
    return seconds, None


def pillow_pool(parts):
    code = ("import glob\nfrom multiprocessing import Pool\nfrom PIL import Image\n"
            "def one(f):\n    Image.open(f).reduce(2).save('out/' + f[:-4] + '.dib', 'BMP')\n"
            "if __name__ == '__main__':\n    files = sorted(glob.glob('*.bmp'))\n"
            f"    with Pool({parts}) as pool:\n"
            f"        pool.map(one, files, chunksize=max(1, len(files) // {4 * parts}))\n")
    return [[PY, "-c", code]]


def takes_jobs():
    """Whether tavir takes --jobs=1: it reduces a one-file list with it."""
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "a.bmp"), "wb") as f:
            f.write(bmp(4, 0))
        proc = subprocess.run([TAVIR, "--jobs=1", "/21", "a.bmp", "b.bmp"], cwd=d, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return proc.returncode == 0 and os.path.exists(os.path.join(d, "b.bmp"))


def calls_per_file(argv, d, files):
    """System calls of argv in d (strace -f -c) divided by the number of files."""
    if shutil.which("strace") is None:
        return None, "strace not installed"
    clean(d)
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as log:
        proc = subprocess.run(["strace", "-f", "-c", "-o", log.name, *argv], cwd=d, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        lines = log.read().splitlines()
    clean(d)
    if proc.returncode != 0:
        return None, f"exit {proc.returncode}"
    total = [line.split() for line in lines if line.split()[-1:] == ["total"]]
    if not total:
        return None, "no total in the strace summary"
    return int(total[0][3]) / files, None


def fmt(seconds):
    return "n/a" if seconds is None else f"{seconds:.4f}"


def main():
    if ONLY and "batch" not in ONLY:
        return
    generate()
    jobs = takes_jobs()
    rows, notes = [], []
    for name, files, side, peer_target, floor_target in CASES:
        d = os.path.join(ROOT, name)
        half = side // 2
        target_size = 54 + row_bytes(half) * half
        per_part = math.ceil(files / CPUS)
        commands = {  # label: (argvs started at once, where the targets go)
            "tavir": ([[TAVIR, "/21", "*.bmp", "x"]], "."),
            "tavir --jobs=1": ([[TAVIR, "--jobs=1", "/21", "*.bmp", "x"]], ".") if jobs else None,
            "mogrify": ([["bash", "-c", f"printf '%s\\0' *.bmp | xargs -0 -P {CPUS} -n {per_part} "
                          "mogrify -path out -scale 50% -format bmp"]], "out") if WITH_PEERS else None,
            "Pillow": (pillow_pool(CPUS), "out") if WITH_PEERS else None,
            "loop": ([[FLOOR, ".", str(target_size)]], "."),
            "parallel floor": ([[FLOOR, ".", str(target_size), str(k), str(CPUS)] for k in range(CPUS)], "."),
        }
        if WITH_PEERS and shutil.which("mogrify") is None:
            commands["mogrify"] = None
            notes.append(f"{name}: mogrify not installed")
        print(f"-- /21 over {files} files of {side}²", flush=True)
        best, failed = {}, set()
        for _ in range(RUNS):
            for label, spec in commands.items():
                if spec is None or label in failed:
                    continue
                argvs, where = spec
                clean(d)
                seconds, why = run_once(argvs, d)
                if seconds is None or outputs(d, where) != files:
                    failed.add(label)
                    notes.append(f"{name}: {label}: {why or f'{outputs(d, where)} targets, not {files}'}")
                    continue
                best[label] = min(best.get(label, seconds), seconds)
        clean(d)
        t = best.get("tavir")
        peers = [best[p] for p in ("mogrify", "Pillow") if p in best]
        fastest = min(peers) if peers else None
        floor = best.get("parallel floor")
        vs_peer = None if t is None or fastest is None else t / fastest
        vs_floor = None if t is None or floor is None else t / floor
        misses = []
        if vs_peer is not None and vs_peer > peer_target:
            misses.append(f"peer {vs_peer:.2f}× > {peer_target}×")
        if vs_floor is not None and vs_floor > floor_target:
            misses.append(f"floor {vs_floor:.2f}× > {floor_target}×")
        verdict = "n/a" if vs_floor is None else ("ok" if not misses else "MISS: " + ", ".join(misses))
        if vs_peer is None and vs_floor is not None:
            verdict += " (no peer timed)"
        jobs1 = fmt(best.get("tavir --jobs=1")) if jobs else NO_JOBS
        rows.append([f"{files} × {side}²", fmt(t), jobs1, fmt(best.get("mogrify")), fmt(best.get("Pillow")),
                     fmt(best.get("loop")), fmt(floor), "n/a" if vs_peer is None else f"{vs_peer:.2f}",
                     "n/a" if vs_floor is None else f"{vs_floor:.2f}", f"≤{peer_target}, ≤{floor_target}", verdict])

    small = os.path.join(ROOT, CASES[0][0])
    counted = [TAVIR, "--jobs=1", "/21", "*.bmp", "x"] if jobs else [TAVIR, "/21", "*.bmp", "x"]
    per_file, why = calls_per_file(counted, small, CASES[0][1])
    if per_file is None:
        calls = f"n/a ({why})"
    else:
        calls = f"{per_file:.1f} ({'ok' if per_file <= 10 else 'MISS'}: target ≤ 10)"

    head = ["files", "tavir s", "tavir --jobs=1 s", f"mogrify -P{CPUS} s", f"Pillow Pool({CPUS}) s", "loop s",
            "parallel floor s", "tavir/fastest peer", "tavir/parallel floor", "targets", "verdict"]
    lines = table_lines(head, rows)
    out = ["", f"Many files: tavir /21 '*.bmp' x, 24-bit, best of {RUNS} runs taking turns, wall clock; "
           f"{CPUS} CPUs", ""] + lines
    out += ["", f"system calls per file, strace -f -c of {shlex.join(['tavir'] + counted[1:])} over "
            f"{CASES[0][1]} files{'' if jobs else ' (tavir has no --jobs: its one run)'}: {calls}"]
    if notes:
        out += ["", "Notes:"] + [f"- {n}" for n in notes]
    out += ["",
            f"mogrify -P{CPUS}: mogrify -path out -scale 50% -format bmp over xargs -P {CPUS}, the files in "
            f"{CPUS} parts; Pillow Pool({CPUS}): reduce(2) and save over",
            f"multiprocessing.Pool({CPUS}), Python's start included. loop = floor_batch: list the directory, "
            "read every .bmp whole, write every .dib target,",
            f"no computation; parallel floor = {CPUS} floor_batch processes started at once, each over one file "
            f"in {CPUS} of the listing."]
    publish(out, RESULTS)


if __name__ == "__main__":
    main()
