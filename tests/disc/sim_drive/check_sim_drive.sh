#!/usr/bin/env bash
# Checks the simulated drive with clients that share no code with it:
# sg3_utils' sg_inq, sg_raw and sg_dd send the commands, dd and cmp read the
# image beside it, and a few lines of Python recompute the error codes of the
# sectors it makes up for an ISO. Other tests rely on these answers.
#
# Usage: check_sim_drive.sh LIBRARY QUILLMERE_TOOL
set -euo pipefail
lib=$1
tool=$2
for program in sg_inq sg_raw sg_dd python3; do
  command -v "$program" >/dev/null || { echo "missing $program: run scripts/setup (sg3-utils)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" sample-disc "$work/ps.cue"
"$tool" sample-disc --pc "$work/pc.iso"
dev=$work/sr3
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs a command with the library preloaded, the device claimed and the
# CUE/BIN sample disc in; settings given first (NAME=value ...) come after the
# defaults, so they can change them.
drive() {
  local settings=()
  while [ $# -gt 0 ] && [[ "$1" == QUILLMERE_SIM_DRIVE_*=* ]]; do settings+=("$1"); shift; done
  env LD_PRELOAD="$lib" QUILLMERE_SIM_DRIVE_DEVICE="$dev" QUILLMERE_SIM_DRIVE_IMAGE="$work/ps.cue" \
    QUILLMERE_SIM_DRIVE_LOG="$work/log" "${settings[@]}" "$@"
}

sectors=$(($(stat -c %s "$work/ps.bin") / 2352))
iso_sectors=$(($(stat -c %s "$work/pc.iso") / 2048))
hex32() { printf '%02x %02x %02x %02x' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)); }

# --- Identity ---------------------------------------------------------------
out=$(drive sg_inq "$dev")
grep -q "Vendor identification: QUILLSIM" <<<"$out" || fail "sg_inq vendor: $out"
grep -q "Product identification: Virtual CD-RW" <<<"$out" || fail "sg_inq product: $out"
grep -q "Peripheral device type: cd/dvd" <<<"$out" || fail "sg_inq type: $out"
grep -q "RMB=1" <<<"$out" || fail "sg_inq removable: $out"
[ "$(drive stat -c '%F %t %T' "$dev")" = "block special file b 3" ] || fail "stat of $dev"

# --- Raw sectors of a BIN: byte for byte --------------------------------------
for lba in 0 16 33 $((sectors - 1)); do
  drive sg_raw -o "$work/got" -r 2352 "$dev" be 00 $(hex32 $lba) 00 00 01 f8 00 00 2>/dev/null
  dd if="$work/ps.bin" of="$work/want" bs=2352 skip=$lba count=1 status=none
  cmp -s "$work/got" "$work/want" || fail "READ CD of LBA $lba differs from the BIN"
done
# Several sectors at once, and user data only (Form 1: 2048 bytes after the
# subheader).
drive sg_raw -o "$work/got" -r $((5 * 2352)) "$dev" be 00 00 00 00 10 00 00 05 f8 00 00 2>/dev/null
dd if="$work/ps.bin" of="$work/want" bs=2352 skip=16 count=5 status=none
cmp -s "$work/got" "$work/want" || fail "READ CD of 5 sectors differs from the BIN"
drive sg_raw -o "$work/got" -r 2048 "$dev" be 00 00 00 00 10 00 00 01 10 00 00 2>/dev/null
dd if="$work/ps.bin" of="$work/want" bs=1 skip=$((16 * 2352 + 24)) count=2048 status=none
cmp -s "$work/got" "$work/want" || fail "READ CD of user data differs from the BIN"

