#!/usr/bin/env bash
# The real SDL2 back end end to end: runs tools/screen_driver under Xvfb and
# plays the user with xdotool. Latin text and Cyrillic (Scroll Lock) typed into the line
# editor must come back as code-page-866 bytes, a click as its text cell, keys
# as DOS keys, and Alt+X must leave through the exit screen with status 0.
#
# The window: on a 1600 x 1200 display it opens at 1280 x 960 (the largest
# whole multiple of 640 x 480 that fits) and keeps that size through every
# video mode, each filling the whole window (4:3); resized by the user, the
# picture stays 4:3 and centred, and sharp at an in-between size (every
# pixel the same size, measured on stripes in 1000 x 700); Alt+Enter toggles full
# screen and reaches the program as no key. Where the picture is comes from
# screenshots (ImageMagick's import): every driver screen is framed edge to
# edge in colours other than black. The full-screen step needs a window
# manager (evilwm); without one it is skipped. TAVIR_E2E_SHOTS=DIR keeps the
# screenshots there, to look at.
#
# Deterministic without sleeping: every step waits for the window
# (xdotool search --sync) or for the driver's own line on standard output,
# which it prints once it reads input (see tools/screen_driver.cpp). Each
# wait has a deadline, so a broken build fails in seconds instead of hanging.
#
# With TAVIR, the program itself then runs its interactive mode in the window:
# a file is reduced by 2 through the file dialog and the menu, and the target
# must be byte for byte what `tavir /21` writes; Alt+X leaves with status 0,
# nothing on standard error. The user's keys go in when the program waits at
# the right place: its cursor blinks in the cell where it waits.
#
# Usage: window_e2e_test.sh SCREEN_DRIVER [TAVIR]   (exit 77 = skipped)
set -u
driver=${1:?usage: window_e2e_test.sh SCREEN_DRIVER [TAVIR]}
tavir=${2:-}

skip() {
  echo "SKIPPED: $*"
  exit 77
}

if [[ ${TAVIR_E2E_UNDER_XVFB:-} != 1 ]]; then
  for tool in Xvfb xdotool xprop import convert; do
    command -v "$tool" >/dev/null ||
      skip "$tool is not installed (apt-get install xvfb xauth xdotool x11-utils imagemagick)"
  done
  unset WAYLAND_DISPLAY SDL_VIDEODRIVER SDL_FRAMEBUFFER_ACCELERATION
  export TAVIR_E2E_UNDER_XVFB=1 SDL_AUDIODRIVER=dummy
  # An X server of the test's own. With -displayfd the server takes a free
  # display number itself and writes it out, so that tests started at the
  # same moment never pick the same one (as `xvfb-run -a` can).
  x=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$x/display" 2>"$x/log" &
  xvfb=$!
  for _ in $(seq 200); do
    [[ -s $x/display ]] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
  done
  if [[ ! -s $x/display ]]; then
    echo "FAIL: Xvfb did not start"
    cat "$x/log"
    kill "$xvfb" 2>/dev/null
    rm -rf "$x"
    exit 1
  fi
  DISPLAY=:$(head -1 "$x/display") timeout 110 "$0" "$driver" "$tavir"
  status=$?
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$x"
  exit "$status"
fi

work=$(mktemp -d)
pid=
wm=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  [[ -n $wm ]] && kill "$wm" 2>/dev/null
  rm -rf "$work"
  [[ -n ${menu_dir:-} ]] && rm -rf "$menu_dir"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- driver's standard error:"
  [[ -f $work/err ]] && cat "$work/err"
  exit 1
}

# Waits until a command succeeds, asking again every 20 ms, for 30 s at most
# (a window manager's work shows in the window's properties and geometry,
# and no event tells when it is done).
wait_until() {  # wait_until COMMAND...
  # Generous: a machine busy with the rest of the suite (under the
  # sanitizers, too) may take seconds to draw what an idle one draws at once.
  local deadline=$((SECONDS + 30))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.02
  done
}

wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"; }
# The window manager has made the window full screen (or windowed again)
# and given it its size (SIZE).
state_is() {  # state_is full|windowed SIZE
  local state
  state=$(xprop -id "$window" _NET_WM_STATE)
  [[ $1 == full && $state == *_NET_WM_STATE_FULLSCREEN* ]] ||
    [[ $1 == windowed && $state != *_NET_WM_STATE_FULLSCREEN* ]] || return 1
  [[ $(window_size) == "$2" ]]
}

