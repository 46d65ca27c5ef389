#!/usr/bin/env python3
"""fault_check.py must fail when it cannot have tried anything, and when a
reset takes the launcher's own key file: each case runs it on what would
once have passed, and wants a non-zero exit with the finding named.

Usage: fault_check_test.py --check fault_check.py --bin BIN_DIR --lib LIBRARY --blind LIBRARY
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

# What "options_faults reset" would be if it took every key file, the
# launcher's own (_app.dat) with the game's.
GREEDY_OPTIONS = """#!/bin/sh
keys=$GZW_SAVE_DIR
case $1 in
    earlier) for name in _app Progress Config Setup CfgGame; do printf 'GZWK%s' "$name" >"$keys/$name.dat"; done ;;
    reset) rm -f "$keys"/*.dat ;;
    *) exit 2 ;;
esac
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--lib", required=True, help="the fault_inject library")
    parser.add_argument("--blind", required=True, help="the fault_blind library")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quillmere-fault-check-test-")
    try:
        return run_cases(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_cases(args, work):
    not_a_library = os.path.join(work, "empty.so")
    open(not_a_library, "wb").close()
    greedy_bin = os.path.join(work, "bin")
    os.makedirs(greedy_bin)
    greedy = os.path.join(greedy_bin, "options_faults")
    with open(greedy, "w") as f:
        f.write(GREEDY_OPTIONS)
    os.chmod(greedy, 0o755)

    # (what, --bin, --lib, operations, text every one must show)
    cases = [
        ("no library", args.bin, os.path.join(work, "missing.so"), "man-page", ["no fault library at"]),
        ("not a library", args.bin, not_a_library, "man-page,options-reset",
         ["FAULT man-page: the counting run logged no count", "FAULT options-reset: the counting run logged no count"]),
        ("a library that sees nothing", args.bin, args.blind, "man-page,options-play",
         ["FAULT man-page: the counting run saw 0 calls, fewer than the 5",
          "FAULT options-play: the counting run saw 0 calls, fewer than the 30"]),
        ("a reset that takes _app.dat", greedy_bin, args.lib, "options-reset",
         ["FAULT options-reset: the run without a fault: lost keys/_app.dat"]),
    ]
    failures = []
    for what, bin_dir, lib, only, texts in cases:
        r = subprocess.run([sys.executable, args.check, "--bin", bin_dir, "--lib", lib, "--only", only, "--spread", "4"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        out = r.stdout.decode(errors="replace")
        if r.returncode == 0:
            failures.append("%s: the check passed:\n%s" % (what, out))
        for text in texts:
            if text not in out:
                failures.append("%s: no '%s' in:\n%s" % (what, text, out))
    for line in failures:
        print("FAILED " + line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
