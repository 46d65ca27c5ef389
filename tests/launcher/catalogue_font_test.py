#!/usr/bin/python3
"""Every character the window's texts use, in English and in each catalogue,
is in the font the launcher embeds: a missing one would be drawn as a box.
The font's character map is read by fontTools, not by our own code.

Usage: catalogue_font_test.py FONT PO_FOLDER
"""
import os
import re
import sys

from fontTools.ttLib import TTFont

ENTRY = re.compile(r'^(msgid|msgid_plural|msgstr(?:\[\d+\])?) (".*")$')


def texts(path):
    """Yields every msgid and msgstr of a .po or .pot file, unescaped."""
    current = None
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            m = ENTRY.match(line)
            if m:
                if current is not None:
                    yield current
                current = eval(m.group(2))  # a C string is a Python string here
            elif line.startswith('"') and current is not None:
                current += eval(line)
            elif current is not None:
                yield current
                current = None
    if current is not None:
        yield current


def main():
    font, folder = sys.argv[1], sys.argv[2]
    cmap = TTFont(font).getBestCmap()
    with open(os.path.join(folder, 'LINGUAS'), encoding='utf-8') as f:
        languages = [w for line in f if not line.startswith('#') for w in line.split()]
    files = ['quillmere.pot'] + [lang + '.po' for lang in languages]
    missing = {}
    for name in files:
        for text in texts(os.path.join(folder, name)):
            for ch in text:
                if ch != '\n' and ord(ch) not in cmap:
                    missing.setdefault((name, ch), text)
    for (name, ch), text in sorted(missing.items()):
        print('%s: U+%04X %r is not in %s (in "%s")' % (name, ord(ch), ch, os.path.basename(font), text),
              file=sys.stderr)
    checked = sum(1 for name in files for _ in texts(os.path.join(folder, name)))
    if checked < 100 * len(files):
        print('only %d texts read from %s: the catalogues were not parsed' % (checked, folder), file=sys.stderr)
        return 1
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main())
