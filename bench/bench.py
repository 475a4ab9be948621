#!/usr/bin/env python3
"""Times tavir against the floor and its peers and prints one table.

    bench.py BUILD_DIR WORK_DIR RESULTS_FILE

BUILD_DIR holds tavir, tavir-single and floor; WORK_DIR the test images of
genimages.py; the table is appended to RESULTS_FILE (run.sh starts it).
Environment: BENCH_RUNS (default 3, best of), BENCH_TIMEOUT (default 120
seconds per run), BENCH_SLOW (default 20: a run slower than this many seconds
is not repeated), BENCH_ONLY (comma-separated operation keys, e.g.
"r21,gray", to run only those; "view" for the viewers' figures; nothing
when none of them is named), BENCH_PEERS=0 (skip the peers).
"""
import os
import shutil
import signal
import subprocess
import sys
import time

from table import publish, table_lines

BUILD, WORK, RESULTS = (os.path.abspath(a) for a in sys.argv[1:4])
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
TIMEOUT = float(os.environ.get("BENCH_TIMEOUT", "120"))
SLOW = float(os.environ.get("BENCH_SLOW", "20"))
ONLY = [k for k in os.environ.get("BENCH_ONLY", "").split(",") if k]
WITH_PEERS = os.environ.get("BENCH_PEERS", "1") != "0"
PY = "/usr/bin/python3"
TAVIR = os.path.join(BUILD, "tavir")
SINGLE = os.path.join(BUILD, "tavir-single")
FLOOR = os.path.join(BUILD, "floor")
MIX = [f"mix/m{k:02d}.bmp" for k in range(16)]
PEERS = ["ImageMagick", "vips", "Pillow", "netpbm"]


def row_bytes(width, bits):
    return (width * bits + 31) // 32 * 4


def bmp_size(width, height, bits):
    table = {24: 0, 8: 1024, 4: 64}[bits]
    return 54 + table + row_bytes(width, bits) * height


def pil(code):
    return [PY, "-c", "from PIL import Image\n" + code]


def im(*args):
    return ["convert", *args, "BMP3:p.bmp"]


def sh(script):
    return ["bash", "-o", "pipefail", "-c", script]


NP_MEAN = ("import numpy as np\n"
           f"files = {MIX!r}\n"
           "s = np.zeros((2048, 2048, 3), np.uint16)\n"
           "for f in files: s += np.asarray(Image.open(f), np.uint8)\n"
           "Image.fromarray((s // len(files)).astype(np.uint8)).save('p.bmp')\n")
FAST = "method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE"
CUT_BAND = f"photo24.bmp@{54 + 1024 * row_bytes(4096, 24)}+{2048 * row_bytes(4096, 24)}"

