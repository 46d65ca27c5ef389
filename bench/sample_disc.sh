# Shared by the install and verify benchmarks, sourced with the caller's
# arguments: [BUILD_DIR] [SIZE_MB]. Finds the command-line tool (BUILD_DIR,
# default build), makes the PlayStation sample disc of SIZE_MB (default 700)
# and a CHD of it once in BENCH_DIR (default /tmp/quillmere-bench), and
# defines `timed`, `extractcd` and `codec_mix`. Sets root, tool, size, work, cue, bin,
# chd and chds. A grown sample disc is loud from start to end, as a game's music and
# voices are, so its CHD compresses about as little as a game's.
#
# Two CHDs of the disc are measured: chdman's own choice (`chd`: its
# synthesised music deflates best, so nearly every hunk is cdzl) and one with
# every hunk it can compress in LZMA (cdlz), the codec chdman picks for most
# hunks of a game's noise-like XA audio, which decompresses about five times
# slower. `chds` lists them as KIND=PATH.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
tool="$build/bin/quillmere"
[ -x "$tool" ] || { echo "$(basename "$0"): no quillmere in $build" >&2; exit 2; }
size="${2:-700}"
work="${BENCH_DIR:-/tmp/quillmere-bench}"
mkdir -p "$work"
# Named for its sound: a disc made by an older build of tones and long
# silences is not the loud one measured now.
cue="$work/loud-$size.cue"
bin="$work/loud-$size.bin"
chd="$work/loud-$size.chd"
lzma="$work/loud-$size-cdlz.chd"
chds=("deflate=$chd" "lzma=$lzma")

if [ ! -f "$bin" ] || [ ! -f "$cue" ]; then
  echo "making a sample disc of $size MB..." >&2
  "$tool" sample-disc --size "$size" "$cue"
fi
if [ ! -f "$chd" ] || [ "$chd" -ot "$bin" ]; then
  echo "making its CHD with chdman..." >&2
  chdman createcd -f -i "$cue" -o "$chd" >/dev/null 2>&1
fi
if [ ! -f "$lzma" ] || [ "$lzma" -ot "$bin" ]; then
  echo "making its CHD in LZMA with chdman..." >&2
  chdman createcd -f -c cdlz -i "$cue" -o "$lzma" >/dev/null 2>&1
fi

# The share of each codec among a CHD's hunks, as chdman reports it, on one
# line: "CD LZMA 99.6%, CD Deflate 0.4%".
codec_mix() {
  chdman info -v -i "$1" | awk '
    /^ *Hunks +Percent +Name/ {table = 1; next}
    table && /^-+/ {next}
    table && NF >= 3 && $2 ~ /%$/ {name = $3; for (i = 4; i <= NF; i++) name = name " " $i;
                                   out = out (out ? ", " : "") name " " $2; next}
    table && NF == 0 {table = 0}
    END {print out}'
}

timed() { # label, command...: prints "label seconds peak_kb"
  local label="$1"; shift
  local log="$work/time.log"
  # What an earlier contender wrote is flushed first, so that its writeback
  # does not compete with this one.
  sync
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -v "$@" >/dev/null 2>"$log"
    local secs kb
    secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(i=1;i<=n;i++) s=s*60+p[i]; print s}' "$log")
    kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    echo "$label $secs $kb"
  else
    local start end
    start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N)
    echo "$label $(echo "$end - $start" | bc) -"
  fi
}

# chdman extracting the CHD to a CUE/BIN: one decompression of every hunk on
# one core, and the bytes written; the reference for reading a CHD at all.
# The caller removes $work/extracted.* after each run.
# `extractcd_of CHD` sets `extractcd` to that of another CHD.
extractcd_of() { extractcd=(chdman extractcd -f -i "$1" -o "$work/extracted.cue" -ob "$work/extracted.bin"); }
extractcd_of "$chd"
