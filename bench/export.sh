#!/usr/bin/env bash
# Exports every language of a game folder of realistic size and sets each
# export's time against `cp -r` of the same folder (how fast its files can be
# read and written at all), with peak memory: taking turns, ROUNDS times
# (default 5), with the medians compared; each pack's digest is printed, to
# hold the packs of two builds against each other. Then the peak memory of the
# page-file commands and of an export on crafted page files that would take
# far more memory than a page file may (they must be refused, quickly and
# within bounds).
#
# The game folder is the PC sample disc installed, grown to LEVELS level
# folders (default 90), each with its level text and a page file of 24
# texture pages (3 MB, 192 pictures), as the releases have them.
#
# Usage: bench/export.sh [BUILD_DIR] [LEVELS] [ROUNDS]
#   BUILD_DIR  a build with bin/quillmere (default: build)
# Environment: BENCH_DIR, the scratch folder (default /tmp/quillmere-bench);
# it needs about 1 GB free.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
tool="$build/bin/quillmere"
[ -x "$tool" ] || { echo "$(basename "$0"): no quillmere in $build" >&2; exit 2; }
levels="${2:-90}"
rounds="${3:-5}"
work="${BENCH_DIR:-/tmp/quillmere-bench}/export"
mkdir -p "$work"
game="$work/game-$levels"

timed() { # label, command...: prints "label seconds peak_kb status"
  local label="$1"; shift
  local log="$work/time.log" status=0
  sync
  /usr/bin/time -v "$@" >/dev/null 2>"$log" || status=$?
  local secs kb
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(i=1;i<=n;i++) s=s*60+p[i]; print s}' "$log")
  kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  echo "$label $secs $kb $status"
}

if [ ! -d "$game" ]; then
  echo "making a game folder of $levels levels..." >&2
  "$tool" sample-disc --pc --size 100 "$work/pc.iso" >/dev/null
  "$tool" install "$work/pc.iso" "$game.tmp" >/dev/null
  python3 - "$game.tmp" "$levels" <<'PY'
import os, shutil, struct, sys, random
game, count = sys.argv[1], int(sys.argv[2])
levels = os.path.join(game, 'Levels')
names = os.listdir(levels)
model = next(n for n in sorted(names) if n.lower().startswith('lvl-') and n.lower() != 'lvl-00')
text = next(f for f in os.listdir(os.path.join(levels, model)) if f.lower().endswith('.mlt'))

