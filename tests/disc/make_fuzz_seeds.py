#!/usr/bin/env python3
"""Writes the seed corpora of the disc fuzz targets (fuzz/corpus/disc_*/) from
small images made by genisoimage and xorriso, in the piece format that
fuzz/disc_fuzz_image.h reads, and small CHD images made by chdman from them
(whole files: the CHD target reads its input as the image). Run by hand when
the format changes:
    tests/disc/make_fuzz_seeds.py fuzz/corpus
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