# A window manager, when there is one: full screen is its job. It is ready
# once it names itself on the root window.
if command -v evilwm >/dev/null; then
  evilwm -fn fixed >"$work/wm" 2>&1 &
  wm=$!
  wait_until wm_ready ||
    fail "evilwm did not start: $(cat "$work/wm")"
fi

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

# The window's size, as WIDTHxHEIGHT.
window_size() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  echo "${WIDTH}x${HEIGHT}"
}

# Where the picture is in the window, WIDTHxHEIGHT+X+Y: the box around
# everything that is not black (the window is screenshot with a black
# border of 1 pixel added, so that the box is found against black).
shots=${TAVIR_E2E_SHOTS:-$work}
picture_box() {  # picture_box NAME
  import -window "$window" "$shots/$1.png" || fail "no screenshot of the window"
  local box
  box=$(convert "$shots/$1.png" -bordercolor black -border 1 -format '%@' info:)
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no picture box in '$box'"
  echo "${BASH_REMATCH[1]}x${BASH_REMATCH[2]}+$((BASH_REMATCH[3] - 1))+$((BASH_REMATCH[4] - 1))"
}

# Types q and waits until the program has read it: every host event sent
# before it (a new window size) has then been handled and the picture shown.
# The key read must be q itself, so nothing before it reached the program.
key_round_trip() {  # key_round_trip WHAT
  xdotool type q
  expect "key*"
  check "$1: the next key read" "key 71" "$got"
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

# Every mode in the one window size, filling it.
size=$(window_size)
check "window size at the start" 1280x960 "$size"
for mode in 10 13 3 12; do
  expect "ready mode $mode"
  check "window size in mode $mode" "$size" "$(window_size)"
  check "picture of mode $mode" "1280x960+0+0" "$(picture_box "mode-$mode")"
  xdotool key space
  expect "key*"
  check "mode $mode: key read" "key 20" "$got"
done

# Sharp at an in-between size: in 1000 x 700 the 640 x 480 screen fills
# 932 x 699 (4:3) at 1.45625 window pixels a pixel, in both directions. Every
# stripe of 3 pixels must cover 3 x 1.45625 = 4.369 window pixels (summing
# how white each pixel is), where nearest-neighbour scaling makes it 4 or 5,
# and have at most one blended (grey) window pixel on each edge.
expect "ready stripes"
xdotool windowsize --sync "$window" 1000 700
key_round_trip "resized to 1000x700 for the stripes"
import -window "$window" "$shots/stripes-1000x700.png" || fail "no screenshot of the stripes"
# The white stripes along one line of the screenshot (GEOMETRY: one row or
# one column, WxH+X+Y), each as its whiteness in window pixels and its
# count of blended pixels, "4.369/2 ..."; a stripe cut by an end of the
# line is left out.
stripes_along() {  # stripes_along GEOMETRY
  convert "$shots/stripes-1000x700.png" -crop "$1" +repage -colorspace gray -depth 8 gray:- |
    od -An -tu1 -v | awk '
      { for (i = 1; i <= NF; i++) v[n++] = $i }
      END {
        for (i = 0; i < n; i++) {
          if (v[i] == 0) {
            if (inside && started) printf "%.3f/%d ", sum, blends
            inside = 0; sum = 0; blends = 0; started = 1
            continue
          }
          inside = 1; sum += v[i] / 255
          if (v[i] < 255) blends++
        }
      }'
}
# Every stripe within 0.05 window pixels of 4.369, blends on its edges only.
all_sharp() {  # all_sharp "STRIPES"
  awk -v list="$1" 'BEGIN {
    n = split(list, s, " ")
    if (n < 30) exit 1
    for (i = 1; i <= n; i++) {
      split(s[i], p, "/")
      if (p[1] < 4.369 - 0.05 || p[1] > 4.369 + 0.05 || p[2] > 2) exit 1
    }
  }'
}
across=$(stripes_along 932x1+34+175)
down=$(stripes_along 1x350+500+349)
all_sharp "$across" || fail "upright stripes in 1000x700 are not 4.369 pixels wide: $across"
echo "ok: every pixel 1.456 window pixels wide in 1000x700 (stripes: ${across:0:48}...)"
all_sharp "$down" || fail "lying stripes in 1000x700 are not 4.369 pixels high: $down"
echo "ok: every pixel 1.456 window pixels high in 1000x700 (stripes: ${down:0:48}...)"
xdotool key space
expect "key*"
check "stripes: key read" "key 20" "$got"

