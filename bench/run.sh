#!/usr/bin/env bash
# The tavir benchmark: installs its peers from Debian's packages when
# missing, builds tavir (Release) in bench/build, writes deterministic test
# images into bench/work, times every batch operation against the floor and
# the peers, and prints one table (also written to bench/results.txt), then
# what the window costs while the program waits (bench/idle_window.sh), the
# file dialog, large directories and many files at once (bench/batch.py).
#
#   bash bench/run.sh
#
# Environment: BENCH_RUNS (best of, default 3), BENCH_TIMEOUT (seconds per
# run, default 120), BENCH_SLOW (a run slower than this is not repeated,
# default 20), BENCH_ONLY (e.g. "r21,cut,gray": only those operations;
# "idle", "dialog", "dirlong", "dirshort" and "batch" for the other parts),
# BENCH_PEERS=0 (tavir, cp and the floors only).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$here/build"
work="$here/work"

# 1. Debian packages: the build, the image generator and the peers.
want=(cmake g++ gcc make pkg-config libsdl2-dev libgtest-dev
      python3 python3-numpy python3-pil imagemagick libvips-tools netpbm
      strace xvfb xauth xdotool)
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  # A peer that cannot be installed shows as n/a; the build tools must come.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null ||
    for p in "${missing[@]}"; do
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        "$p" >/dev/null || echo "warning: could not install $p"
    done
fi

# 2. tavir, tavir-single, screen_driver, display-bench and dialog-bench in
#    Release (all but tavir are built with the tests switched on), and the
#    floor program.
echo "Building tavir (Release) in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVIR_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target tavir tavir-single screen_driver display-bench dialog-bench >/dev/null
cc -O2 -o "$build/floor" "$here/floor.c"
cc -O2 -o "$build/floor_batch" "$here/floor_batch.c"

# 3. Test images (regenerated only when the generator's version changes).
/usr/bin/python3 "$here/genimages.py" "$work"

# Whether BENCH_ONLY names this part (or is unset).
wanted() { [ -z "${BENCH_ONLY:-}" ] || [[ ",${BENCH_ONLY}," == *",$1,"* ]]; }

# 4. Timing and the table (the results file starts here).
: >"$here/results.txt"
/usr/bin/python3 "$here/bench.py" "$build" "$work" "$here/results.txt"

# 5. The window while the program waits for a key.
if wanted idle; then
  idle=$(bash "$here/idle_window.sh" "$build/screen_driver")
  echo "$idle"
  printf '\n%s\n' "$idle" >>"$here/results.txt"
fi

# 6. The file dialog, headless: Enter on a mask to the drawn list, beside one
#    listing of the directory (BENCH_ONLY=dialog for this alone).
if wanted dialog; then
  { echo; echo "File dialog, headless: Enter on C:\\WORK\\*.bmp to the drawn list (long-named files)"
    "$build/dialog-bench" 200 20000; } | tee -a "$here/results.txt"
fi

# 7. Large directories (appended to the table).
/usr/bin/python3 "$here/dirs.py" "$build" "$work" "$here/results.txt"

# 8. Many files at once: tavir against the peers on every core and the
#    parallel floor, and its system calls per file (BENCH_ONLY=batch).
/usr/bin/python3 "$here/batch.py" "$build" "$work" "$here/results.txt"
echo "Table written to $here/results.txt"
