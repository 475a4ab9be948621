#!/usr/bin/env bash
# The real SDL2 back end end to end: runs tools/screen_driver under Xvfb and
# plays the user with xdotool. Latin text and Cyrillic (Scroll Lock) typed into the line
# editor must come back as code-page-866 bytes, a click as its text cell, keys
# as DOS keys, and Alt+X must leave through the exit screen with status 0.
#
# Deterministic without sleeping: every step waits for the window
# (xdotool search --sync) or for the driver's own line on standard output,
# which it prints once it reads input (see tools/screen_driver.cpp). Each
# wait has a deadline, so a broken build fails in seconds instead of hanging.
#
# Usage: window_e2e_test.sh SCREEN_DRIVER   (exit 77 = skipped)
set -u
driver=${1:?usage: window_e2e_test.sh SCREEN_DRIVER}

skip() {
  echo "SKIPPED: $*"
  exit 77
}

if [[ ${TAVIR_E2E_UNDER_XVFB:-} != 1 ]]; then
  for tool in xvfb-run xauth xdotool; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (apt-get install xvfb xauth xdotool)"
  done
  unset WAYLAND_DISPLAY SDL_VIDEODRIVER
  export TAVIR_E2E_UNDER_XVFB=1 SDL_AUDIODRIVER=dummy
  exec timeout 90 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$driver"
fi

work=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- driver's standard error:"
  cat "$work/err"
  exit 1
}

mkfifo "$work/out"
"$driver" >"$work/out" 2>"$work/err" &
pid=$!
exec 3<"$work/out"

# Reads the driver's lines until one matches the pattern; the line is in $got.
expect() {
  local line
  while IFS= read -r -t 20 line <&3; do
    echo "< $line"
    if [[ $line == $1 ]]; then
      got=$line
      return 0
    fi
  done
  fail "no line like '$1' from the driver"
}

check() {  # check WHAT EXPECTED ACTUAL
  [[ $2 == "$3" ]] || fail "$1: expected '$2', got '$3'"
  echo "ok: $1"
}

expect "ready edit"
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
[[ -n $window ]] || fail "no visible window of the driver"
xdotool windowfocus --sync "$window"

# "Abc Жук" (Ж 86h, у E3h, к AAh in code page 866). The Cyrillic letters are
# typed on the Latin keys under Scroll Lock, the program's own Russian layout:
# xdotool types a letter missing from the keymap by rebinding a spare key
# code for it and undoing that at once, and a program that reads the key
# after the undo sees no letter, so typing Cyrillic directly loses letters at
# random (and this Xvfb does not take a keymap with a Russian group).
# Scroll Lock applies to the keys the program reads after it, so each toggle
# waits until the program has taken the key before it.
xdotool type --delay 30 'Abc '
expect "got 20"
xdotool key Scroll_Lock
xdotool type --delay 30 ':er'
expect "got 72"
xdotool key Scroll_Lock Return
expect "text*"
check "edited text" "text 41 62 63 20 86 E3 AA" "$got"

expect "ready click"
eval "$(xdotool getwindowgeometry --shell "$window")"
scale=$((WIDTH / 640))
((scale >= 1)) || fail "window narrower than the screen mode: ${WIDTH}x${HEIGHT}"
# The middle of the cell at row 10, column 21: pixel (164, 133).
xdotool mousemove --window "$window" $((164 * scale)) $((133 * scale))
xdotool mousedown 1
expect "click*"
check "click cell" "click 10 21" "$got"
xdotool mouseup 1

expect "ready keys"
xdotool type q
expect "key*"
check "ordinary key" "key 71" "$got"
xdotool key F1
expect "key*"
check "extended key" "key 00 3B" "$got"

xdotool key alt+x
rest=$(timeout 20 cat <&3)
wait "$pid"
status=$?
pid=
echo "$rest" | sed 's/^/< /'
[[ $rest != *key* ]] || fail "Alt+X reached the program as a key"
[[ -n ${rest//[[:space:]]/} ]] || fail "the exit screen printed nothing on the console"
check "exit status" 0 "$status"
echo "PASSED"