# --- Raw sectors made up for an ISO ------------------------------------------
# Sync, header (address of LBA + 150 in BCD, mode 1), the ISO's 2048 bytes,
# the EDC over bytes 0-2063, eight zero bytes, and P and Q parity that check
# out as Reed-Solomon codewords, all recomputed here from the sector's
# layout alone.
drive QUILLMERE_SIM_DRIVE_IMAGE="$work/pc.iso" \
  sg_raw -o "$work/iso.raw" -r $((20 * 2352)) "$dev" be 00 00 00 00 00 00 00 14 f8 00 00 2>/dev/null
drive QUILLMERE_SIM_DRIVE_IMAGE="$work/pc.iso" \
  sg_raw -o "$work/iso-last.raw" -r 2352 "$dev" be 00 $(hex32 $((iso_sectors - 1))) 00 00 01 f8 00 00 2>/dev/null
python3 - "$work/iso.raw" "$work/pc.iso" 0 "$work/iso-last.raw" $((iso_sectors - 1)) <<'EOF' || fail "sectors made up for the ISO"
import sys

def edc(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0xD8018001 if crc & 1 else 0)
    return crc

# GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1; a codeword c_0..c_n-1 (data, then
# its two parity bytes) has sum c_i = 0 and sum c_i * a^(n-1-i) = 0.
EXP = [0] * 512
v = 1
for i in range(255):
    EXP[i] = v
    v = (v << 1) ^ (0x11D if v & 0x80 else 0)
for i in range(255, 512):
    EXP[i] = EXP[i - 255]
LOG = [0] * 256
for i in range(255):
    LOG[EXP[i]] = i

def codeword_ok(c):
    n = len(c)
    s0 = s1 = 0
    for i, x in enumerate(c):
        s0 ^= x
        if x:
            s1 ^= EXP[LOG[x] + n - 1 - i]
    return s0 == 0 and s1 == 0

def parity_ok(sector):
    m = sector[12:2352]  # 1170 words as two byte planes: rows of 86 bytes
    for col in range(86):  # P: columns of 24 rows plus 2 parity rows
        if not codeword_ok([m[row * 86 + col] for row in range(26)]):
            return False
    for k in range(26):  # Q: diagonals of 43 plus 2 parity bytes
        for j in range(2):
            word = [m[((k + s) % 26) * 86 + 2 * s + j] for s in range(43)]
            word += [m[2236 + 2 * k + j], m[2236 + 52 + 2 * k + j]]
            if not codeword_ok(word):
                return False
    return True

