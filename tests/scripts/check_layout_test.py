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

# Two files of one folder that declare their functions in one header.
SHARED = {'src/extract/shared.h': '#pragma once\nbool Pack_Write(int n);\nint Job_Count();\n'}
SHARED_INCLUDE = '#include "extract/shared.h"\n'
PACK_CALLS_JOB = (SHARED_INCLUDE + 'namespace {\nint helper(int n) { return n; }\n}\n'
                  'bool Pack_Write(int n) { return Job_Count() > helper(n); }\n')
JOB_CALLS_PACK = SHARED_INCLUDE + 'int Job_Count()\n{\n    return Pack_Write(1) ? 1 : 0;\n}\n'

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
    ('two files of one folder including each other',
     {'src/extract/pack.h': '#pragma once\n', 'src/extract/pack.cpp': '#include "extract/pack.h"\n#include "job.h"\n',
      'src/extract/job.cpp': '#include "extract/job.h"\n#include "extract/pack.h"\n'},
     'src/extract/ files use each other in a circle: job, pack\n    src/extract/job.cpp:2 includes extract/pack.h\n'
     '    src/extract/pack.cpp:2 includes job.h'),
    ('three files of one folder in a circle, headers including headers',
     {'src/disc/disc.h': '#include "disc/walk.h"\n', 'src/disc/walk.h': '#include "../disc/udf.h"\n',
      'src/disc/udf.h': '#pragma once\n', 'src/disc/udf.cpp': '#include "disc/disc.h"\n'},
     'src/disc/ files use each other in a circle: disc, udf, walk'),
    ('files calling each other through one shared header', {**SHARED, 'src/extract/pack.cpp': PACK_CALLS_JOB,
                                                            'src/extract/job.cpp': JOB_CALLS_PACK},
     'src/extract/ files use each other in a circle: job, pack\n'
     '    src/extract/job.cpp:4 uses Pack_Write of src/extract/pack.cpp (declared in shared.h)\n'
     '    src/extract/pack.cpp:5 uses Job_Count of src/extract/job.cpp (declared in shared.h)'),
    ('a declaration behind an attribute',
     {'src/extract/shared.h': ('#pragma once\n__attribute__((target("avx2"))) bool Pack_Write(int n);\n'
                               'int Job_Count();\n'),
      'src/extract/pack.cpp': PACK_CALLS_JOB, 'src/extract/job.cpp': JOB_CALLS_PACK},
     'src/extract/ files use each other in a circle: job, pack'),
    ('one file calling another through a shared header', {**SHARED, 'src/extract/pack.cpp': PACK_CALLS_JOB}, None),
    ('a call reaching the shared header through another header',
     {**SHARED, 'src/extract/pack.cpp': PACK_CALLS_JOB,
      'src/extract/job.cpp': JOB_CALLS_PACK.replace('shared.h', 'job.h'), 'src/extract/job.h': SHARED_INCLUDE},
     'src/extract/ files use each other in a circle: job, pack'),
    ('a name only in a comment or a text is no call',
     {**SHARED, 'src/extract/pack.cpp': PACK_CALLS_JOB,
      'src/extract/job.cpp': (SHARED_INCLUDE + '// Pack_Write(1) runs later\n'
                              'int Job_Count() { return "Pack_Write("[0]; }\n')},
     None),
    ("a file's own static function of a shared name is no call",
     {**SHARED, 'src/extract/pack.cpp': PACK_CALLS_JOB,
      'src/extract/job.cpp': SHARED_INCLUDE + 'static bool Pack_Write(int) { return true; }\n'
                             'int Job_Count() { return Pack_Write(1); }\n'},
     None),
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
