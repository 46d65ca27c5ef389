#!/usr/bin/env python3
"""Writes the seed corpora of the disc fuzz targets (fuzz/corpus/disc_*/) from
small images made by genisoimage and xorriso, in the piece format that
fuzz/disc_fuzz_image.h reads. Run by hand when the format changes:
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
