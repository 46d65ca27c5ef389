#!/usr/bin/env python3
"""Checks a converted sound bank against the PlayStation bank it came from.

Usage: snd_reference.py PSX_BANK PC_BANK

A decoder of its own, written from the bank and SPU ADPCM layouts alone, so
that the converter's output is compared with something that does not share
its code. Exits 0 when PC_BANK is exactly what PSX_BANK must become.
"""
import struct
import sys

KEY = 0x42534D51  # "QMSB" read as a little-endian word
K0 = [0, 60, 115, 98, 122]
K1 = [0, 0, -52, -55, -60]


def decode_vag(vag):
    samples, loops, p1, p2 = [], False, 0, 0
    at = 48
    while at + 16 <= len(vag):
        block = vag[at:at + 16]
        flags = block[1]
        if flags == 7:
            break
        if (flags & 3) == 3 or flags == 6:
            loops = True
        if not (at == 48 and block == bytes(16)):
            shift = block[0] & 15
            if shift >= 13:
                shift = 9
            filt = min(block[0] >> 4, 4)
            for j in range(28):
                nibble = (block[2 + j // 2] >> (4 * (j & 1))) & 15
                raw = (nibble << 12) - (65536 if nibble >= 8 else 0)
                value = (raw >> shift) + ((p1 * K0[filt] + p2 * K1[filt] + 32) >> 6)
                value = max(-32768, min(32767, value))
                p2, p1 = p1, value
                samples.append(value)
        if flags & 1:
            break
        at += 16
    return samples, loops


def expected_bank(psx):
    if psx[4:8] == b"vdx7":
        return psx
    word, count = struct.unpack_from("<I", psx, 0)[0], struct.unpack_from("<I", psx, 8)[0]
    out = struct.pack("<I", word ^ KEY) + b"vdx7" + struct.pack("<I", count)
    at = 12
    for _ in range(count):
        entry_id, size = struct.unpack_from("<II", psx, at + 4)
        vag = psx[at + 16:at + 16 + size]
        assert vag[:4] == b"VAGp" and len(vag) == size
        rate = struct.unpack_from(">I", vag, 16)[0]
        samples, loops = decode_vag(vag)
        pcm = struct.pack("<%dh" % len(samples), *samples)
        wav = (b"RIFF" + struct.pack("<I", len(pcm) + 36) + b"WAVEfmt " +
               struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" +
               struct.pack("<I", len(pcm)) + pcm)
        out += struct.pack("<III", entry_id, len(wav), 1 if loops else 0) + wav
        at += 16 + size
    return out


psx = open(sys.argv[1], "rb").read()
pc = open(sys.argv[2], "rb").read()
expected = expected_bank(psx)
if pc != expected:
    first = next((i for i in range(min(len(pc), len(expected))) if pc[i] != expected[i]), min(len(pc), len(expected)))
    sys.exit("differs at byte %d (sizes %d and %d)" % (first, len(pc), len(expected)))
