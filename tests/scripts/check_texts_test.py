#!/usr/bin/env python3
"""scripts/check-texts on small trees: a launcher source, a reason given
below the window and a French catalogue made consistent by po/update, then
each case changes one file and says whether the check must pass, and if not,
what its message names."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, '..', '..', 'scripts', 'check-texts')
UPDATE = os.path.join(HERE, '..', '..', 'po', 'update')

SOURCE = '''#include "launcher/i18n.h"
static const char* const kNames[] = {N_("Folder")};
void Draw(int n)
{
    ImGui::Begin("launcher");
    SDL_Log("TansyLauncher: %s", "drawn");
    ImGui::Button(_("Play"));
    ImGui::Text(P_("%s file", "%s files", n), "1");
    ImGui::Checkbox("##fullscreen", nullptr);
    ImGui::Text("%d x %d", 640, 480);
    ImGui::TextUnformatted(_(kNames[0]));
}
'''

# A reason a room below the window gives, which the window shows.
REASON = '''#include "disc/reason_text.h"
std::string Fail(const char* path)
{
    return Text_Format(R_("Cannot write %s"), path);
}
'''

FRENCH = '''msgid ""
msgstr ""
"Language: fr\\n"
"MIME-Version: 1.0\\n"
"Content-Type: text/plain; charset=UTF-8\\n"
"Content-Transfer-Encoding: 8bit\\n"
"Plural-Forms: nplurals=2; plural=(n > 1);\\n"

msgid "Folder"
msgstr "Dossier"

msgid "Play"
msgstr "Jouer"

#, c-format
msgid "%s file"
msgid_plural "%s files"
msgstr[0] "%s fichier"
msgstr[1] "%s fichiers"

#, c-format
msgid "Cannot write %s"
msgstr "Impossible d’écrire %s"
'''


def replaced(old, new, path='po/fr.po'):
    return (path, old, new)


CASES = [
    ('every text through the catalogue, everything translated', None, None),
    ('a button\'s text written bare', replaced('_("Play")', '"Play"', 'src/launcher/screen.cpp'),
     'src/launcher/screen.cpp:7: text not through the catalogue: "Play"'),
    ('a message formatted bare', replaced('"%d x %d", 640', '"%d files", 640', 'src/launcher/screen.cpp'),
     'text not through the catalogue: "%d files"'),
    ('a new text the template lacks', replaced('_("Play")', '_("Quit")', 'src/launcher/screen.cpp'),
     'quillmere.pot is out of date'),
    ('a reason from below the window the template lacks',
     replaced('R_("Cannot write %s")', 'R_("Cannot open %s")', 'src/extract/job.cpp'), 'quillmere.pot is out of date'),
    ('an untranslated text', replaced('msgstr "Jouer"', 'msgstr ""'), 'po/fr.po'),
    ('a fuzzy translation', replaced('msgid "Play"', '#, fuzzy\nmsgid "Play"'), 'po/fr.po'),
    ('a translation that drops its number', replaced('msgstr[1] "%s fichiers"', 'msgstr[1] "des fichiers"'),
     'po/fr.po'),
    ('a catalogue without a text', replaced('msgid "Play"\nmsgstr "Jouer"\n', ''), 'po/fr.po'),
]


class CheckTexts(unittest.TestCase):
    def test_cases(self):
        for name, change, message in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                os.makedirs(os.path.join(root, 'src', 'launcher'))
                os.makedirs(os.path.join(root, 'src', 'extract'))
                os.makedirs(os.path.join(root, 'po'))
                shutil.copy(UPDATE, os.path.join(root, 'po', 'update'))
                files = {'src/launcher/screen.cpp': SOURCE, 'src/extract/job.cpp': REASON, 'po/fr.po': FRENCH,
                         'po/LINGUAS': 'fr\n'}
                for path, text in files.items():
                    with open(os.path.join(root, path), 'w', encoding='utf-8') as f:
                        f.write(text)
                subprocess.run([os.path.join(root, 'po', 'update')], check=True, capture_output=True)
                if change:
                    path, old, new = change
                    with open(os.path.join(root, path), encoding='utf-8') as f:
                        text = f.read()
                    self.assertIn(old, text)
                    with open(os.path.join(root, path), 'w', encoding='utf-8') as f:
                        f.write(text.replace(old, new))
                run = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
                if message is None:
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(run.stderr, '')
                else:
                    self.assertEqual(run.returncode, 1, run.stderr)
                    self.assertIn(message, run.stderr)


if __name__ == '__main__':
    unittest.main()
