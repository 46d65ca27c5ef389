#!/usr/bin/env bash
# Lists and reads disc images with quillmere and with the independent tools
# (isoinfo, xorriso) on the same images, and prints the times and the ratios
# (tool time / quillmere time: above 1 means quillmere is faster).
#
#   bench/disc_listing.sh [BUILD_DIR]     (default: build)
#
# Images, made in a scratch folder (about 1.5 GB of disk while it runs):
#   many.iso  about 10,000 small files in 100 folders (genisoimage -J)
#   big.iso   about 700 MB: seven files of 100 MB (genisoimage -J)
#   big.bin   big.iso as raw Mode 2 Form 1 sectors with its .cue (quillmere only:
#             the tools read cooked images only)
# Every command runs once to warm the page cache, then the best of 3 is kept.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
q="$build/bin/quillmere"
[ -x "$q" ] || { echo "no $q: build first (cmake --build $build --target quillmere)" >&2; exit 2; }
for t in genisoimage isoinfo xorriso python3; do command -v $t >/dev/null || { echo "needs $t" >&2; exit 2; }; done

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "making images in $work ..." >&2
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
for d in range(100):
    folder = os.path.join(work, "many", f"Folder {d:03d}")
    os.makedirs(folder)
    for f in range(100):
        with open(os.path.join(folder, f"file number {f:03d}.dat"), "wb") as out:
            out.write(bytes([d, f]) * (50 + (d * 100 + f) % 700))
os.makedirs(os.path.join(work, "big"))
block = os.urandom(1 << 20)
for i in range(7):
    with open(os.path.join(work, "big", f"Track {i}.bin"), "wb") as out:
        for k in range(100):
            out.write(block[k:] + block[:k])
PY
genisoimage -quiet -J -joliet-long -o "$work/many.iso" "$work/many"
genisoimage -quiet -J -joliet-long -o "$work/big.iso" "$work/big"
python3 - "$work/big.iso" "$work/big.bin" <<'PY'
import sys
src, dst = sys.argv[1], sys.argv[2]
sync = b"\x00" + b"\xff" * 10 + b"\x00"
with open(src, "rb") as i, open(dst, "wb") as o:
    n = 0
    while True:
        data = i.read(2048)
        if not data:
            break
        f = n + 150
        bcd = lambda v: bytes([(v // 10) << 4 | v % 10])
        head = sync + bcd(f // 4500) + bcd(f // 75 % 60) + bcd(f % 75) + b"\x02"
        o.write(head + b"\x00\x00\x08\x00\x00\x00\x08\x00" + data.ljust(2048, b"\0") + b"\0" * 280)
        n += 1
PY
printf 'FILE "big.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' > "$work/big.cue"

# Best wall time of 3 runs (after one warm-up), in seconds.
best() {
  "$@" >/dev/null 2>&1
  local b=""
  for _ in 1 2 3; do
    local s e
    s=$(date +%s%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s%N)
    local t=$(( e - s ))
    if [ -z "$b" ] || [ $t -lt $b ]; then b=$t; fi
  done
  python3 -c "print(f'{$b/1e9:.4f}')"
}

row() { # label quillmere-time tool-name tool-time
  python3 -c "print(f'{\"$1\":<44} quillmere {float($2):8.4f} s   $3 {float($4):8.4f} s   ratio {float($4)/max(float($2),1e-6):6.2f}')"
}

files=$("$q" ls "$work/many.iso" | wc -l)
echo "many.iso: $files files, $(du -m "$work/many.iso" | cut -f1) MB; big.iso: $(du -m "$work/big.iso" | cut -f1) MB" >&2

# Start-up alone: quillmere loads its shared libraries (SDL3 among them)
# before it does anything, so short runs are dominated by it.
t_q=$(best "$q" --version)
t_i=$(best isoinfo -h)
row "start-up only (--version, -h)" "$t_q" "isoinfo" "$t_i"

t_q=$(best "$q" ls "$work/many.iso")
t_i=$(best isoinfo -J -f -i "$work/many.iso")
row "list 10,000 files" "$t_q" "isoinfo -f" "$t_i"
t_x=$(best xorriso -indev "$work/many.iso" -find / -type f)
row "list 10,000 files" "$t_q" "xorriso -find" "$t_x"

t_q=$(best "$q" ls "$work/big.iso")
t_i=$(best isoinfo -J -f -i "$work/big.iso")
row "list 700 MB image" "$t_q" "isoinfo -f" "$t_i"

t_q=$(best sh -c "\"$q\" cat \"$work/big.iso\" 'Track 3.bin' > /dev/null")
t_i=$(best sh -c "isoinfo -J -i \"$work/big.iso\" -x '/Track 3.bin' > /dev/null")
row "read one 100 MB file" "$t_q" "isoinfo -x" "$t_i"

t_q=$(best sh -c "for f in \$(seq 0 6); do \"$q\" cat \"$work/big.iso\" \"Track \$f.bin\"; done > /dev/null")
t_i=$(best sh -c "for f in \$(seq 0 6); do isoinfo -J -i \"$work/big.iso\" -x \"/Track \$f.bin\"; done > /dev/null")
row "read the whole 700 MB image" "$t_q" "isoinfo -x" "$t_i"
# Each run starts from an empty output folder (xorriso does not overwrite).
t_x=$(best sh -c "rm -rf \"$work/out\" && xorriso -osirrox on -indev \"$work/big.iso\" -extract / \"$work/out\"")
t_q2=$(best sh -c "rm -rf \"$work/out\" && mkdir \"$work/out\" && for f in \$(seq 0 6); do \"$q\" cat \"$work/big.iso\" \"Track \$f.bin\" > \"$work/out/Track \$f.bin\"; done")
row "extract the 700 MB image to files" "$t_q2" "xorriso -extract" "$t_x"

t_r=$(best sh -c "for f in \$(seq 0 6); do \"$q\" cat \"$work/big.cue\" \"Track \$f.bin\"; done > /dev/null")
row "read the 700 MB image, raw Mode 2 (.cue)" "$t_r" "quillmere on .iso" "$t_q"

t_q=$(best sh -c "\"$q\" ls \"$work/many.iso\" | tail -n 300 | cut -f2 | while IFS= read -r p; do \"$q\" cat \"$work/many.iso\" \"\$p\"; done > /dev/null")
t_i=$(best sh -c "\"$q\" ls \"$work/many.iso\" | tail -n 300 | cut -f2 | while IFS= read -r p; do isoinfo -J -i \"$work/many.iso\" -x \"/\$p\"; done > /dev/null")
row "read 300 small files, one process each" "$t_q" "isoinfo -x" "$t_i"