expect "ready keys"
xdotool type q
expect "key*"
check "ordinary key" "key 71" "$got"
xdotool key F1
expect "key*"
check "extended key" "key 00 3B" "$got"

# Resized: the largest 4:3 area, centred; a whole multiple of 640 x 480 when
# it reaches 7/8 of that (640 x 480 in 700 x 900, where 700 x 525 would fit).
for case in "1200 600 800x600+200+0" "700 900 640x480+30+210" "1000 750 1000x750+0+0"; do
  read -r w h box <<<"$case"
  xdotool windowsize --sync "$window" "$w" "$h"
  key_round_trip "resized to ${w}x${h}"
  check "window resized" "${w}x${h}" "$(window_size)"
  check "picture in ${w}x${h}" "$box" "$(picture_box "resized-${w}x${h}")"
done

if [[ -n $wm ]]; then
  # Full screen and back, each time once the window manager has done it.
  xdotool key alt+Return
  wait_until state_is full 1600x1200 ||
    fail "Alt+Enter: the window did not go full screen: $(window_size)"
  key_round_trip "Alt+Enter"
  check "picture in full screen" "1600x1200+0+0" "$(picture_box full-screen)"
  xdotool key alt+Return
  wait_until state_is windowed 1000x750 ||
    fail "Alt+Enter again: the window did not come back: $(window_size)"
  key_round_trip "Alt+Enter again"
  check "picture after full screen" "1000x750+0+0" "$(picture_box windowed-again)"
else
  echo "skipped: full screen (no window manager: apt-get install evilwm)"
fi

