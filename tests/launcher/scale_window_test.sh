#!/usr/bin/env bash
# The real launcher in a real X window (Xvfb) on a display at 200 %
# (SDL_VIDEO_X11_SCALING_FACTOR=2): the window is 920 x 1262 pixels; halved,
# its picture is that of scale 1; it is drawn at that size, not enlarged
# from a small picture; and a click lands where the button is drawn.
# Usage: scale_window_test.sh PATH/TO/TansyLauncher
set -euo pipefail
launcher="$1"
XVFB_SCREEN=1600x1400x24
. "$(dirname "$0")/window_helpers.sh"
window_setup

app="$work/app"
mkdir -p "$app/levels" "$work/saves"
cp "$launcher" "$app/TansyLauncher"
make_game
export GZW_SAVE_DIR="$work/saves"
# The pointer away from the window, so that nothing shows as hovered.
xdotool mousemove 1590 1390
# The window once it has settled: the same picture twice, a moment apart (a
# loaded machine may still be busy with the start-up's driver probe).
settled_shot() {
  local i
  window_shot "$1"
  for i in $(seq 20); do
    sleep 0.4
    window_shot "$work/again.png"
    [ "$(compare -metric AE "$1" "$work/again.png" null: 2>&1 || true)" = 0 ] && return
    mv "$work/again.png" "$1"
  done
  fail "the window's picture does not settle"
}

# Scale 1, the picture to compare with.
start
settled_shot "$work/one.png"
press Escape "$window"
wait_exit Escape

export SDL_VIDEO_X11_SCALING_FACTOR=2
start
geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ {print $2}')
[ "$geometry" = "920x1262" ] || fail "window is $geometry at scale 2, not 920x1262"
settled_shot "$work/two.png"
[ -n "${QUILLMERE_SHOT:-}" ] && cp "$work/two.png" "$QUILLMERE_SHOT"
size=$(identify -format '%wx%h' "$work/two.png")
[ "$size" = "920x1262" ] || fail "the window's picture is $size"
# Halved (each 2 x 2 block averaged) it is the picture of scale 1, up to the
# finer rasterisation of text and edges.
convert "$work/two.png" -filter box -resize 50% "$work/half.png"
mae=$( (compare -metric MAE "$work/half.png" "$work/one.png" null: 2>&1 || true) | sed 's/.*(\(.*\))/\1/')
awk -v m="$mae" 'BEGIN { exit !(m < 0.01) }' || fail "halved, scale 2 differs from scale 1 by $mae"
# Not enlarged: a picture drawn at 460 x 631 and doubled is made of uniform
# 2 x 2 blocks, and doubling its own half gives it back.
convert "$work/two.png" -sample 50% -sample 200% "$work/doubled.png"
differing=$(compare -metric AE "$work/two.png" "$work/doubled.png" null: 2>&1 || true)
[ "${differing%% *}" -gt 20000 ] || fail "scale 2 looks enlarged: only $differing pixels differ from a doubled half"
# A click on Quit at its place in the larger window ends the launcher.
for _ in 1 2 3; do
  click 460 1176
  sleep 0.5
  kill -0 "$app_pid" 2>/dev/null || break
done
wait_exit Quit
[ ! -e "$work/saves/_app.dat" ] || fail "Quit wrote the options"
echo "scale window: OK ($geometry, halved difference $mae, $differing pixels finer than doubled)"
