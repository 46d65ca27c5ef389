#!/usr/bin/env python3
"""Writes the seed corpora of the disc fuzz targets (fuzz/corpus/disc_*/) from
small images made by genisoimage and xorriso, in the piece format that
fuzz/disc_fuzz_image.h reads, small CHD images made by chdman from them
(whole files: the CHD target reads its input as the image), and CloneCD and
Alcohol descriptors for the image file that fuzz/disc_set_fuzz.h writes. Run by
hand when a format changes, for every target or the ones named:
    tests/disc/make_fuzz_seeds.py fuzz/corpus [disc_ccd disc_mds ...]
"""
import os
import pathlib
import subprocess
import sys
import tempfile


def pieces(image: bytes, mode: int, last: int = 2047) -> bytes:
    out = bytearray([mode, 0])
    for n in range(min(len(image) // 2048, last + 1)):
        data = image[n * 2048:(n + 1) * 2048].rstrip(b"\0")
        if data:
            out += n.to_bytes(2, "little") + len(data).to_bytes(2, "little") + data
    return bytes(out)


def raw_mode2(image: bytes) -> bytes:
    """The cooked image as Mode 2 Form 1 sectors: sync, address, subheader;
    EDC and ECC zero (chdman keeps a sector whose codes do not match as it is)."""
    out = bytearray()
    for n in range(len(image) // 2048):
        a = n + 150
        bcd = lambda v: (v // 10) << 4 | v % 10
        out += b"\0" + b"\xff" * 10 + b"\0"
        out += bytes([bcd(a // 4500), bcd(a // 75 % 60), bcd(a % 75), 2]) + bytes([0, 0, 8, 0] * 2)
        out += image[n * 2048:(n + 1) * 2048] + bytes(280)
    return bytes(out)


def make_chd_seeds(tmp: pathlib.Path, iso: bytes, corpus: pathlib.Path):
    d = corpus / "disc_chd"
    d.mkdir(parents=True, exist_ok=True)
    (tmp / "seed.iso").write_bytes(iso)
    (tmp / "seed.bin").write_bytes(raw_mode2(iso))
    (tmp / "seed.cue").write_text('FILE "seed.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
    # No seed of FLAC alone: chdman 0.251 writes an image of a few hunks
    # that neither it nor libchdr can open, and a larger one exceeds the
    # fuzzer's input size.
    for name, source, codecs in [("raw-cdlz", "seed.cue", "cdlz"), ("raw-cdzl", "seed.cue", "cdzl"),
                                 ("raw-mixed", "seed.cue", "cdlz,cdzl,cdfl"),
                                 ("cooked-cdzl", "seed.iso", "cdzl")]:
        out = tmp / (name + ".chd")
        subprocess.run(["chdman", "createcd", "-f", "-c", codecs, "-i", str(tmp / source), "-o", str(out)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        (d / name).write_bytes(out.read_bytes())


def ccd_text(tracks, lead_out, sessions=1, toc=True) -> bytes:
    """A CloneCD descriptor: tracks as (number, mode, index 0 or None, index 1)."""
    lines = ["[CloneCD]", "Version=3", "[Disc]", f"TocEntries={len(tracks) + 3}", f"Sessions={sessions}",
             "DataTracksScrambled=0", "CDTextLength=0", "[Session 1]", "PreGapMode=2", "PreGapSubC=0"]
    entries = [(0xA0, tracks[0][0] * 4500 - 150), (0xA1, tracks[-1][0] * 4500 - 150)]
    if toc:
        entries.append((0xA2, lead_out))
    entries += [(t[0], t[3]) for t in tracks]
    for n, (point, lba) in enumerate(entries):
        a = lba + 150
        lines += [f"[Entry {n}]", "Session=1", f"Point=0x{point:02x}", "ADR=0x01", "Control=0x04",
                  f"PMin={a // 4500}", f"PSec={a // 75 % 60}", f"PFrame={a % 75}", f"PLBA={lba}"]
    for number, mode, index0, index1 in tracks:
        lines += [f"[TRACK {number}]", f"MODE={mode}"]
        if index0 is not None:
            lines.append(f"INDEX 0={index0}")
        lines.append(f"INDEX 1={index1}")
    return ("\r\n".join(lines) + "\r\n").encode()


def mds_bytes(tracks, name="*.mdf", wide=False, medium=0, sessions=1) -> bytes:
    """An Alcohol descriptor: tracks as (mode, sector size, start sector,
    start offset, length); the layout src/disc/mds_image.cpp reads."""
    n = len(tracks)
    session_at, tracks_at = 0x58, 0x58 + 24
    extras_at = tracks_at + (3 + n) * 80
    files_at = extras_at + 8 * n
    name_at = files_at + 16 * n
    encoded = name.encode("utf-16-le") + b"\0\0" if wide else name.encode() + b"\0"
    b = bytearray(name_at + len(encoded))
    b[0:16] = b"MEDIA DESCRIPTOR"
    b[0x10:0x12] = bytes([1, 3])
    b[0x12:0x14] = medium.to_bytes(2, "little")
    b[0x14:0x16] = sessions.to_bytes(2, "little")
    b[0x50:0x54] = session_at.to_bytes(4, "little")
    lead_out = tracks[-1][2] + tracks[-1][4]
    b[session_at:session_at + 4] = (-150 & 0xFFFFFFFF).to_bytes(4, "little")
    b[session_at + 4:session_at + 8] = lead_out.to_bytes(4, "little")
    b[session_at + 8] = 1
    b[session_at + 0x0A] = 3 + n
    b[session_at + 0x0B] = 3
    b[session_at + 0x0C] = 1
    b[session_at + 0x0E] = n
    b[session_at + 0x14:session_at + 0x18] = tracks_at.to_bytes(4, "little")
    for i, point in enumerate((0xA0, 0xA1, 0xA2)):
        b[tracks_at + i * 80 + 2] = 0x14
        b[tracks_at + i * 80 + 4] = point
    for i, (mode, size, start, offset, length) in enumerate(tracks):
        t = tracks_at + (3 + i) * 80
        b[t] = mode
        b[t + 1] = 8 if size == 2448 else 0
        b[t + 2] = 0x10 if mode == 0xA9 else 0x14
        b[t + 4] = i + 1
        b[t + 0x0C:t + 0x10] = (extras_at + 8 * i).to_bytes(4, "little")
        b[t + 0x10:t + 0x12] = size.to_bytes(2, "little")
        b[t + 0x24:t + 0x28] = start.to_bytes(4, "little")
        b[t + 0x28:t + 0x30] = offset.to_bytes(8, "little")
        b[t + 0x30:t + 0x34] = (1).to_bytes(4, "little")
        b[t + 0x34:t + 0x38] = (files_at + 16 * i).to_bytes(4, "little")
        b[extras_at + 8 * i:extras_at + 8 * i + 8] = (150).to_bytes(4, "little") + length.to_bytes(4, "little")
        b[files_at + 16 * i:files_at + 16 * i + 4] = name_at.to_bytes(4, "little")
        b[files_at + 16 * i + 4] = 1 if wide else 0
    b[name_at:] = encoded
    return bytes(b)


def make_set_seeds(corpus: pathlib.Path):
    """Descriptors of sets over the 40 sectors the set targets' image file holds."""
    d = corpus / "disc_ccd"
    d.mkdir(parents=True, exist_ok=True)
    seeds = {
        "mode2": ccd_text([(1, 2, None, 0)], 40),
        "mode1": ccd_text([(1, 1, None, 0)], 40),
        "mixed": ccd_text([(1, 2, None, 0), (2, 0, 30, 32)], 40),
        "no-lead-out": ccd_text([(1, 2, None, 0)], 40, toc=False),
        "sessions": ccd_text([(1, 2, None, 0)], 40, sessions=2),
    }
    for name, data in seeds.items():
        (d / name).write_bytes(data)
    d = corpus / "disc_mds"
    d.mkdir(parents=True, exist_ok=True)
    seeds = {
        "raw": mds_bytes([(0xAB, 2352, 0, 0, 40)]),
        "subcode": mds_bytes([(0xAB, 2448, 0, 0, 40)]),
        "cooked": mds_bytes([(0xAA, 2048, 0, 0, 40)]),
        "mixed": mds_bytes([(0xA9, 2448, 0, 0, 10), (0xAB, 2448, 10, 10 * 2448, 30)]),
        "wide-name": mds_bytes([(0xAB, 2448, 0, 0, 40)], name="set.mdf", wide=True),
        "dvd": mds_bytes([(0xAA, 2048, 0, 0, 40)], medium=0x10),
    }
    for name, data in seeds.items():
        (d / name).write_bytes(data)


def make_tree(root: pathlib.Path):
    files = {
        "Levels/Lev00/a.dat": b"abc",
        "Levels/Wheel/WHEEL.DAV": b"w" * 30,
        "Musics/Caf\u00e9 \u6f22.wav": b"m",
        "Deep/d2/d3/d4/x.txt": b"x",
        "empty": b"",
    }
    for path, data in files.items():
        p = root / path
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data)


def main():
    corpus = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "fuzz/corpus")
    only = set(sys.argv[2:])
    if not only or only & {"disc_ccd", "disc_mds"}:
        make_set_seeds(corpus)
    if only and not only - {"disc_ccd", "disc_mds"}:
        return
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        make_tree(tmp / "tree")
        images = {
            "plain": ["genisoimage", "-quiet", "-input-charset", "utf-8", "-o", "{o}", "{t}"],
            "joliet": ["genisoimage", "-quiet", "-J", "-input-charset", "utf-8", "-o", "{o}", "{t}"],
            "udf": ["genisoimage", "-quiet", "-J", "-udf", "-input-charset", "utf-8", "-o", "{o}", "{t}"],
            "xorriso": ["xorriso", "-outdev", "{o}", "-compliance", "joliet_utf16", "-joliet", "on",
                        "-map", "{t}", "/", "-commit"],
        }
        made = {}
        for name, cmd in images.items():
            out = tmp / (name + ".iso")
            cmd = [c.replace("{o}", str(out)).replace("{t}", str(tmp / "tree")) for c in cmd]
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            made[name] = out.read_bytes()
        make_chd_seeds(tmp, made["plain"], corpus)

    targets = {
        "disc_iso9660": [("plain", 0), ("joliet", 0), ("xorriso", 2), ("joliet", 1)],
        "disc_udf": [("udf", 0), ("udf", 2)],
        "disc_files": [("plain", 0), ("udf", 0), ("xorriso", 1)],
    }
    for target, seeds in targets.items():
        d = corpus / target
        d.mkdir(parents=True, exist_ok=True)
        for image, mode in seeds:
            # genisoimage fills the rest of a UDF image with descriptors of
            # unused space: nothing the reader looks at.
            last = 311 if image == "udf" else 2047
            (d / f"{image}-mode{mode}").write_bytes(pieces(made[image], mode, last))

    d = corpus / "disc_cue"
    d.mkdir(parents=True, exist_ok=True)
    sheets = {
        "quoted": b'FILE "Game (Disc 1).bin" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n',
        "plain": b"  file game.bin BINARY\n  TRACK 01 MODE1/2352\n",
        "two": b"REM x\nFILE  \nFILE a.bin BINARY\nFILE b.bin BINARY\n",
        "unclosed": b'FILE "open.bin BINARY\n',
        "path.cue": b"x/y.cue",
    }
    for name, text in sheets.items():
        (d / name).write_bytes(text)


if __name__ == "__main__":
    main()
