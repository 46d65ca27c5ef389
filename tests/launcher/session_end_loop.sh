#!/usr/bin/env bash
# The real launcher ended from outside by SIGTERM (a logout's) and by its
# display going away (Xvfb killed), the two together, COUNT times. Every run
# must end without a crash, an abort or a sanitizer report, and leave no
# temporary file and no dialog helper behind.
#
# A run's case: what the launcher does (installs the sample disc, or shows
# its file dialog), where its window is (on screen, or hidden as when
# minimised or on another desktop: the frame loop then sleeps in SDL's event
# wait), which end comes first and how far apart. The first runs take the
# cases of the table below in order, the others are drawn at random.
#
# The file dialog is a stand-in zenity first in PATH: it answers at once
# with the sample disc, or (for a dialog left open) never, and it ignores
# SIGTERM, as a helper that outlives the display does. A failed run's log
# (and the threads of its core, where there is one and gdb) is kept in
# OUTDIR.
# Usage: session_end_loop.sh PATH/TO/TansyLauncher COUNT [OUTDIR]
#   QUILLMERE_CLI: the quillmere that makes the sample disc (default: the one
#   beside the launcher)
#   QUILLMERE_SAMPLE: a sample disc (.cue) made before, instead of a new one
#   QUILLMERE_LOOP_VERBOSE: set, every run is reported, not only failures
set -uo pipefail
launcher="$1"
count="$2"
out="${3:-}"
cli="${QUILLMERE_CLI:-$(dirname "$launcher")/quillmere}"
. "$(dirname "$0")/window_helpers.sh"
# Each run brings up a display of its own (window_setup's is for one).
work=$(mktemp -d /tmp/quillmere-loop-XXXXXX)
trap window_cleanup EXIT
unset SDL_VIDEO_DRIVER

# The first two once crashed it: the frame loop asleep, both the loop's
# thread and the signal watcher (waking it for SIGTERM) learnt that the
# display was gone, and both ran exit() while the first one's took long
# (joining the install, ending a dialog's helper).
#      doing   window first   apart (s)
cases=("install hidden display 0.03"
       "dialog shown display 0.03"
       "install shown display 0.01"
       "install shown SIGTERM 0.01")

app="$work/app"
mkdir -p "$app" "$work/bin" "$work/cores"
cp "$launcher" "$app/TansyLauncher"
make_game
sample="${QUILLMERE_SAMPLE:-$work/sample.cue}"
if [ -z "${QUILLMERE_SAMPLE:-}" ]; then
  "$cli" sample-disc --size 30 "$sample" >/dev/null || fail "no sample disc"
fi
cat >"$work/bin/zenity" <<ZENITY
#!/bin/sh
[ "\$1" = --version ] && exit 0
echo \$\$ >"$work/helper"
[ -e "$work/hold" ] || exec printf '%s\\n' "$sample"
trap '' TERM
exec sleep 60
ZENITY
chmod +x "$work/bin/zenity"
export PATH="$work/bin:$PATH" SDL_FILE_DIALOG_DRIVER=zenity GZW_SAVE_DIR="$work/saves"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:halt_on_error=1:disable_coredump=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ulimit -c unlimited 2>/dev/null || true

temporaries() { find "$work/saves" -name '*.tmp' 2>/dev/null | wc -l; }

# A core's threads, when the system writes cores into the working folder.
stack_of() {
  local core
  core=$(find "$work/cores" -type f -name 'core*' 2>/dev/null | head -n1)
  [ -n "$core" ] && command -v gdb >/dev/null || return 0
  gdb -q -batch -ex 'thread apply all bt' "$app/TansyLauncher" "$core" 2>&1
}

# A display and the launcher on it, its window found.
start_launcher() {
  # Xvfb picks a free display and tells its number: loops may run side by side.
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || return 1
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
  for _ in $(seq 200); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
  (cd "$work/cores" && SDL_LOGGING="app=debug" exec "$app/TansyLauncher") >"$work/launcher.log" 2>&1 &
  app_pid=$!
  window=""
  # By its class: a title stored as UTF8_STRING (a UTF-8 locale's) is one
  # xdotool's --name does not match.
  for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --classname "^TansyLauncher$" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && grep -q "first frame presented" "$work/launcher.log" && break
    sleep 0.05
  done
  [ -n "$window" ] && sleep 0.2
}

