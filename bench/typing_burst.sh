#!/usr/bin/env bash
# A burst of typing in the launcher's pack name field, in a real X window
# under Xvfb: 100 characters sent within about a second, then Escape three
# times (the edit ends, the popup closes, the launcher quits). Prints the
# time from the last character to the launcher's exit, the same without the
# burst (what quitting itself takes), and the CPU the
# launcher uses idle on the main screen and with the field being edited but
# nothing typed.
# Usage: bench/typing_burst.sh [RUNS]   (after scripts/build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
launcher="$PWD/build/bin/TansyLauncher"
[ -x "$launcher" ] || { echo "build first: scripts/build" >&2; exit 1; }
. bench/xvfb_display.sh
mkdir -p "$work/app"
cp "$launcher" "$work/app/"
# The game's files (the PC sample) make the export's pack name editable.
build/bin/quillmere sample-disc --pc "$work/pc.iso" >/dev/null
build/bin/quillmere install "$work/pc.iso" "$work/app" >/dev/null 2>&1

DISPLAY="$display" GZW_SAVE_DIR="$work/saves" SDL_LOGGING="app=debug" python3 - "$work/app/TansyLauncher" "$runs" <<'PY'
import os, statistics, subprocess, sys, time
exe, runs = sys.argv[1], int(sys.argv[2])
hz = os.sysconf("SC_CLK_TCK")

def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / hz

def cpu_over(p, seconds):
    c0, t0 = cpu_seconds(p.pid), time.perf_counter()
    time.sleep(seconds)
    return (cpu_seconds(p.pid) - c0) / (time.perf_counter() - t0) * 100

def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)

def start():
    p = subprocess.Popen([exe], stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    for line in p.stderr:
        if "first frame presented" in line:
            break
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Grazenwood: Quillmere v"],
                            capture_output=True, text=True).stdout.split()[0]
    time.sleep(1.5)
    return p, window

def click(window, x, y):
    geo = dict(l.split("=") for l in subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                                    capture_output=True, text=True).stdout.split())
    xdo("mousemove", str(int(geo["X"]) + x), str(int(geo["Y"]) + y))
    time.sleep(0.3)
    xdo("click", "1")
    time.sleep(0.5)

latencies, baseline, idle, editing = [], [], [], []
for i in range(runs):
    # The same ending without the burst: what quitting itself takes.
    p, window = start()
    click(window, 117, 371)
    click(window, 287, 277)
    time.sleep(1.5)
    begin = time.perf_counter()
    xdo("key", "Escape", "Escape", "Escape")
    p.wait(timeout=60)
    baseline.append((time.perf_counter() - begin) * 1000)

    p, window = start()
    idle.append(cpu_over(p, 5))
    click(window, 117, 371)  # Language Export
    click(window, 287, 277)  # the pack name field
    time.sleep(1.5)  # past the second of full rate after the click
    editing.append(cpu_over(p, 5))
    xdo("key", "ctrl+a", "BackSpace")
    xdo("type", "--delay", "9", "a" * 100)
    typed = time.perf_counter()
    xdo("key", "Escape", "Escape", "Escape")
    p.wait(timeout=60)
    latencies.append((time.perf_counter() - typed) * 1000)

print(f"100 characters, then 3 Escapes: launcher gone {statistics.median(latencies):.0f} ms after the last "
      f"character (median of {runs}, max {max(latencies):.0f} ms)")
print(f"the same 3 Escapes without the burst: {statistics.median(baseline):.0f} ms (median)")
print(f"CPU idle on the main screen: {statistics.median(idle):.1f} % of one core")
print(f"CPU editing the pack name, nothing typed: {statistics.median(editing):.1f} % of one core")
PY
