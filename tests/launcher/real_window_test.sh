#!/usr/bin/env bash
# The real launcher in a real X window under Xvfb, driven with xdotool:
# it opens at 460 x 631 with its banner, Escape and Quit end it without
# writing the options, and Enter starts a stand-in game beside it that
# records its arguments.
# Usage: real_window_test.sh PATH/TO/TansyLauncher
set -euo pipefail
launcher="$1"
work=$(mktemp -d /tmp/quillmere-window-XXXXXX)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
[ -n "${QUILLMERE_DEBUG_SHOTS:-}" ] && trap 'xwd -root -silent | convert xwd:- "$QUILLMERE_DEBUG_SHOTS"; cleanup' EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- launcher log:" >&2
  cat "$work/launcher.log" >&2 2>/dev/null || true
  echo "--- windows:" >&2
  xwininfo -root -tree 2>/dev/null | grep '"' >&2 || true
  exit 1
}

# A private X display. -noreset: without it the server resets whenever its
# last client leaves (xdpyinfo below, each launcher), and a connection made
# during the reset is refused.
for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"

# The launcher beside a stand-in game and a levels folder, so it opens on the main screen.
make_game() {
  cat >"$work/app/TansyD3D" <<'GAME'
#!/bin/sh
printf '%s\n' "$@" > "$(dirname "$0")/game-args.txt"
GAME
  chmod +x "$work/app/TansyD3D"
  rm -f "$work/app/game-args.txt"
}
mkdir -p "$work/app/levels" "$work/saves"
cp "$launcher" "$work/app/TansyLauncher"
make_game
export GZW_SAVE_DIR="$work/saves"
unset SDL_VIDEO_DRIVER

start() {
  SDL_LOGGING="app=debug" "$work/app/TansyLauncher" >"$work/launcher.log" 2>&1 &
  app_pid=$!
  window=""
  for _ in $(seq 600); do # a loaded machine can take seconds
    window=$(xdotool search --onlyvisible --name "^Grazenwood: Quillmere v" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && grep -q "first frame presented" "$work/launcher.log" && break
    sleep 0.05
  done
  [ -n "$window" ] || fail "no launcher window"
  grep -q "first frame presented" "$work/launcher.log" || fail "the launcher drew no frame"
  sleep 0.3 # a few more frames
}
# Presses a button of the launcher window (window-relative point). Each step
# waits long enough for a frame to see it, even on a loaded machine.
click() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove $((X + $1)) $((Y + $2))
  sleep 0.4
  xdotool mousedown 1
  sleep 0.2
  xdotool mouseup 1
  sleep 0.4
}
# Waits for a top-level window whose xwininfo line matches an awk pattern
# (tiny helper windows of 10 x 10 excluded) and prints its id.
find_window() {
  local id=""
  for _ in $(seq 300); do
    id=$(xwininfo -root -tree | awk -v re="$1" '$0 ~ re && !/ 10x10\+/ {print $1; exit}')
    [ -n "$id" ] && break
    sleep 0.05
  done
  printf '%s' "$id"
}
# A key press for a window; there is no window manager to give it the focus.
press() {
  xdotool windowfocus "$2" 2>/dev/null || true
  sleep 0.2
  xdotool key "$1"
}
wait_exit() {
  for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$app_pid" 2>/dev/null && fail "launcher still running after $1"
  wait "$app_pid" || fail "launcher exit status $? after $1"
  app_pid=""
}

# 1. Size and banner, then Escape.
start
geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ {print $2}')
[ "$geometry" = "460x631" ] || fail "window is $geometry, not 460x631"
xwd -silent -id "$window" -out "$work/shot.xwd"
convert "$work/shot.xwd" "$work/shot.png"
# The banner's sky is far from the plain background colour (20, 20, 24).
colours=$(convert "$work/shot.png" -crop 460x250+0+0 +repage -format %k info:)
[ "$colours" -gt 1000 ] || fail "no banner drawn ($colours colours in the top band)"
[ -n "${QUILLMERE_SHOT:-}" ] && cp "$work/shot.png" "$QUILLMERE_SHOT"
press Escape "$window"
wait_exit Escape
[ ! -e "$work/saves/_app.dat" ] || fail "Escape wrote the options"
[ ! -e "$work/app/game-args.txt" ] || fail "Escape started the game"

