#!/usr/bin/env bash
# What the window costs while the program waits: runs tools/screen_driver
# under Xvfb, lets it wait in the line editor (graphics mode, the cursor
# blinking) for 10 s, and prints the processor time the program and the X
# server used in that time, as per cent of one core.
#
#   bash bench/idle_window.sh [SCREEN_DRIVER]
#
# Without an argument it builds screen_driver (Release) in bench/build.
# Environment: IDLE_SECONDS (default 10), IDLE_DISPLAY (the Xvfb screen,
# default 1920x1080x24). Needs xvfb-run, xauth and xdotool; prints a
# "skipped" line without them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
seconds=${IDLE_SECONDS:-10}
display=${IDLE_DISPLAY:-1920x1080x24}

if [[ ${TAVIR_IDLE_UNDER_XVFB:-} != 1 ]]; then
  for tool in xvfb-run xauth xdotool; do
    if ! command -v "$tool" >/dev/null; then
      echo "window idle: skipped ($tool is not installed)"
      exit 0
    fi
  done
  driver=${1:-}
  if [[ -z $driver ]]; then
    build="$here/build"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVIR_TESTS=ON >/dev/null
    cmake --build "$build" -j4 --target screen_driver >/dev/null
    driver="$build/screen_driver"
  fi
  unset WAYLAND_DISPLAY SDL_VIDEODRIVER
  export TAVIR_IDLE_UNDER_XVFB=1 SDL_AUDIODRIVER=dummy
  exec xvfb-run -a -s "-screen 0 $display" "$0" "$driver"
fi

driver=$1
work=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Processor time of a process so far, in clock ticks (user + system).
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

mkfifo "$work/out"
"$driver" >"$work/out" 2>"$work/err" &
pid=$!
exec 3<"$work/out"
line=
while IFS= read -r -t 20 line <&3; do [[ $line == "ready edit" ]] && break; done
[[ $line == "ready edit" ]] || { echo "window idle: the driver did not start"; cat "$work/err"; exit 1; }
xdotool search --sync --onlyvisible --pid "$pid" >/dev/null

# The X server this script runs under (xvfb-run's child).
server=$(pgrep -n -x Xvfb -P "$(ps -o ppid= -p $$ | tr -d ' ')" || pgrep -n -x Xvfb)
hz=$(getconf CLK_TCK)
p0=$(ticks "$pid")
s0=$(ticks "$server")
t0=$(date +%s.%N)
sleep "$seconds"
p1=$(ticks "$pid")
s1=$(ticks "$server")
t1=$(date +%s.%N)
awk -v p="$((p1 - p0))" -v s="$((s1 - s0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v d="$display" 'BEGIN {
  wall = t1 - t0
  printf "window idle (line editor, cursor blinking, %.1f s, Xvfb %s): program %.1f %% of a core, X server %.1f %%\n",
         wall, d, 100 * p / hz / wall, 100 * s / hz / wall
}'