def check(raw, iso, first):
    for i in range(len(raw) // 2352):
        s = raw[i * 2352:(i + 1) * 2352]
        lba = first + i
        a = lba + 150
        bcd = lambda x: (x // 10) << 4 | (x % 10)
        assert s[:12] == b'\x00' + b'\xff' * 10 + b'\x00', f'sync of {lba}'
        assert s[12:16] == bytes([bcd(a // 4500), bcd(a // 75 % 60), bcd(a % 75), 1]), f'header of {lba}'
        assert s[16:2064] == iso[lba * 2048:(lba + 1) * 2048], f'user data of {lba}'
        assert int.from_bytes(s[2064:2068], 'little') == edc(s[:2064]), f'EDC of {lba}'
        assert s[2068:2076] == bytes(8), f'zero bytes of {lba}'
        assert parity_ok(s), f'P/Q parity of {lba}'
        # A flipped byte must break the parity: the check itself is awake.
        broken = bytearray(s)
        broken[100] ^= 1
        assert not parity_ok(bytes(broken)), 'parity check sees no damage'

iso = open(sys.argv[2], 'rb').read()
check(open(sys.argv[1], 'rb').read(), iso, int(sys.argv[3]))
check(open(sys.argv[4], 'rb').read(), iso, int(sys.argv[5]))
EOF

# --- Table of contents ---------------------------------------------------------
# Header (length, first and last track), track 1: ADR 1, control 4 (data),
# LBA 0; the lead-out 0xAA at the sector count. With MSF: 00:02:00, and the
# lead-out at sector count + 150.
msf() { local a=$(($1 + 150)); printf '00 %02x %02x %02x' $((a / 4500)) $((a / 75 % 60)) $((a % 75)); }
toc=$(drive sg_raw -b -r 36 "$dev" 43 00 00 00 00 00 00 00 24 00 2>/dev/null | od -An -tx1 -v | tr -s ' \n' ' ')
[ "$toc" = " 00 12 01 01 00 14 01 00 00 00 00 00 00 14 aa 00 $(hex32 "$sectors") " ] || fail "READ TOC: $toc"
toc=$(drive sg_raw -b -r 36 "$dev" 43 02 00 00 00 00 00 00 24 00 2>/dev/null | od -An -tx1 -v | tr -s ' \n' ' ')
[ "$toc" = " 00 12 01 01 00 14 01 00 00 00 02 00 00 14 aa 00 $(msf "$sectors") " ] || fail "READ TOC (MSF): $toc"
toc=$(drive QUILLMERE_SIM_DRIVE_IMAGE="$work/pc.iso" sg_raw -b -r 36 "$dev" 43 00 00 00 00 00 00 00 24 00 2>/dev/null |
  od -An -tx1 -v | tr -s ' \n' ' ')
[ "$toc" = " 00 12 01 01 00 14 01 00 00 00 00 00 00 14 aa 00 $(hex32 "$iso_sectors") " ] || fail "READ TOC of ISO: $toc"
cap=$(drive sg_raw -b -r 8 "$dev" 25 00 00 00 00 00 00 00 00 00 2>/dev/null | od -An -tx1 -v | tr -s ' \n' ' ')
[ "$cap" = " $(hex32 $((sectors - 1))) 00 00 08 00 " ] || fail "READ CAPACITY: $cap"

# --- Faults and refusals ----------------------------------------------------------
# Each line: settings (or -), the command ($dev is the device), a pattern its
# output must hold. sg_dd's retries show a sector that fails K times within
# one process (each sg_raw is a process of its own, with fresh counts).
echo out >"$work/state-out"
read_cd16="sg_raw -r 2352 \$dev be 00 00 00 00 10 00 00 01 f8 00 00"
while IFS='|' read -r settings command expected; do
  [[ "$settings" =~ ^[[:space:]]*(#|$) ]] && continue
  read -ra words <<<"$settings"
  [ "${words[0]}" = "-" ] && words=()
  expected=$(sed 's/^ *//; s/ *$//' <<<"$expected")
  out=$(eval "drive ${words[*]} $command" 2>&1 || true)
  grep -qE -- "$expected" <<<"$out" || fail "[$settings|$command] wanted /$expected/, got: $(head -n 8 <<<"$out")"
done <<EOF
-                                         | $read_cd16                                   | SCSI Status: Good
QUILLMERE_SIM_DRIVE_BAD=16                | $read_cd16                                   | Sense key: Medium Error
QUILLMERE_SIM_DRIVE_BAD=16                | $read_cd16                                   | Unrecovered read error
QUILLMERE_SIM_DRIVE_BAD=5,18              | sg_raw -r 23520 \$dev be 00 00 00 00 10 00 00 0a f8 00 00 | Info fld=0x12 \[18\]
QUILLMERE_SIM_DRIVE_BAD=17                | $read_cd16                                   | SCSI Status: Good
QUILLMERE_SIM_DRIVE_BAD=16:2              | sg_dd if=\$dev of=/dev/null bs=2048 skip=16 count=1 blk_sgio=1 retries=2 | 2 retries attempted
QUILLMERE_SIM_DRIVE_BAD=16:2              | sg_dd if=\$dev of=/dev/null bs=2048 skip=16 count=1 blk_sgio=1 retries=2 | 1\+0 records in
QUILLMERE_SIM_DRIVE_BAD=16:2              | sg_dd if=\$dev of=/dev/null bs=2048 skip=16 count=1 blk_sgio=1 retries=1 | 1 unrecovered error
QUILLMERE_SIM_DRIVE_NOT_READY_MS=60000    | sg_raw \$dev 00 00 00 00 00 00                | Sense key: Not Ready
QUILLMERE_SIM_DRIVE_NOT_READY_MS=60000    | $read_cd16                                   | in process of becoming ready
QUILLMERE_SIM_DRIVE_IMAGE=                | sg_raw \$dev 00 00 00 00 00 00                | Medium not present
QUILLMERE_SIM_DRIVE_STATE=$work/state-out | $read_cd16                                   | Medium not present
QUILLMERE_SIM_DRIVE_STATE=$work/none      | $read_cd16                                   | SCSI Status: Good
QUILLMERE_SIM_DRIVE_EJECT_AT=16           | $read_cd16                                   | Medium not present
QUILLMERE_SIM_DRIVE_EJECT_AT=17           | $read_cd16                                   | SCSI Status: Good
QUILLMERE_SIM_DRIVE_NO_READ_CD=1          | $read_cd16                                   | Invalid command operation code
QUILLMERE_SIM_DRIVE_NO_READ_CD=1          | sg_raw -r 2048 \$dev 28 00 00 00 00 10 00 00 01 00 | SCSI Status: Good
QUILLMERE_SIM_DRIVE_NO_FORM2=1            | sg_raw -r 2352 \$dev be 00 00 00 00 21 00 00 01 f8 00 00 | Illegal mode for this track
QUILLMERE_SIM_DRIVE_NO_FORM2=1            | $read_cd16                                   | SCSI Status: Good
-                                         | sg_raw -r 2048 \$dev 28 00 00 00 00 21 00 00 01 00 | Illegal mode for this track
-                                         | sg_raw -r 2352 \$dev be 00 $(hex32 "$sectors") 00 00 01 f8 00 00 | address out of range
-                                         | sg_raw -r 2352 \$dev be 00 $(hex32 $((sectors - 1))) 00 00 02 f8 00 00 | address out of range
-                                         | sg_raw -r 252 \$dev 12 01 80 00 fc 00          | Invalid field in cdb
-                                         | sg_raw -r 252 \$dev 5a 00 2a 00 00 00 00 00 fc 00 | Invalid command operation code
-                                         | sg_raw -r 2352 \$dev be 00 00 00 00 10 00 00 01 f8 02 00 | Invalid field in cdb
-                                         | sg_raw \$dev bb 00 02 c0 ff ff 00 00 00 00 00 00 | SCSI Status: Good
-                                         | sg_raw -R \$dev bb 00 02 c0 ff ff 00 00 00 00 00 00 | Operation not permitted
QUILLMERE_SIM_DRIVE_MAX_TRANSFER=122880   | sg_raw -r 124320 \$dev be 00 00 00 00 00 00 00 35 f8 00 00 | Input/output error
EOF
grep -q "^bb speed=704 ok$" "$work/log" || fail "SET CD SPEED not logged"
grep -q "^be lba=16 count=10 03/11/00 at=18$" "$work/log" || fail "failing READ CD not logged"

# --- Speed --------------------------------------------------------------------
# 400 sectors at 8x (600 sectors a second) take 0.67 s; the margins leave
# room for a slow machine and the start of sg_raw itself.
start=$(date +%s%N)
drive QUILLMERE_SIM_DRIVE_SPEED=8 sg_raw -o /dev/null -r $((400 * 2352)) "$dev" be 00 00 00 00 00 00 01 90 f8 00 00 2>/dev/null
ms=$((($(date +%s%N) - start) / 1000000))
times=$((400 * 1000 * 100 / 75 / ms)) # in hundredths
[ "$times" -ge 600 ] && [ "$times" -le 1000 ] || fail "SPEED=8 read 400 sectors in $ms ms (${times}/100 x)"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "simulated drive: all checks passed"