# 2. Quit clicked.
start
for _ in 1 2 3; do # a click a starved frame loop missed is simply repeated
  click 230 588
  sleep 0.5
  kill -0 "$app_pid" 2>/dev/null || break
done
wait_exit Quit
[ ! -e "$work/saves/_app.dat" ] || fail "Quit wrote the options"

# 3. Enter starts the game with the saved options.
start
press Return "$window"
wait_exit Enter
for _ in $(seq 100); do [ -s "$work/app/game-args.txt" ] && break; sleep 0.05; done
[ -s "$work/app/game-args.txt" ] || fail "the stand-in game was not started: $(cat "$work/launcher.log")"
expected="--width=1920 --height=1080 --scale=100 --msaa=0 --windowed --controller=keyboard"
got=$(tr '\n' ' ' <"$work/app/game-args.txt" | sed 's/ $//; s/^--renderer=vulkan //')
[ "$got" = "$expected" ] || fail "game arguments: '$got'"
head -c 8 "$work/saves/_app.dat" | od -An -tx1 | grep -q "47 5a 57 4b 01 00 00 00" || fail "_app.dat is not a key file"
# 4. A game that cannot be started: an error box, the options saved anyway, exit 0.
rm -f "$work/app/TansyD3D" "$work/saves/_app.dat"
start
press Return "$window"
# SDL shows it with zenity when that is installed, else with its own window.
box=$(find_window '"Grazenwood: Quillmere":')
[ -n "$box" ] || fail "no message box for a missing game"
[ -e "$work/saves/_app.dat" ] || fail "the options were not saved before the start failed"
for _ in 1 2 3; do # Return presses its OK button
  sleep 0.5
  press Return "$box"
  sleep 0.5
  kill -0 "$app_pid" 2>/dev/null || break
done
wait_exit "the error box"

# 5. A first run: the wizard, a disc image picked in the desktop's file dialog,
# the installation, and on to the main screen; Enter then starts the game
# from the installed folder.
sample="$(dirname "$launcher")/quillmere"
"$sample" sample-disc "$work/sample.cue" >/dev/null
rm -rf "$work/app/levels" "$work/saves"
make_game
start
click 370 581 # Next: the game data page
click 330 527 # Disc image...
dialog=$(find_window '"zenity"')
[ -n "$dialog" ] || fail "no file dialog"
sleep 1
press ctrl+l "$dialog"
sleep 0.3
xdotool type --delay 10 "$work/sample.cue"
sleep 0.3
xdotool key Return
sleep 1
click 370 581 # Next: install folder (the save folder by default)
click 370 581 # Next: preparing the game
for _ in $(seq 600); do [ -e "$work/saves/_app.dat" ] && break; sleep 0.1; done # saved when it is done
[ -e "$work/saves/_app.dat" ] || fail "the installation did not finish: $(cat "$work/launcher.log")"
[ -s "$work/saves/References/MusicVoice.BSV" ] || fail "no reference files installed"
sleep 0.5
click 370 581 # Next: all set
click 370 581 # Finish
press Return "$window"
wait_exit "the wizard and Enter"
for _ in $(seq 100); do [ -s "$work/app/game-args.txt" ] && break; sleep 0.05; done
grep -qx -- "--game-dir=$work/saves" "$work/app/game-args.txt" || fail "game arguments after the wizard: $(tr '\n' ' ' <"$work/app/game-args.txt" 2>/dev/null)"

echo "real window: OK ($(tr '\n' ' ' <"$work/app/game-args.txt"))"
