# Helpers of the tests that drive the real launcher in a real X window
# (Xvfb) with xdotool. Sourced; the caller sets "app", the folder holding
# the launcher (and the stand-in game), after window_setup.
#
# window_setup makes the scratch folder "work" (removed at exit) and starts
# a private X display (of XVFB_SCREEN, default 1280x1024x24).
xvfb_pid=""
app_pid=""
window_cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
fail() {
  echo "FAIL: $*" >&2
  echo "--- launcher log:" >&2
  cat "$work/launcher.log" >&2 2>/dev/null || true
  echo "--- windows:" >&2
  xwininfo -root -tree 2>/dev/null | grep '"' >&2 || true
  exit 1
}

window_setup() {
  work=$(mktemp -d /tmp/quillmere-window-XXXXXX)
  trap window_cleanup EXIT
  [ -n "${QUILLMERE_DEBUG_SHOTS:-}" ] && trap 'xwd -root -silent | convert xwd:- "$QUILLMERE_DEBUG_SHOTS"; window_cleanup' EXIT
  # -noreset: without it the server resets whenever its last client leaves
  # (xdpyinfo below, each launcher), and a connection made during the reset
  # is refused.
  local n display=""
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  Xvfb "$display" -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
  xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"
  unset SDL_VIDEO_DRIVER
}

# A stand-in game beside the launcher: it records its arguments, one a line,
# in game-args.txt and the GZW_SAVE_DIR it was given in game-env.txt.
make_game() {
  cat >"$app/TansyD3D" <<'GAME'
#!/bin/sh
printf '%s\n' "${GZW_SAVE_DIR-(unset)}" > "$(dirname "$0")/game-env.txt"
printf '%s\n' "$@" > "$(dirname "$0")/game-args.txt"
GAME
  chmod +x "$app/TansyD3D"
  rm -f "$app/game-args.txt" "$app/game-env.txt"
}
# Waits for the stand-in game's record of its arguments.
wait_game() {
  for _ in $(seq 100); do [ -s "$app/game-args.txt" ] && break; sleep 0.05; done
  [ -s "$app/game-args.txt" ] || fail "the stand-in game was not started"
}

start() {
  # launch_ignoring: signals the launcher is started ignoring, as `nohup`
  # starts it ignoring HUP.
  # launch_preload: a library preloaded into the launcher alone.
  (if [ -n "${launch_ignoring:-}" ]; then trap '' $launch_ignoring; fi
   if [ -n "${launch_preload:-}" ]; then export LD_PRELOAD="$launch_preload"; fi
   SDL_LOGGING="app=debug" exec "$app/TansyLauncher") >"$work/launcher.log" 2>&1 &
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
# The launcher window as a PNG file.
window_shot() {
  xwd -silent -id "$window" -out "$work/shot.xwd"
  convert "$work/shot.xwd" "$1"
}