# key, label, tavir argv, tavir's target, target size, floor inputs, cp source,
# limit (tavir/floor), peers {name: argv or (argv, note)}
OPS = [
    ("r21", "/21 24-bit 4096²", [TAVIR, "/21", "photo24.bmp", "t.bmp"], "t.bmp",
     bmp_size(2048, 2048, 24), ["photo24.bmp"], "photo24.bmp", 2, {
         "ImageMagick": im("photo24.bmp", "-scale", "50%"),
         "vips": ["vips", "shrink", "photo24.bmp", "p.bmp", "2", "2"],
         "Pillow": pil("Image.open('photo24.bmp').reduce(2).save('p.bmp')"),
         "netpbm": sh("bmptopnm photo24.bmp | pamscale -reduce 2 | ppmtobmp > p.bmp"),
     }),
    ("r20", "/20 24-bit 4096²", [TAVIR, "/20", "photo24.bmp", "t.bmp"], "t.bmp",
     bmp_size(2048, 2048, 24), ["photo24.bmp"], "photo24.bmp", 2, {
         "ImageMagick": im("photo24.bmp", "-sample", "50%"),
         "vips": ["vips", "subsample", "photo24.bmp", "p.bmp", "2", "2"],
         "Pillow": pil("Image.open('photo24.bmp').resize((2048, 2048), Image.NEAREST).save('p.bmp')"),
         "netpbm": sh("bmptopnm photo24.bmp | pamscale -reduce 2 -nomix | ppmtobmp > p.bmp"),
     }),
    ("r51", "/51 24-bit 4096²", [TAVIR, "/51", "photo24.bmp", "t.bmp"], "t.bmp",
     bmp_size(819, 819, 24), ["photo24.bmp"], "photo24.bmp", 2, {
         "ImageMagick": im("photo24.bmp", "-scale", "20%"),
         "vips": ["vips", "shrink", "photo24.bmp", "p.bmp", "5", "5"],
         "Pillow": pil("Image.open('photo24.bmp').reduce(5).save('p.bmp')"),
         "netpbm": sh("bmptopnm photo24.bmp | pamscale -reduce 5 | ppmtobmp > p.bmp"),
     }),
    ("r21p8", "/21 8-bit 4096²", [TAVIR, "/21", "pal8.bmp", "t.bmp"], "t.bmp",
     bmp_size(2048, 2048, 8), ["pal8.bmp"], "pal8.bmp", 2, {
         "ImageMagick": (im("pal8.bmp", "-scale", "50%"), "averages colours"),
         "vips": (["vips", "shrink", "pal8.bmp", "p.bmp", "2", "2"], "averages colours"),
         "Pillow": (pil("Image.open('pal8.bmp').convert('RGB').reduce(2).save('p.bmp')"),
                    "via RGB: reduce() refuses P images"),
         "netpbm": (sh("bmptopnm pal8.bmp | pamscale -reduce 2 | ppmtobmp > p.bmp"), "averages colours"),
     }),
    ("r21p4", "/21 4-bit 4096²", [TAVIR, "/21", "pal4.bmp", "t.bmp"], "t.bmp",
     bmp_size(2048, 2048, 4), ["pal4.bmp"], "pal4.bmp", 2, {
         "ImageMagick": (im("pal4.bmp", "-scale", "50%"), "averages colours"),
         "vips": (["vips", "shrink", "pal4.bmp", "p.bmp", "2", "2"], "averages colours"),
         "Pillow": (pil("Image.open('pal4.bmp').convert('RGB').reduce(2).save('p.bmp')"),
                    "via RGB: reduce() refuses P images"),
         "netpbm": (sh("bmptopnm pal4.bmp | pamscale -reduce 2 | ppmtobmp > p.bmp"), "averages colours"),
     }),
    ("enl", "enlarge ×2 24-bit 2048²", [SINGLE, "*", "2", "small24.bmp", "t.bmp"], "t.bmp",
     bmp_size(4096, 4096, 24), ["small24.bmp"], "small24.bmp", 2, {
         "ImageMagick": im("small24.bmp", "-sample", "200%"),
         "vips": ["vips", "zoom", "small24.bmp", "p.bmp", "2", "2"],
         "Pillow": pil("Image.open('small24.bmp').resize((4096, 4096), Image.NEAREST).save('p.bmp')"),
         "netpbm": sh("bmptopnm small24.bmp | pamenlarge 2 | ppmtobmp > p.bmp"),
     }),
    ("cut", "cut 2048² from centre of 4096²", [TAVIR, "^5", "photo24.bmp", "t.bmp", "2048", "2048"],
     "t.bmp", bmp_size(2048, 2048, 24), [CUT_BAND], "photo24.bmp", 2, {
         "ImageMagick": im("photo24.bmp", "-gravity", "center", "-crop", "2048x2048+0+0", "+repage"),
         "vips": ["vips", "extract_area", "photo24.bmp", "p.bmp", "1024", "1024", "2048", "2048"],
         "Pillow": pil("Image.open('photo24.bmp').crop((1024, 1024, 3072, 3072)).save('p.bmp')"),
         "netpbm": sh("bmptopnm photo24.bmp | pamcut -left 1024 -top 1024 -width 2048 -height 2048"
                      " | ppmtobmp > p.bmp"),
     }),
    ("mix", "mix 16 × 2048² 24-bit", [TAVIR, "&", "mix/*.bmp", "t.bmp"], "t.bmp",
     bmp_size(2048, 2048, 24), MIX, MIX[0], 2, {
         "ImageMagick": im(*MIX, "-evaluate-sequence", "mean"),
         "vips": (sh(f"vips sum '{' '.join(MIX)}' s.v && vips linear s.v p.bmp 0.0625 0 --uchar"),
                  "sum, then linear"),
         "Pillow": (pil(NP_MEAN), "numpy sum of 16, divided"),
     }),
    ("c248", "24→8 photo (>256 cells)", [TAVIR, "-", "photo24.bmp", "t.bmp"], "t.bmp",
     bmp_size(4096, 4096, 8), ["photo24.bmp", "photo24.bmp"], "photo24.bmp", 3, {
         "ImageMagick": im("photo24.bmp", "+dither", "-colors", "256"),
         "Pillow": (pil(f"Image.open('photo24.bmp').quantize(256, {FAST}).save('p.bmp')"),
                    "quantize fast octree"),
         "netpbm": sh("bmptopnm photo24.bmp | pnmquant 256 | ppmtobmp -bpp 8 > p.bmp"),
     }),
    ("c248f", "24→8 ≤256 colours", [TAVIR, "-", "few24.bmp", "t.bmp"], "t.bmp",
     bmp_size(4096, 4096, 8), ["few24.bmp", "few24.bmp"], "few24.bmp", 3, {
         "ImageMagick": im("few24.bmp", "+dither", "-colors", "256"),
         "Pillow": (pil(f"Image.open('few24.bmp').quantize(256, {FAST}).save('p.bmp')"),
                    "quantize fast octree"),
         "netpbm": sh("bmptopnm few24.bmp | pnmquant 256 | ppmtobmp -bpp 8 > p.bmp"),
     }),
    ("c84", "8→4 4096²", [TAVIR, "-", "pal8.bmp", "t.bmp"], "t.bmp",
     bmp_size(4096, 4096, 4), ["pal8.bmp", "pal8.bmp"], "pal8.bmp", 2, {
         "ImageMagick": im("pal8.bmp", "+dither", "-colors", "16"),
         "Pillow": (pil(f"Image.open('pal8.bmp').convert('RGB').quantize(16, {FAST}).save('p.bmp')"),
                    "writes 8-bit: Pillow has no 4-bit BMP writer"),
         "netpbm": sh("bmptopnm pal8.bmp | pnmquant 16 | ppmtobmp -bpp 4 > p.bmp"),
     }),
    ("c48", "4→8 4096²", [TAVIR, "-", "pal4.bmp", "t.bmp"], "t.bmp",
     bmp_size(4096, 4096, 8), ["pal4.bmp"], "pal4.bmp", 2, {
         "ImageMagick": (im("pal4.bmp", "-type", "Palette"),
                         "writes 4-bit again: its BMP writer picks the depth"),
         "Pillow": pil("Image.open('pal4.bmp').save('p.bmp')"),
         "netpbm": sh("bmptopnm pal4.bmp | ppmtobmp -bpp 8 > p.bmp"),
     }),
    ("gray", "gray 24-bit photo 4096²", [TAVIR, "-", "photo24.bmp", "t.bmp/"], "t.bmp",
     bmp_size(4096, 4096, 8), ["photo24.bmp"], "photo24.bmp", 2, {
         "ImageMagick": im("photo24.bmp", "-colorspace", "gray"),
         "vips": ["vips", "colourspace", "photo24.bmp", "p.bmp", "b-w"],
         "Pillow": pil("Image.open('photo24.bmp').convert('L').save('p.bmp')"),
         "netpbm": sh("bmptopnm photo24.bmp | ppmtopgm | ppmtobmp > p.bmp"),
     }),
]

