#!/usr/bin/env bash
# The real launcher in a real X window under Xvfb, driven with xdotool:
# it opens at 460 x 631 with its banner, Escape and Quit end it without
# writing the options, Enter starts a stand-in game beside it that records
# its arguments, a game that cannot start is explained and the launcher
# stays, the keyboard alone changes a setting and plays, and a first
# run goes through the wizard.
# Usage: real_window_test.sh PATH/TO/TansyLauncher
set -euo pipefail
launcher="$1"
. "$(dirname "$0")/window_helpers.sh"
window_setup

# The launcher beside a stand-in game and a levels folder, so it opens on the main screen.
app="$work/app"
mkdir -p "$app/levels" "$work/saves"
cp "$launcher" "$app/TansyLauncher"
make_game
export GZW_SAVE_DIR="$work/saves"

# 1. Size and banner, then Escape.
start
geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ {print $2}')
[ "$geometry" = "460x631" ] || fail "window is $geometry, not 460x631"
window_shot "$work/shot.png"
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
wait_game
expected="--width=1920 --height=1080 --scale=100 --msaa=0 --windowed --controller=keyboard"
got=$(tr '\n' ' ' <"$work/app/game-args.txt" | sed 's/ $//; s/^--renderer=vulkan //')
[ "$got" = "$expected" ] || fail "game arguments: '$got'"
head -c 8 "$work/saves/_app.dat" | od -An -tx1 | grep -q "47 5a 57 4b 01 00 00 00" || fail "_app.dat is not a key file"
# 4. A game that cannot be started: a box that names the program and says
# why, the options saved anyway, and the launcher stays open; once the game
# is in place, Play starts it.
rm -f "$work/saves/_app.dat"
not_started() { # the state of the game's file, the words the box must hold
  start
  press Return "$window"
  # SDL shows it with zenity when that is installed, else with its own window.
  box=$(find_window '"Grazenwood: Quillmere":')
  [ -n "$box" ] || fail "no message box for a game that is $1"
  [ -e "$work/saves/_app.dat" ] || fail "the options were not saved before the start failed"
  grep -qF "The game could not be started:" "$work/launcher.log" || fail "no reason logged ($1)"
  grep -qF "$app/TansyD3D" "$work/launcher.log" || fail "the box does not name the game's program ($1)"
  grep -qF "$2" "$work/launcher.log" || fail "the box does not say '$2' ($1)"
  grep -q "Unknown error" "$work/launcher.log" && fail "an unreadable reason ($1)"
  for _ in 1 2 3; do # Return presses its OK button
    sleep 0.5
    press Return "$box"
    sleep 0.5
    xwininfo -root -tree | grep -q '"Grazenwood: Quillmere":' || break
  done
  sleep 0.5
  kill -0 "$app_pid" 2>/dev/null || fail "the launcher ended after the box ($1)"
}
rm -f "$work/app/TansyD3D"
not_started "missing" "It is not there"
make_game
press Return "$window"
wait_exit "Enter once the game is there"
wait_game
chmod -x "$work/app/TansyD3D"
rm -f "$work/app/game-args.txt"
not_started "not executable" "It is not executable"
chmod +x "$work/app/TansyD3D"
click 230 526 # Play, with the mouse this time
wait_exit "Play once the game is executable"
wait_game

# 5. The keyboard alone: into Video Settings, the next resolution picked from
# its list, the popup closed, down to Play and Space.
make_game
rm -f "$work/saves/_app.dat" "$work/app/game-args.txt"
start
for key in Up Up Up Right Up space; do press "$key" "$window"; sleep 0.3; done # Video Settings opens
for key in Down space Down space; do press "$key" "$window"; sleep 0.4; done   # its resolution list, the next entry
press Escape "$window"; sleep 0.4                                             # closed; back on Video Settings
for key in Down Down Down space; do press "$key" "$window"; sleep 0.3; done   # Advanced, Credits, Play
wait_exit "keyboard navigation"
wait_game
grep -qx -- "--width=1920" "$work/app/game-args.txt" &&
  fail "the resolution did not change: $(tr '\n' ' ' <"$work/app/game-args.txt")"

# 6. A first run: the wizard, a disc image picked in the desktop's file dialog,
# the installation, and on to the main screen; Enter then starts the game
# from the installed folder.
sample="$(dirname "$launcher")/quillmere"
"$sample" sample-disc "$work/sample.cue" >/dev/null
rm -rf "$work/app/levels" "$work/saves"
make_game
start
click 370 581 # Next: the game data page
click 212 503 # Disc image...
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
wait_game
grep -qx -- "--game-dir=$work/saves" "$work/app/game-args.txt" || fail "game arguments after the wizard: $(tr '\n' ' ' <"$work/app/game-args.txt" 2>/dev/null)"

echo "real window: OK ($(tr '\n' ' ' <"$work/app/game-args.txt"))"
