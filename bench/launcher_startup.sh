#!/usr/bin/env bash
# The launcher's time from start to its first presented frame, and its CPU use
# while it sits idle on the main screen and on the setup wizard, in a real X
# window under Xvfb.
# Usage: bench/launcher_startup.sh [RUNS] [IDLE_SECONDS]   (after scripts/build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-10}"
idle="${2:-10}"
launcher="$PWD/build/bin/TansyLauncher"
[ -x "$launcher" ] || { echo "build first: scripts/build" >&2; exit 1; }
. bench/xvfb_display.sh
mkdir -p "$work/app/levels"
cp "$launcher" "$work/app/"

DISPLAY="$display" GZW_SAVE_DIR="$work/saves" SDL_LOGGING="app=debug" python3 - "$work/app/TansyLauncher" "$runs" "$idle" <<'PY'
import os, shutil, statistics, subprocess, sys, time
exe, runs, idle = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
hz = os.sysconf("SC_CLK_TCK")

def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / hz

def idle_cpu(p):
    """Per cent of one core the started launcher uses once start-up settled."""
    time.sleep(2)
    c0, t0 = cpu_seconds(p.pid), time.perf_counter()
    time.sleep(idle)
    c1, t1 = cpu_seconds(p.pid), time.perf_counter()
    return (c1 - c0) / (t1 - t0) * 100

def start(path):
    """Starts a launcher; returns it and its time to the first frame in ms."""
    begin = time.perf_counter()
    p = subprocess.Popen([path], stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    for line in p.stderr:
        if "first frame presented" in line:
            return p, (time.perf_counter() - begin) * 1000
    return p, float("nan")

def stop(p):
    p.terminate()
    p.wait()

times = []
for i in range(runs):
    p, ms = start(exe)
    times.append(ms)
    if i == runs - 1:
        idle_cpu_main = idle_cpu(p)
    stop(p)

# The setup wizard: the same launcher where no game files are in place.
wizard = os.path.join(os.path.dirname(exe), "..", "wizard")
os.makedirs(wizard, exist_ok=True)
wexe = os.path.join(wizard, "TansyLauncher")
if not os.path.exists(wexe):
    shutil.copy(exe, wexe)
p, _ = start(wexe)
wizard_cpu = idle_cpu(p)
stop(p)

print(f"first frame: median {statistics.median(times):.0f} ms, min {min(times):.0f} ms, max {max(times):.0f} ms over {runs} starts")
print(f"idle CPU on the main screen: {idle_cpu_main:.1f} % of one core over {idle:.0f} s")
print(f"idle CPU on the setup wizard: {wizard_cpu:.1f} % of one core over {idle:.0f} s")
PY
