#!/usr/bin/env bash
# Installs a PlayStation sample disc of about 700 MB and sets its time against
# three references measured in the same run: cat of the image (how fast the
# image can be read at all), dd writing as many bytes as the install writes
# (how fast they can be written at all), and ffmpeg decoding the same XA audio
# into WAV files (the decoding work alone, without track cutting, level files
# or reference files). Then installs the same disc from each of two CHDs that
# chdman made of it (its own choice of codecs, nearly all deflate, and all
# LZMA; each one's codec mix is printed), taking turns with chdman extracting
# that CHD, and checks that the files are those of the CUE/BIN install.
# Reports times, ratios and peak memory.
#
# Usage: bench/install.sh [BUILD_DIR] [SIZE_MB]
#   BUILD_DIR  a build with bin/quillmere (default: build)
#   SIZE_MB    size of the sample disc (default 700)
# Environment: BENCH_DIR, the scratch folder (default /tmp/quillmere-bench);
# it needs about 9 times SIZE_MB free.
set -euo pipefail

source "$(dirname "$0")/sample_disc.sh" "$@"

# The XA files as raw sector streams, for ffmpeg (not timed).
python3 - "$bin" "$work" <<'PY'
import struct, sys
image, work = sys.argv[1], sys.argv[2]
f = open(image, 'rb')
def sector(n):
    f.seek(n * 2352 + 24)
    return f.read(2048)
