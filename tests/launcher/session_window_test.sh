#!/usr/bin/env bash
# The real launcher under Xvfb, ended from outside while it installs: by
# SIGTERM (a logout), SIGHUP (a closed terminal), SIGINT (Ctrl-C) and by the
# display connection going away. Each time the install is cancelled, no
# temporary file is left and the process ends without an abort. Ended by
# SIGTERM or SIGHUP while its file dialog is open, it takes the dialog with
# it. And a burst of typing is taken at once: the Escapes typed right after
# it close the launcher.
# Usage: session_window_test.sh PATH/TO/TansyLauncher PATH/TO/fault_inject.so
set -euo pipefail
launcher="$1"
# The install's writes slowed to a disk's pace: on a fast machine the
# sample's install otherwise ends within half a second, before a signal
# sent as it starts is taken.
slow_disk="$2"
. "$(dirname "$0")/window_helpers.sh"
window_setup

app="$work/app"
mkdir -p "$app"
cp "$launcher" "$app/TansyLauncher"
make_game
export GZW_SAVE_DIR="$work/saves"
# Large enough that its install is still running when the signal comes.
"$(dirname "$launcher")/quillmere" sample-disc --size 300 "$work/sample.cue" >/dev/null

temporaries() { find "$work/saves" -name '*.tmp' 2>/dev/null | wc -l; }

# A first run: the wizard, the sample disc picked in the desktop's file
# dialog, and the install started into the save folder; returns once the
# install writes its first files.
start_install() {
  rm -rf "$work/saves"
  QM_FAULT_PATHS="$work/saves" QM_FAULT_DELAY_US=1000 launch_preload="$slow_disk" start
  grep -q "$(basename "$slow_disk")" "/proc/$app_pid/maps" || fail "the slow disk is not in the launcher"
  click 370 581 # Next: the game data page
  click 212 503 # Disc image...
  local dialog
  dialog=$(find_window '"zenity"')
  [ -n "$dialog" ] || fail "no file dialog"
  sleep 1
  for _ in 1 2 3; do # a loaded machine may lose the first keys to a dialog still opening
    press ctrl+l "$dialog"
    sleep 0.5
    xdotool type --delay 10 "$work/sample.cue"
    sleep 0.3
    xdotool key Return
    sleep 1.5
    xwininfo -root -tree | grep -q '"zenity"' || break
    press Escape "$dialog" # the location popup, if that is what took the keys
  done
  click 370 581 # Next: install folder
  click 370 581 # Next: preparing the game
  for _ in $(seq 600); do (($(temporaries) > 0)) && break; sleep 0.05; done
  (($(temporaries) > 0)) || fail "the install did not start writing"
}

# Ends the launcher by `how` and checks how it went.
ended() {
  local status=0
  for _ in $(seq 600); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$app_pid" 2>/dev/null && fail "launcher still running after $1"
  wait "$app_pid" || status=$?
  app_pid=""
  ended_status=$status
  ((status != 134)) || fail "the launcher aborted after $1"
  grep -q "terminate called" "$work/launcher.log" && fail "std::terminate after $1"
  (($(temporaries) == 0)) || fail "$(temporaries) temporary files left after $1: $(find "$work/saves" -name '*.tmp')"
  [ -e "$work/saves/_app.dat" ] && fail "an install ended by $1 was saved as finished"
  echo "$1: exit status $status, no temporary files"
}

for signal in TERM HUP INT; do
  start_install
  kill -s "$signal" "$app_pid"
  ended "SIG$signal"
done

# A second signal while the first one's clean-up runs ends the launcher by
# that signal as soon as the install's temporaries are gone.
# Both arrive while the launcher is stopped, so neither is lost to the
# other; the one taken second ends it.
start_install
kill -s STOP "$app_pid"
kill -s TERM "$app_pid"
kill -s INT "$app_pid"
kill -s CONT "$app_pid"
ended "SIGINT and SIGTERM"
((ended_status == 130 || ended_status == 143)) || fail "a second signal did not end the launcher by that signal (status $ended_status)"

# Started under nohup, a closed terminal leaves the install running.
launch_ignoring=HUP start_install
kill -s HUP "$app_pid"
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "a launcher started ignoring SIGHUP ended on SIGHUP"
grep -q "signal 1" "$work/launcher.log" && fail "a launcher started ignoring SIGHUP took it"
kill -s TERM "$app_pid"
wait "$app_pid" || true
app_pid=""
(($(temporaries) == 0)) || fail "temporary files left after SIGTERM"
echo "SIGHUP under nohup: ignored, the install went on"

# Whether a process runs (a zombie has ended).
running() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) && [ "${state:0:1}" != Z ]
}

# The launcher ended by a signal while its file dialog is open: the dialog's
# helper (zenity, which SDL starts with the session's signals blocked) ends
# with it and its window goes.
for signal in TERM HUP; do
  rm -rf "$work/saves"
  start
  click 370 581 # Next: the game data page
  click 212 503 # Disc image...
  [ -n "$(find_window '"zenity"')" ] || fail "no file dialog"
  helpers=$(pgrep -P "$app_pid" -x zenity || true)
  [ -n "$helpers" ] || fail "the file dialog is no zenity of the launcher's"
  kill -s "$signal" "$app_pid"
  wait_exit "SIG$signal with the file dialog open"
  left=""
  for _ in $(seq 100); do
    left=""
    for pid in $helpers; do running "$pid" && left="$left $pid"; done
    xwininfo -root -tree | grep -q '"zenity"' && left="$left (its window)"
    [ -z "$left" ] && break
    sleep 0.05
  done
  [ -z "$left" ] || fail "the file dialog outlived the launcher ended by SIG$signal:$left"
  echo "SIG$signal with the file dialog open: the dialog went with the launcher"
done

# A burst of typing into the pack name, then Escape three times: the edit
# ends, the popup closes, the launcher quits. The game's files (from the PC
# sample) beside the launcher make the export's controls usable.
"$(dirname "$launcher")/quillmere" sample-disc --pc "$work/pc.iso" >/dev/null
app="$work/typing"
mkdir -p "$app"
cp "$launcher" "$app/TansyLauncher"
"$(dirname "$launcher")/quillmere" install "$work/pc.iso" "$app" >/dev/null 2>&1
start
click 117 371 # Language Export
click 287 277 # the pack name
xdotool key ctrl+a BackSpace
sleep 0.3
burst=$(printf 'q%.0s' $(seq 100))
xdotool type --delay 9 "$burst"
xdotool key Escape Escape Escape
# Behind a backlog of one character per frame at the idle rate, the Escapes
# would wait half a minute.
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$app_pid" 2>/dev/null && fail "the Escapes typed after a burst of typing were not taken within 5 s"
wait "$app_pid" || fail "launcher exit status $? after the burst"
app_pid=""
echo "typing burst: the launcher took it and the Escapes at once"

# The display connection lost while the install runs (Xvfb killed).
app="$work/app"
start_install
kill "$xvfb_pid"
xvfb_pid=""
ended "the display connection lost"
echo "session window: OK"