# The game data page's Disc image...: beside Folder... or, in an older
# layout, under it (each point is empty space in the other layout). A
# starved frame loop may miss a click.
open_dialog() {
  for _ in 1 2; do
    for point in "212 503" "320 528"; do
      click "${point% *}" "${point#* }"
      [ -s "$work/helper" ] && return 0
    done
  done
  return 1
}

# Gets a run to where its ends come; when it cannot (a starved machine),
# says why in `reason` and the run is not counted.
prepare() {
  local doing="$1" hidden="$2"
  rm -rf "$work/saves" "$work/helper" "$work/hold"
  start_launcher || { reason="no launcher window"; return 1; }
  click 370 581 # Next: the game data page
  if [ "$doing" = dialog ]; then
    touch "$work/hold"
    open_dialog || { reason="the file dialog did not open"; return 1; }
    # Past the busy second after the click, the loop sleeps between frames.
    sleep 1.5
  else
    open_dialog || { reason="the file dialog did not open"; return 1; }
    sleep 0.3
    click 370 581 # Next: install folder
    click 370 581 # Next: preparing the game; the install starts
    # Unmapped, as a minimised window is: SDL marks it hidden.
    if [ "$hidden" = hidden ]; then
      xdotool windowunmap "$window" 2>/dev/null
      sleep 0.15
    fi
    for _ in $(seq 100); do
      readlink "/proc/$app_pid/fd/"* 2>/dev/null | grep -q '\.bin$' && return 0
      [ -n "$(ls -A "$work/saves" 2>/dev/null)" ] && return 0
      sleep 0.05
    done
    reason="the install did not start"
    return 1
  fi
}

stop_run() {
  [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill -9 "$xvfb_pid" 2>/dev/null
  [ -s "$work/helper" ] && kill -9 "$(cat "$work/helper")" 2>/dev/null
  wait $app_pid $xvfb_pid 2>/dev/null
  app_pid="" xvfb_pid=""
}

runs=0 skipped=0 failed=0
for i in $(seq "$count"); do
  if ((i <= ${#cases[@]})); then
    read -r doing where first gap <<<"${cases[i - 1]}"
  else
    doing=install where=shown first=display
    ((RANDOM % 4)) || doing=dialog
    ((RANDOM % 2)) || where=hidden
    ((RANDOM % 2)) || first=SIGTERM
    # Mostly together; else the second end comes while the first is
    # honoured (the workers joined, the window taken down).
    gap=$(awk -v s="$RANDOM" 'BEGIN { srand(s); r = rand(); printf "%.3f", r < 0.7 ? r * 0.07 : (r - 0.7) * 6 }')
  fi
  what="run $i ($doing, $where, $first first, ${gap}s apart)"
  if ! prepare "$doing" "$where"; then
    echo "$what: not run: $reason" >&2
    skipped=$((skipped + 1))
    stop_run
    continue
  fi
  if [ "$first" = display ]; then
    kill "$xvfb_pid"; sleep "$gap"; kill -TERM "$app_pid" 2>/dev/null
  else
    kill -TERM "$app_pid"; sleep "$gap"; kill "$xvfb_pid"
  fi
  for _ in $(seq 600); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
  why=""
  kill -0 "$app_pid" 2>/dev/null && why="still running after 30 s"
  status=0
  [ -z "$why" ] && { wait "$app_pid" || status=$?; }
  if [ "$doing" = dialog ]; then
    sleep 0.3
    kill -0 "$(cat "$work/helper")" 2>/dev/null && why="$why the dialog's helper outlived it"
  fi
  stop_run
  # 143 is SIGTERM's own end (a second signal); any other signal's is a crash.
  ((status > 128 && status != 143)) && why="$why status $status"
  grep -qE "AddressSanitizer|LeakSanitizer|ThreadSanitizer|runtime error|terminate called" \
    "$work/launcher.log" && why="$why sanitizer report or abort"
  (($(temporaries) == 0)) || why="$why $(temporaries) temporary files left"
  runs=$((runs + 1))
  if [ -z "$why" ]; then
    [ -n "${QUILLMERE_LOOP_VERBOSE:-}" ] && echo "$what: exit status $status"
  else
    failed=$((failed + 1))
    echo "$what:$why"
    if [ -n "$out" ]; then
      mkdir -p "$out"
      { cat "$work/launcher.log"; stack_of; } >"$out/run-$i.log"
    fi
  fi
  find "$work/cores" -type f -delete
done
echo "$runs runs ($skipped not run), $failed failed"
((failed == 0 && runs > 0))
