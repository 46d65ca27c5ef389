#!/usr/bin/env python3
"""scripts/check-layout on small trees: each case a tree and whether the
check must pass, and if not, what its message names."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check-layout')

BASE = {
    'src/disc/disc.h': '#pragma once\n',
    'src/extract/job.cpp': '#include "extract/job.h"\n#include "disc/disc.h"\n',
    'src/extract/job.h': '#pragma once\n',
    'src/launcher/app.cpp': '#include <imgui.h>\n#include "extract/job.h"\n',
}

CASES = [
    ('a tree that keeps its layout', {}, None),
    ('Dear ImGui outside the launcher', {'src/extract/view.cpp': '#include <imgui.h>\n'},
     'src/extract/view.cpp:1: includes Dear ImGui'),
    ('an ImGui backend header outside the launcher', {'src/disc/draw.h': '#include "imgui_impl_sdl3.h"\n'},
     'src/disc/draw.h:1: includes Dear ImGui'),
    ('two folders including each other', {'src/disc/disc.h': '#include "extract/job.h"\n'},
     'circle: disc, extract'),
    ('a circle through three folders, one include relative',
     {'src/disc/disc.h': '#include "../launcher/state.h"\n', 'src/launcher/state.h': '#pragma once\n'},
     'circle: disc, extract, launcher'),
    ('a file of 800 lines', {'tests/long_test.cpp': '//\n' * 800}, None),
    ('a file of 801 lines', {'tools/long.cpp': '//\n' * 801}, 'tools/long.cpp: 801 lines'),
    ('a long fuzz input is data, not code', {'fuzz/corpus/x/seed.cpp': '//\n' * 900}, None),
]


class CheckLayout(unittest.TestCase):
    def test_cases(self):
        for name, files, message in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for path, text in {**BASE, **files}.items():
                    os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                    with open(os.path.join(root, path), 'w') as f:
                        f.write(text)
                run = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
                if message is None:
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(run.stderr, '')
                else:
                    self.assertEqual(run.returncode, 1, run.stderr)
                    self.assertIn(message, run.stderr)


if __name__ == '__main__':
    unittest.main()