def page_file(seed):
    # PC layout: 24 pages of 256 x 256 in format 1555, 8 pictures of 128 x 64
    # on each, one slot per picture, no records.
    rnd = random.Random(seed)
    pages, per = 24, 8
    count = pages * per
    d = 24
    slots = d + 22
    table = slots + 2 * count
    records = table + 10 * count
    first = records + 4
    out = bytearray(b'VDX7' + b'\0' * 16 + struct.pack('<I', d))
    out += struct.pack('<HHHIIII', count, count, pages, slots, table, first, records)
    out += b''.join(struct.pack('<H', i) for i in range(count))
    for p in range(pages):
        for i in range(per):
            out += struct.pack('<hhhhH', (i % 2) * 128, 128, (i // 2) * 64, 64, p)
    out += struct.pack('<I', 0)
    for p in range(pages):
        out += struct.pack('<HHHHH', 0, 256, 0, 256, 1)
        out += rnd.randbytes(256 * 256 * 2)
    return bytes(out)

for n in range(1, count + 1):
    name = 'Lvl-%02d' % n
    folder = os.path.join(levels, name)
    if not os.path.isdir(folder):
        os.makedirs(folder)
        shutil.copy(os.path.join(levels, model, text), os.path.join(folder, name + '.mlt'))
    for f in os.listdir(folder):
        if f.lower().endswith('.dav'):
            os.remove(os.path.join(folder, f))
    with open(os.path.join(folder, name + '.dav'), 'wb') as f:
        f.write(page_file(n))
PY
  mv "$game.tmp" "$game"
fi

# Crafted page files: 3600 PlayStation textures of 129 x 129 on one page (a
# page each once converted), and a PC page file naming one 256 x 256 area
# 60000 times.
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
n = 3600
mat, tex = 68, 68 + 6 * n
clut = tex + 12 * n
pagelist = clut
recs = pagelist + 4 + 8 + 256 * 256 * 2
out = bytearray(b'abcdV2.6' + b'\0' * 12)
out += struct.pack('<HHHHIIIII', n, n, 0, 1, mat, tex, clut, pagelist, recs)
out += b'----Section material'
out += b''.join(struct.pack('<HHH', t, 0, 0) for t in range(n))
out += b''.join(struct.pack('<6H', 0, 129, 0, 129, 0, 0) for t in range(n))
out += struct.pack('<I', 0) + struct.pack('<4H', 0, 256, 0, 256) + b'\x01\x00' * (256 * 256)
out += struct.pack('<I', 0)
open(f'{work}/crafted-psx.dav', 'wb').write(out)

k = 60000
d, slots = 24, 24 + 22
table = slots
records = table + 10 * k
first = records + 4
pc = bytearray(b'VDX7' + b'\0' * 16 + struct.pack('<I', d))
pc += struct.pack('<HHHIIII', 0, k, 1, slots, table, first, records)
pc += struct.pack('<hhhhH', 0, 256, 0, 256, 0) * k + struct.pack('<I', 0)
pc += struct.pack('<5H', 0, 256, 0, 256, 1) + b'\x34\x12' * (256 * 256)
open(f'{work}/crafted-pc.dav', 'wb').write(pc)
PY
crafted="$work/game-crafted"
if [ ! -d "$crafted" ]; then
  cp -r "$game" "$crafted"
  cp "$work/crafted-psx.dav" "$crafted/Levels/Lvl-05/Lvl-05.dav"
fi

find "$game" -type f -exec cat {} + >/dev/null
digest() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 md5sum) | md5sum | cut -c1-16; }
results=()
digests=()
languages=$("$tool" languages "$game" 2>/dev/null | cut -f1)
mkdir -p "$work/packs"
for round in $(seq "$rounds"); do
  rm -rf "$work/copy"
  results+=("$(timed "cp-r" cp -r "$game" "$work/copy")")
  rm -rf "$work/copy"
  for i in $languages; do
    name=$("$tool" languages "$game" 2>/dev/null | awk -F'\t' -v i="$i" '$1 == i {print $2}')
    rm -rf "$work/packs/$i"
    results+=("$(timed "export:$name" "$tool" export "$game" "$i" "$work/packs/$i")")
    [ "$round" = 1 ] && digests+=("export:$name $(digest "$work/packs/$i")")
    rm -rf "$work/packs/$i"
  done
done
rm -rf "$work/packs" "$work/out.dav" "$work/crafted-pack"
results+=("$(timed "pictures:psx" "$tool" pictures "$work/crafted-psx.dav")")
results+=("$(timed "convert:psx" "$tool" convert-page "$work/crafted-psx.dav" "$work/out.dav")")
results+=("$(timed "pictures:pc" "$tool" pictures "$work/crafted-pc.dav")")
results+=("$(timed "export:psx" "$tool" export "$crafted" 1 "$work/crafted-pack")")

python3 - "$rounds" "${results[@]}" -- "${digests[@]}" <<'PY'
import sys
args = sys.argv[2:]
cut = args.index('--')
digests = dict(d.rsplit(maxsplit=1) for d in args[cut + 1:])
runs = {}
for r in args[:cut]:
    label, secs, kb, status = r.rsplit(maxsplit=3)
    runs.setdefault(label, []).append((float(secs), int(kb), status))
# Medians of the times and of the peaks, each contender's runs apart.
median = lambda xs: sorted(xs)[len(xs) // 2]
copy = median([t for t, _, _ in runs['cp-r']])
print(f"{'':28} {'seconds':>8} {'x copy':>7} {'peak MB':>8} {'exit':>5}  (medians of {sys.argv[1]} rounds; pack digest)")
for label, taken in runs.items():
    secs = median([t for t, _, _ in taken])
    kb = median([k for _, k, _ in taken])
    status = ','.join(sorted(set(s for _, _, s in taken)))
    ratio = f"{secs / copy:7.2f}" if copy > 0 else '      -'
    print(f"{label:28} {secs:8.2f} {ratio} {kb / 1024:8.1f} {status:>5}  {digests.get(label, '')}")
PY
