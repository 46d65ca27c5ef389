#!/usr/bin/env bash
# The install from a .zip of a loud PlayStation sample disc, against taking
# the image out with 7z first and installing from the result. Both write the
# image's files once on the same file system; what is measured is what
# streaming them out of the archive inside the install costs or saves.
#
# Usage: bench/archive.sh [BUILD_DIR] [SIZE_MB]
#   BUILD_DIR  a build with bin/quillmere (default: build)
#   SIZE_MB    size of the sample disc (default 700)
# Environment: BENCH_DIR, the scratch folder (default /tmp/quillmere-bench).
set -euo pipefail
build="${1:-build}"
size="${2:-700}"
tool="$(cd "$build" && pwd)/bin/quillmere"
work="${BENCH_DIR:-/tmp/quillmere-bench}/archive"
rm -rf "$work"
mkdir -p "$work/disc"
trap 'rm -rf "$work"' EXIT
"$tool" sample-disc --size "$size" "$work/disc/disc.cue"
(cd "$work/disc" && zip -q -1 ../disc.zip disc.cue disc.bin)
rm -rf "$work/disc"

seconds() { # command...: its wall time; peak memory in KB into $work/mem
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/mem" "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.2f", b - a}'
}
unpack_then_install() {
  7z x -bso0 -bsp0 -o"$work/out" "$work/disc.zip" && "$tool" install "$work/out/disc.cue" "$work/game"
}
for turn in 1 2 3; do
  rm -rf "$work/game" "$work/out"
  direct=$(seconds "$tool" install "$work/disc.zip" "$work/game")
  direct_memory=$(cat "$work/mem")
  rm -rf "$work/game" "$work/out"
  # /usr/bin/time of a shell function: through bash, whose peak is the larger child's.
  export -f unpack_then_install
  export work tool
  apart=$(seconds bash -c unpack_then_install)
  apart_memory=$(cat "$work/mem")
  echo "turn $turn: from the zip ${direct} s (peak $((direct_memory / 1024)) MB)," \
    "7z x + install ${apart} s (peak $((apart_memory / 1024)) MB), ratio" \
    "$(awk -v a="$direct" -v b="$apart" 'BEGIN {printf "%.2f", a / b}')"
done
echo "archive: $(( $(stat -c %s "$work/disc.zip") / 1000000 )) MB for a ${size} MB disc"
