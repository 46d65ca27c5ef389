#!/usr/bin/env bash
# Checks every sector of a PlayStation sample disc of about 700 MB with
# quillmere verify, and sets its time against cat of the same image, both
# reading from the page cache. Reports throughput in raw sectors' bytes per
# second, the ratio, and peak memory; also verifies a CHD of the same disc,
# taking turns with chdman extracting that CHD.
#
# Usage: bench/verify.sh [BUILD_DIR] [SIZE_MB]
#   BUILD_DIR  a build with bin/quillmere (default: build)
#   SIZE_MB    size of the sample disc (default 700)
# Environment: BENCH_DIR, the scratch folder (default /tmp/quillmere-bench);
# it needs about 2 times SIZE_MB free.
set -euo pipefail

source "$(dirname "$0")/sample_disc.sh" "$@"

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
# The CHD verify against chdman extracting the same CHD, taking turns three
# times: the medians, and the ratio of each pair.
pairs=()
for round in 1 2 3; do
  pairs+=("$(timed chdman "${extractcd[@]}")")
  rm -f "$work"/extracted.*
  pairs+=("$(timed verify-chd "$tool" verify "$chd")")
done

python3 - "$size" "$(stat -c %s "$bin")" "${#results[@]}" "${results[@]}" "${pairs[@]}" <<'PY'
import sys
size, nbytes, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rows = {}
for r in sys.argv[4:4 + n]:
    label, secs, kb = r.split()
    rows[label] = (max(float(secs), 0.005), kb)
turns = {}
for r in sys.argv[4 + n:]:
    label, secs, kb = r.split()
    turns.setdefault(label, []).append(float(secs))
print(f"sample disc: {size} MB, {nbytes / 1e6:.0f} MB of raw sectors")
print(f"{'':12} {'seconds':>8} {'MB/s':>8} {'peak MB':>8}")
for label in ('cat', 'verify', 'verify-chd'):
    secs, kb = rows[label]
    peak = f"{int(kb) / 1024:.1f}" if kb != '-' else '-'
    print(f"{label:12} {secs:8.2f} {nbytes / secs / 1e6:8.0f} {peak:>8}")
c, v = rows['cat'][0], rows['verify'][0]
print(f"verify / cat = {v / c:.1f}; verify reads {nbytes / v / 1e9:.2f} GB/s (aim: at least 1)")
x = sorted(turns['chdman'])[1]
h = sorted(turns['verify-chd'])[1]
each = ' '.join(f"{a / b:.2f}" for a, b in zip(turns['verify-chd'], turns['chdman']))
print(f"chdman extractcd {x:.2f} s, verify-chd {h:.2f} s (medians of 3, taking turns)")
print(f"verify-chd / chdman = {h / x:.2f}  (aim: at most 0.6; each pair: {each})")
PY

