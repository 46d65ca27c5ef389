#!/usr/bin/env bash
# Checks every sector of a PlayStation sample disc of about 700 MB with
# quillmere verify, and sets its time against cat of the same image, both
# reading from the page cache. Reports throughput in raw sectors' bytes per
# second, the ratio, and peak memory; also verifies each of two CHDs of the
# same disc (chdman's own choice of codecs, nearly all deflate, and all LZMA;
# each one's codec mix is printed), taking turns with chdman extracting that
# CHD.
#
# Usage: bench/verify.sh [BUILD_DIR] [SIZE_MB]
#   BUILD_DIR  a build with bin/quillmere (default: build)
#   SIZE_MB    size of the sample disc (default 700)
# Environment: BENCH_DIR, the scratch folder (default /tmp/quillmere-bench);
# it needs about 3 times SIZE_MB free.
set -euo pipefail

source "$(dirname "$0")/sample_disc.sh" "$@"

# Warm the page cache; best of three runs each, so that a busy machine's
# worst moment is not what is reported.
cat "$bin" "$chd" "$lzma" >/dev/null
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
# Each CHD's verify against chdman extracting the same CHD, taking turns
# three times: the medians, and the ratio of each pair.
pairs=()
mixes=""
for entry in "${chds[@]}"; do
  kind=${entry%%=*} image=${entry#*=}
  mixes+="$kind=$(codec_mix "$image")"$'\n'
  extractcd_of "$image"
  for round in 1 2 3; do
    pairs+=("$(timed "chdman-$kind" "${extractcd[@]}")")
    rm -f "$work"/extracted.*
    pairs+=("$(timed "verify-chd-$kind" "$tool" verify "$image")")
  done
done

CODEC_MIXES="$mixes" python3 - "$size" "$(stat -c %s "$bin")" "${#results[@]}" "${results[@]}" "${pairs[@]}" <<'PY'
import os, sys
size, nbytes, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rows = {}
for r in sys.argv[4:4 + n]:
    label, secs, kb = r.split()
    rows[label] = (max(float(secs), 0.005), kb)
turns = {}
for r in sys.argv[4 + n:]:
    label, secs, kb = r.split()
    turns.setdefault(label, []).append((max(float(secs), 0.005), kb))
print(f"sample disc: {size} MB, {nbytes / 1e6:.0f} MB of raw sectors")
print(f"{'':12} {'seconds':>8} {'MB/s':>8} {'peak MB':>8}")
for label in ('cat', 'verify'):
    secs, kb = rows[label]
    peak = f"{int(kb) / 1024:.1f}" if kb != '-' else '-'
    print(f"{label:12} {secs:8.2f} {nbytes / secs / 1e6:8.0f} {peak:>8}")
c, v = rows['cat'][0], rows['verify'][0]
print(f"verify / cat = {v / c:.1f}; verify reads {nbytes / v / 1e9:.2f} GB/s (aim: at least 1)")
mixes = dict(line.split('=', 1) for line in os.environ.get('CODEC_MIXES', '').splitlines() if '=' in line)
# chdman decompresses on one core; deflated hunks inflate fast, LZMA ones
# about five times slower, so the aims differ.
for kind, aim in (('deflate', 0.6), ('lzma', 0.5)):
    chdman, ours = turns[f'chdman-{kind}'], turns[f'verify-chd-{kind}']
    x = sorted(t for t, _ in chdman)[len(chdman) // 2]
    h, hkb = sorted(ours)[len(ours) // 2]
    each = ' '.join(f"{a[0] / b[0]:.2f}" for a, b in zip(ours, chdman))
    peak = f"{int(hkb) / 1024:.1f} MB" if hkb != '-' else '-'
    print(f"CHD {kind}: hunks {mixes.get(kind, '?')}")
    print(f"  chdman extractcd {x:.2f} s, verify-chd {h:.2f} s ({nbytes / h / 1e6:.0f} MB/s, peak {peak}; "
          f"medians of {len(ours)}, taking turns)")
    print(f"  verify-chd / chdman = {h / x:.2f}  (aim: at most {aim}; each pair: {each})")
PY
