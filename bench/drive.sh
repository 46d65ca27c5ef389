#!/usr/bin/env bash
# The install from a disc in a drive reading at 8x, against reading the
# disc's sectors once at that speed. The drive is the simulated one of the
# tests (a preloaded library answering SG_IO from a loud PlayStation sample
# disc, paced to the speed asked for), so what is measured is what the
# install adds to the drive's own time: the install proper runs from the
# scratch image while nothing else is read from the drive.
#
# Usage: bench/drive.sh [BUILD_DIR] [SIZE_MB]
#   BUILD_DIR  a build with bin/quillmere and the simulated drive (default: build)
#   SIZE_MB    size of the sample disc (default 40: 36 s a read at 8x)
# Environment: BENCH_DIR, the scratch folder (default /tmp/quillmere-bench).
set -euo pipefail
build="${1:-build}"
size="${2:-40}"
tool="$(cd "$build" && pwd)/bin/quillmere"
sim="$(cd "$build" && pwd)/lib/libquillmere_sim_drive.so"
work="${BENCH_DIR:-/tmp/quillmere-bench}/drive"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
"$tool" sample-disc --size "$size" "$work/disc.cue"
sectors=$(( $(stat -c %s "$work/disc.bin") / 2352 ))

drive() { # command...
  LD_PRELOAD="$sim" QUILLMERE_SIM_DRIVE_DEVICE="$work/sr9" QUILLMERE_SIM_DRIVE_IMAGE="$work/disc.cue" \
    QUILLMERE_SIM_DRIVE_SPEED=8 "$@"
}
seconds() { # command...: its wall time, and peak memory in KB on stderr
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/mem" "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.2f", b - a}'
}
# Taking turns: one read of every sector (quillmere verify reads each once),
# then the whole install.
for turn in 1 2 3; do
  read=$(drive seconds "$tool" verify "$work/sr9")
  rm -rf "$work/game"
  install=$(drive seconds "$tool" install "$work/sr9" "$work/game")
  memory=$(cat "$work/mem")
  echo "turn $turn: one read ${read} s, install ${install} s, ratio" \
    "$(awk -v a="$install" -v b="$read" 'BEGIN {printf "%.2f", a / b}')," \
    "install peak memory $((memory / 1024)) MB"
done
echo "disc: $sectors sectors, $(awk -v s="$sectors" 'BEGIN {printf "%.1f", s / 600}') s at 8x by the clock"
