#!/usr/bin/env bash
# Checks every sector of a PlayStation sample disc of about 700 MB with
# quillmere verify, and sets its time against cat of the same image, both
# reading from the page cache. Reports throughput in raw sectors' bytes per
# second, the ratio, and peak memory; also verifies a CHD of the same disc.
#
# Usage: bench/verify.sh [BUILD_DIR] [SIZE_MB]
#   BUILD_DIR  a build with bin/quillmere (default: build-C, then build)
#   SIZE_MB    size of the sample disc (default 700)
# Environment: BENCH_DIR, the scratch folder (default /tmp/quillmere-bench);
# it needs about 2 times SIZE_MB free.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-}"
if [ -z "$build" ]; then
  for b in "$root/build-C" "$root/build"; do [ -x "$b/bin/quillmere" ] && build="$b" && break; done
fi
tool="$build/bin/quillmere"
[ -x "$tool" ] || { echo "verify.sh: no quillmere in ${build:-any build folder}" >&2; exit 2; }
size="${2:-700}"
work="${BENCH_DIR:-/tmp/quillmere-bench}"
mkdir -p "$work"
cue="$work/sample-$size.cue"
bin="$work/sample-$size.bin"
chd="$work/sample-$size.chd"

if [ ! -f "$bin" ] || [ ! -f "$cue" ]; then
  echo "making a sample disc of $size MB..." >&2
  "$tool" sample-disc --size "$size" "$cue"
fi
if [ ! -f "$chd" ] || [ "$chd" -ot "$bin" ]; then
  echo "making its CHD with chdman..." >&2
  chdman createcd -f -i "$cue" -o "$chd" >/dev/null 2>&1
fi

timed() { # label, command...: prints "label seconds peak_kb"
  local label="$1"; shift
  local log="$work/time.log"
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -v "$@" >/dev/null 2>"$log" || true
    local secs kb
    secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(i=1;i<=n;i++) s=s*60+p[i]; print s}' "$log")
    kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    echo "$label $secs $kb"
  else
    local start end
    start=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; end=$(date +%s.%N)
    echo "$label $(echo "$end - $start" | bc) -"
  fi
}

# Warm the page cache; best of three runs each, so that a busy machine's
# worst moment is not what is reported.
cat "$bin" "$chd" >/dev/null
best() { # label, command...
  local label="$1" line bestline="" bestsecs=""; shift
  for _ in 1 2 3; do
    line=$(timed "$label" "$@")
    secs=$(echo "$line" | cut -d' ' -f2)
    if [ -z "$bestsecs" ] || awk -v a="$secs" -v b="$bestsecs" 'BEGIN {exit !(a < b)}'; then
      bestsecs=$secs; bestline=$line
    fi
  done
  echo "$bestline"
}
results=()
results+=("$(best cat cat "$bin")")
results+=("$(best verify "$tool" verify "$bin")")
results+=("$(best verify-chd "$tool" verify "$chd")")

python3 - "$size" "$(stat -c %s "$bin")" "${results[@]}" <<'PY'
import sys
size, nbytes = sys.argv[1], int(sys.argv[2])
rows = {}
for r in sys.argv[3:]:
    label, secs, kb = r.split()
    rows[label] = (max(float(secs), 0.005), kb)
print(f"sample disc: {size} MB, {nbytes / 1e6:.0f} MB of raw sectors")
print(f"{'':12} {'seconds':>8} {'MB/s':>8} {'peak MB':>8}")
for label in ('cat', 'verify', 'verify-chd'):
    secs, kb = rows[label]
    peak = f"{int(kb) / 1024:.1f}" if kb != '-' else '-'
    print(f"{label:12} {secs:8.2f} {nbytes / secs / 1e6:8.0f} {peak:>8}")
c, v = rows['cat'][0], rows['verify'][0]
print(f"verify / cat = {v / c:.1f}; verify reads {nbytes / v / 1e9:.2f} GB/s (aim: at least 1)")
PY