def records(lba, length):
    data = b''.join(sector(lba + i) for i in range((length + 2047) // 2048))
    at = 0
    while at < len(data):
        n = data[at]
        if n == 0:
            at = (at // 2048 + 1) * 2048
            continue
        ext, size = struct.unpack_from('<I', data, at + 2)[0], struct.unpack_from('<I', data, at + 10)[0]
        name = data[at + 33:at + 33 + data[at + 32]].split(b';')[0].decode('latin-1')
        yield name, ext, size, data[at + 25] & 2
        at += n
pvd = sector(16)
root_lba, root_len = struct.unpack_from('<I', pvd, 158)[0], struct.unpack_from('<I', pvd, 166)[0]
for name, ext, size, is_dir in records(root_lba, root_len):
    if name == 'XA':
        for xa, lba, length, _ in records(ext, size):
            if not xa.upper().endswith('.XA'):
                continue
            count = (length + 2047) // 2048
            with open(f'{work}/{xa.lower()}.str', 'wb') as out:
                f.seek(lba * 2352)
                left = count * 2352
                while left:
                    chunk = f.read(min(left, 1 << 24))
                    out.write(chunk)
                    left -= len(chunk)
PY

# Warm the page cache so that every contender reads from memory.
cat "$bin" "$work"/*.str >/dev/null

results=()
results+=("$(timed cat cat "$bin")")

rm -rf "$work/ffmpeg" && mkdir -p "$work/ffmpeg"
ff=(ffmpeg -v error -y)
for s in "$work"/*.str; do ff+=(-f psxstr -i "$s"); done
input=0
for s in "$work"/*.str; do
  n=$(ffprobe -v error -f psxstr -show_entries stream=index -of csv=p=0 "$s" | wc -l)
  for ((i = 0; i < n; i++)); do
    ff+=(-map "$input:a:$i" -c:a pcm_s16le "$work/ffmpeg/$(basename "$s" .str)_$i.wav")
  done
  input=$((input + 1))
done
results+=("$(timed ffmpeg "${ff[@]}")")
ffbytes=$(du -sb "$work/ffmpeg" | cut -f1)
rm -rf "$work/ffmpeg"

rm -rf "$work/install"
results+=("$(timed install "$tool" install "$cue" "$work/install")")
files=$(find "$work/install" -type f | wc -l)
bytes=$(du -sb "$work/install" | cut -f1)
rm -rf "$work/install"

# Writing as many bytes to the same file system, in 64 KB writes as the WAV
# tracks are written: the floor an install that only writes could reach.
# Writing into the page cache varies a lot from run to run on a shared
# machine (on a virtual one, memory the host took back after a file was
# deleted costs several times as much to write into again), so the install
# and dd take turns, each right after the other's files were deleted, five
# times, and the medians are compared.
for round in 1 2 3 4 5; do
  results+=("$(timed dd dd if=/dev/zero of="$work/dd.out" bs=64K count=$((bytes / 65536)))")
  rm -f "$work/dd.out"
  [ "$round" = 5 ] && break
  results+=("$(timed install "$tool" install "$cue" "$work/install")")
  rm -rf "$work/install"
done

# What the CUE/BIN install wrote, to hold the CHD install's files against.
digest() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 md5sum) | md5sum | cut -d' ' -f1; }
"$tool" install "$cue" "$work/install" >/dev/null
expected=$(digest "$work/install")
rm -rf "$work/install"

# The install from each CHD against chdman extracting the same CHD, taking
# turns three times; the ratio of each pair, and of the medians.
mixes=""
for entry in "${chds[@]}"; do
  kind=${entry%%=*} image=${entry#*=}
  mixes+="$kind=$(codec_mix "$image")"$'\n'
  extractcd_of "$image"
  cat "$image" >/dev/null
  for round in 1 2 3; do
    results+=("$(timed "chdman-$kind" "${extractcd[@]}")")
    rm -f "$work"/extracted.*
    results+=("$(timed "install-chd-$kind" "$tool" install "$image" "$work/install")")
    got=$(digest "$work/install")
    rm -rf "$work/install"
    [ "$got" = "$expected" ] || { echo "install.sh: the $kind CHD install differs from the CUE/BIN install" >&2; exit 1; }
  done
done

CODEC_MIXES="$mixes" python3 - "$size" "$files" "$bytes" "$ffbytes" "${results[@]}" <<'PY'
import os, sys
size, files, ours, theirs = sys.argv[1:5]
runs = {}
for r in sys.argv[5:]:
    label, secs, kb = r.split()
    runs.setdefault(label, []).append((float(secs), kb))
# The median run of each contender (by time), with its peak memory.
rows = {label: sorted(times)[len(times) // 2] for label, times in runs.items()}
print(f"sample disc: {size} MB; install wrote {files} files, {int(ours) / 1e6:.0f} MB "
      f"(ffmpeg's WAV files: {int(theirs) / 1e6:.0f} MB)")
print(f"{'':10} {'seconds':>8} {'peak MB':>8}   (install and dd: median of {len(runs['install'])} runs)")
for label in ('cat', 'dd', 'ffmpeg', 'install'):
    secs, kb = rows[label]
    peak = f"{int(kb) / 1024:.1f}" if kb != '-' else '-'
    print(f"{label:10} {secs:8.2f} {peak:>8}")
c, d, f, i = rows['cat'][0], rows['dd'][0], rows['ffmpeg'][0], rows['install'][0]
# The ratios of the one-stream decoder with one pass after the other, on
# this machine: the starting point of the side-by-side decoding.
print(f"install / ffmpeg = {i / f:.2f}  (aim: at most 0.4; one stream at a time: 1.05)")
print(f"install / dd     = {i / d:.2f}  (aim: at most 2, dd writing the same bytes; one stream at a time: 6.3)")
# The best runs of each: on a virtual machine a run that meets memory the
# host took back is slow whoever runs, and the longer one meets more of it.
bi, bd = min(t for t, _ in runs['install']), min(t for t, _ in runs['dd'])
print(f"  best runs: install {bi:.2f} s, dd {bd:.2f} s, ratio {bi / bd:.2f}; "
      f"all install runs: {' '.join(f'{t:.2f}' for t, _ in runs['install'])}, "
      f"dd: {' '.join(f'{t:.2f}' for t, _ in runs['dd'])}")
print(f"install / cat    = {i / c:.1f}")
mixes = dict(line.split('=', 1) for line in os.environ.get('CODEC_MIXES', '').splitlines() if '=' in line)
# chdman decompresses on one core; deflated hunks inflate fast, LZMA ones
# about five times slower, so the aims differ.
for kind, aim in (('deflate', 0.6), ('lzma', 0.5)):
    h, hkb = rows[f'install-chd-{kind}']
    x, xkb = rows[f'chdman-{kind}']
    pairs = [a[0] / b[0] for a, b in zip(runs[f'install-chd-{kind}'], runs[f'chdman-{kind}'])]
    print(f"CHD {kind}: hunks {mixes.get(kind, '?')}")
    print(f"  chdman      {x:7.2f} {int(xkb) / 1024 if xkb != '-' else 0:8.1f}   "
          f"(extractcd of the same CHD; it and install-chd: median of {len(pairs)} runs, taking turns)")
    print(f"  install-chd {h:7.2f} {int(hkb) / 1024 if hkb != '-' else 0:8.1f}")
    print(f"  install-chd / chdman = {h / x:.2f}  (aim: at most {aim}; each pair: "
          f"{' '.join(f'{r:.2f}' for r in pairs)}; files identical to the CUE/BIN install)")
    print(f"  install-chd / install = {h / i:.2f}")
    if hkb != '-':
        print(f"  install-chd peak memory = {int(hkb) / 1024:.1f} MB  (aim: under 64)")
PY