xdotool key alt+x
rest=$(timeout 20 cat <&3)
wait "$pid"
status=$?
pid=
echo "$rest" | sed 's/^/< /'
[[ $rest != *key* ]] || fail "Alt+X reached the program as a key"
[[ -n ${rest//[[:space:]]/} ]] || fail "the exit screen printed nothing on the console"
check "exit status" 0 "$status"
[[ -n $tavir ]] || {
  echo "PASSED (the interactive mode was not given)"
  exit 0
}

# The interactive mode. It runs in a directory with a short DOS name, so that
# the start path of the source dialog, C:\TMP\TVMnnnn\*.bmp, and with it
# the place of the line editor's cursor are known.
for _ in 1 2 3 4 5; do
  menu_dir=/tmp/tvm$((RANDOM % 10000))
  mkdir "$menu_dir" 2>/dev/null && break
  menu_dir=
done
[[ -n $menu_dir ]] || fail "no directory for the interactive run"
dos_dir="C:\\TMP\\$(basename "$menu_dir" | tr a-z A-Z)\\"
convert -size 64x48 gradient:red-blue -type truecolor "BMP3:$menu_dir/pic.bmp" ||
  fail "no test image"
(cd "$menu_dir" && "$tavir" /21 pic.bmp ref.bmp </dev/null >/dev/null) ||
  fail "the batch reduction failed"

(cd "$menu_dir" && exec "$tavir" </dev/null >"$work/menu-out" 2>"$work/menu-err") &
pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
[[ -n $window ]] || fail "no visible window of tavir"
xdotool windowfocus --sync "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"
scale=$((WIDTH / 640))

# The pixels of one text cell (row, column from 1) of the 640 x 480 screen.
cell_pixels() {  # cell_pixels ROW COL
  import -window "$window" "$work/cell.png" 2>/dev/null || return 1
  convert "$work/cell.png" -crop "$((8 * scale))x$((14 * scale))+$(((${2} - 1) * 8 * scale))+$(((${1} - 1) * 14 * scale))" \
    +repage -format '%#' info:
}
blinked() {  # blinked ROW COL: the cell changed since the last look
  local now
  now=$(cell_pixels "$1" "$2") || return 1
  [[ -n ${last_look:-} && $now != "$last_look" ]] && return 0
  last_look=$now
  return 1
}
# Waits until the program waits for a key at a cell: its cursor blinks there.
waits_at() {  # waits_at ROW COL WHAT
  last_look=
  wait_until blinked "$1" "$2" || fail "tavir does not wait at row $1, column $2 ($3)"
  echo "ok: waits for $3"
}

waits_at 3 $((2 + ${#dos_dir} + 5)) "the source path"
xdotool key Escape
xdotool type pic.bmp
xdotool key Return
waits_at 4 4 "a choice in the list of ., .. and pic.bmp"
xdotool type C
waits_at 4 23 "the operation"
xdotool type /
waits_at 5 $((40 + 26)) "the factor"
xdotool type 2
xdotool key Return
waits_at 5 $((40 + 19)) "the summing answer"
xdotool type Y
waits_at 14 $((2 + ${#dos_dir} + 7)) "the target path"
xdotool key Return
waits_at 3 $((2 + ${#dos_dir} + 5)) "the next source"
[[ -f $menu_dir/pic.dib ]] || fail "no target pic.dib"
ref=$(cd "$menu_dir" && ls | grep -i -x ref.bmp)  # named as typed, or in upper case
cmp "$menu_dir/pic.dib" "$menu_dir/$ref" || fail "the menu's target differs from tavir /21's"
echo "ok: the menu's target is tavir /21's"

# The viewers: a 4-bit and an 8-bit image of four quadrants (red, green,
# blue, white: colours the 6-bit colour registers show exactly), made from a
# 24-bit one by the program's own format changes. Each quadrant's middle must
# show its colour where the window puts it: the 4-bit view in the 640 x 480
# screen at twice its size, the 8-bit one in 320 x 200 stretched to 1280 x 960.
convert -size 32x24 xc:'#ff0000' -size 32x24 xc:'#00ff00' +append \
  \( -size 32x24 xc:'#0000ff' -size 32x24 xc:'#ffffff' +append \) -append \
  -type truecolor "BMP3:$menu_dir/q24.bmp" || fail "no quadrant image"
(cd "$menu_dir" && "$tavir" - q24.bmp q8.bmp && "$tavir" - q8.bmp q4.bmp) </dev/null >/dev/null ||
  fail "the format changes of the quadrant image failed"
pixel_at() {  # pixel_at X Y: "R,G,B" of the window's pixel
  import -window "$window" "$work/view.png" 2>/dev/null || return 1
  convert "$work/view.png" -format "%[fx:int(255*p{$1,$2}.r+0.5)],%[fx:int(255*p{$1,$2}.g+0.5)],%[fx:int(255*p{$1,$2}.b+0.5)]" info:
}
shows_quadrants() {  # shows_quadrants X1 Y1 X2 Y2: the four middles, top left first
  [[ $(pixel_at "$1" "$2") == 255,0,0 && $(pixel_at "$3" "$2") == 0,255,0 &&
     $(pixel_at "$1" "$4") == 0,0,255 && $(pixel_at "$3" "$4") == 255,255,255 ]]
}
view() {  # view NAME
  xdotool key Escape
  xdotool type "$1"
  xdotool key Return
  # the cursor starts on the row chosen last time, C
  waits_at 6 4 "a choice in the list of $1"
  xdotool type C
  waits_at 4 23 "the operation on $1"
  xdotool type V
}
# 4-bit: viewport (256, 64)-(317, 109) for 64 x 48; the middles at
# (271, 75), (302, 75), (271, 98), (302, 98) of the screen.
view q4.bmp
wait_until shows_quadrants $((271 * scale + 1)) $((75 * scale + 1)) $((302 * scale + 1)) $((98 * scale + 1)) ||
  fail "the 4-bit view does not show the image"
echo "ok: the 4-bit image is shown"
xdotool key Escape
waits_at 4 23 "the operation after the 4-bit view"
xdotool key Escape
waits_at 3 $((2 + ${#dos_dir} + 5)) "the source after the 4-bit view"
# 8-bit: the image at (0, 0) of 320 x 200, x times 4 and y times 4.8 in
# 1280 x 960; the middles (16, 12), (48, 12), (16, 36), (48, 36).
view q8.bmp
wait_until shows_quadrants 66 60 194 175 || fail "the 8-bit view does not show the image"
echo "ok: the 8-bit image is shown"
xdotool key space
waits_at 4 23 "the operation after the 8-bit view"
# A quick click (press and release in one burst) on the key column of "C":
# a new cycle.
xdotool mousemove --window "$window" $(((2 * 8 + 4) * scale)) $(((10 * 14 + 7) * scale)) click 1
waits_at 3 $((2 + ${#dos_dir} + 5)) "the source after a quick click on C"

xdotool key alt+x
wait "$pid"
status=$?
pid=
check "interactive exit status" 0 "$status"
[[ ! -s $work/menu-err ]] || fail "standard error: $(cat "$work/menu-err")"
grep -q . "$work/menu-out" || fail "the exit screen printed nothing on the console"
echo "PASSED"