SCRATCH = ["t.bmp", "t.bmp", "p.bmp", "c.bmp", "f.bmp", "s.v"]


def clean():
    for name in SCRATCH:
        try:
            os.remove(os.path.join(WORK, name))
        except FileNotFoundError:
            pass


def run_once(argv):
    """Runs argv in WORK; returns (seconds, None) or (None, reason)."""
    clean()
    start = time.perf_counter()
    try:
        proc = subprocess.Popen(argv, cwd=WORK, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True)
    except OSError as e:
        return None, f"cannot start: {e.strerror}"
    try:
        _, err = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)  # its own process group only
        proc.communicate()
        return None, f"timed out after {TIMEOUT:g} s"
    seconds = time.perf_counter() - start
    if proc.returncode != 0:
        last = err.decode(errors="replace").strip().splitlines()[-1:] or [""]
        return None, f"exit {proc.returncode} {last[0][:100]}"
    return seconds, None


def best_of(argv, output):
    """Best wall-clock time of RUNS runs; output must exist afterwards."""
    if shutil.which(argv[0]) is None:
        return None, f"{argv[0]} not installed", 0
    best, runs = None, 0
    for _ in range(RUNS):
        seconds, why = run_once(argv)
        if seconds is None:
            return None, why, runs
        path = os.path.join(WORK, output)
        if not os.path.exists(path) or os.path.getsize(path) == 0:
            return None, f"no {output} written", runs
        runs += 1
        best = seconds if best is None else min(best, seconds)
        if seconds > SLOW:
            break
    return best, None, runs


def fmt(seconds):
    return "n/a" if seconds is None else f"{seconds:.3f}"


def display_figures():
    """The lines of display-bench: the 8-bit view and the scroll steps."""
    argv = [os.path.join(BUILD, "display-bench"), str(RUNS)]
    try:
        proc = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=TIMEOUT, check=False)
    except (OSError, subprocess.TimeoutExpired) as e:
        return [f"  display-bench: {e}"]
    if proc.returncode != 0:
        return [f"  display-bench: exit {proc.returncode}"]
    return ["  " + line for line in proc.stdout.decode().splitlines()]


def main():
    ops = [op for op in OPS if not ONLY or op[0] in ONLY]
    if not ops and "view" not in ONLY:
        return
    rows, notes = [], []
    total_start = time.perf_counter()
    for key, label, targv, tout, tsize, finputs, cpsrc, limit, peers in ops:
        print(f"-- {label}", flush=True)
        t, why, _ = best_of(targv, tout)
        if t is None:
            notes.append(f"{label}: tavir: {why}")
        else:
            got = os.path.getsize(os.path.join(WORK, tout))
            if got != tsize:
                notes.append(f"{label}: tavir wrote {got} bytes, expected {tsize}")
        cp, why, _ = best_of(["cp", cpsrc, "c.bmp"], "c.bmp")
        fl, why, _ = best_of([FLOOR, "f.bmp", str(tsize), *finputs], "f.bmp")
        if fl is None:
            notes.append(f"{label}: floor: {why}")
        peer_times = {}
        for name in PEERS:
            entry = peers.get(name) if WITH_PEERS else None
            if entry is None:
                peer_times[name] = None
                continue
            argv, note = entry if isinstance(entry, tuple) else (entry, None)
            s, why, runs = best_of(argv, "p.bmp")
            peer_times[name] = s
            if s is None:
                notes.append(f"{label}: {name}: {why}")
            elif runs < RUNS:
                notes.append(f"{label}: {name}: {runs} run only (slower than {SLOW:g} s)")
            if note and s is not None:
                notes.append(f"{label}: {name}: {note}")
        clean()
        done = [s for s in peer_times.values() if s is not None]
        fastest = min(done) if done else None
        ratio = None if t is None or fl is None else t / fl
        speedup = None if t is None or fastest is None else fastest / t
        verdict = "n/a"
        if ratio is not None:
            misses = []
            if ratio > limit:
                misses.append(f"floor {ratio:.2f}× > {limit}×")
            if speedup is not None and speedup <= 1:
                misses.append("a peer is faster")
            verdict = "ok" if not misses else "MISS: " + ", ".join(misses)
            if speedup is None:
                verdict += " (no peer timed)"
        rows.append([label, fmt(t), fmt(cp), fmt(fl),
                     "n/a" if ratio is None else f"{ratio:.2f}", f"≤{limit}"] +
                    [fmt(peer_times[n]) for n in PEERS] +
                    ["n/a" if speedup is None else f"{speedup:.1f}", verdict])

    head = ["operation", "tavir s", "cp s", "floor s", "tavir/floor", "target"] + \
        [f"{n} s" for n in PEERS] + ["fastest peer/tavir", "verdict"]
    lines = table_lines(head, rows)
    elapsed = time.perf_counter() - total_start
    out = [f"tavir benchmark, best of {RUNS} runs, wall clock; {os.cpu_count()} CPUs; "
           f"{time.strftime('%Y-%m-%d %H:%M')}; {elapsed:.0f} s in all", ""] + lines
    if notes:
        out += ["", "Notes:"] + [f"- {n}" for n in notes]
    out += ["",
            "floor = read of the bytes the operation needs (whole source; twice for 24→8 and 8→4;",
            "        the 2048 rows of the fragment for the cut; all 16 members for the mix) and a write",
            "        of a file of the target's size, no computation. cp = cp of the source (mix: one member).",
            "Every peer reads and writes BMP itself (vips through its ImageMagick loader and saver;",
            "netpbm through bmptopnm/ppmtobmp, counted in its time); Pillow's time includes starting Python."]
    if not ONLY or "view" in ONLY:
        out += ["", "Viewers on the headless back end (display-bench, best of "
                f"{RUNS}; targets: view within 3x of reading the file, a scroll step within 2x of its strip):"]
        out += display_figures()
    print()
    publish(out, RESULTS)


if __name__ == "__main__":
    main()
