#!/usr/bin/env bash
# What a release folder tells desktops and shells: its desktop entry, icons
# and AppStream metainfo pass Debian's validators and say the right version,
# id and licences; `quillmere desktop-entry` run from the folder moved to a
# path that needs quoting puts an entry into a private XDG_DATA_HOME whose
# Exec the desktop's own launcher (GLib's) starts, and --remove takes out
# exactly what it added; the manual page renders without a warning and lists
# every command of --help; the bash completion offers commands, options and
# files by kind.
# Usage: desktop_files_test.sh BUILD_DIR CMAKE VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
cmake=$2
version=$3
work=$(mktemp -d /tmp/quillmere-desktop-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# desktop-file-validate with nothing to say. The entry declares Desktop Entry
# 1.4, the newest version Debian 12's validator (0.26) knows; it uses no key
# a later version added, so it reads the same under 1.5.
validate_entry() {
  local out
  out=$(desktop-file-validate "$1" 2>&1) || true
  [ -z "$out" ] || fail "desktop-file-validate: $out"
}

"$cmake" --install "$build" --prefix "$work/installed" >"$work/install.log" || fail "install: $(cat "$work/install.log")"
# Moved to a folder whose name holds what a desktop entry must quote or escape.
# (A % is written %% as the standard asks, which GLib's menus do not undo
# before looking for the program: the unit tests cover it.)
release="$work/Games/it's \"Quill\" \$HOME back\\slash"
mkdir -p "$work/Games"
mv "$work/installed" "$release"
share="$release/share"
id=$(sed -n 's/^#define QUILLMERE_APP_ID "\(.*\)"$/\1/p' "$(dirname "$0")/../../src/launcher/app_id.h")
[[ $id =~ ^[a-z]+\.[a-z]+\.[a-z]+\.[A-Z][A-Za-z]+$ ]] || fail "not a reverse-DNS id: '$id'"

# --- The files packagers and software centres read.
desktop="$share/applications/$id.desktop"
metainfo="$share/metainfo/$id.metainfo.xml"
validate_entry "$desktop"
grep -qx "Version=1.4" "$desktop" || fail "the entry does not declare Desktop Entry 1.4"
grep -qx "Categories=Game;" "$desktop" || fail "the entry is not in the Game category"
grep -qx "Icon=$id" "$desktop" || fail "the entry's icon is not $id"
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/v2.txt" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/v2.txt")"
python3 - "$metainfo" "$id" "$version" <<'PY' || fail "metainfo content"
import sys, xml.etree.ElementTree as ET
path, app_id, version = sys.argv[1:]
root = ET.parse(path).getroot()
def text(tag):
    node = root.find(tag)
    assert node is not None, tag
    return node.text.strip()
assert root.get("type") == "desktop-application"
assert text("id") == app_id, text("id")
assert text("launchable") == app_id + ".desktop"
assert root.find("launchable").get("type") == "desktop-id"
assert root.find("content_rating").get("type") == "oars-1.1"
releases = root.findall("releases/release")
assert [r.get("version") for r in releases] == [version], [r.get("version") for r in releases]
# The project's own licence first, then one for each body of code the folder
# carries.
licences = text("project_license").split(" AND ")
assert licences[0] == "GPL-3.0-or-later", licences
for spdx in ["Zlib", "MIT", "BSD-3-Clause", "Apache-2.0", "LicenseRef-public-domain"]:
    assert spdx in licences, (spdx, licences)
assert text("metadata_license") == "CC0-1.0"
PY
for size in 48 64 128 256 512; do
  icon="$share/icons/hicolor/${size}x$size/apps/$id.png"
  pngcheck -q "$icon" >/dev/null || fail "$icon is not a sound PNG"
  got=$(identify -format '%wx%h' "$icon")
  [ "$got" = "${size}x$size" ] || fail "$icon is $got"
done
# The large icon is the window's own, drawn by the same code.
cmp -s "$share/icons/hicolor/512x512/apps/$id.png" "$(dirname "$0")/../../src/resources/icon.png" ||
  fail "the 512 icon differs from the window icon"

# --- Into the menu and out again, from the moved folder.
data="$work/data home"
mkdir -p "$data/applications" "$data/icons/hicolor/48x48/apps"
echo keep >"$data/applications/other.desktop"
echo keep >"$data/icons/hicolor/48x48/apps/other.png"
# A stand-in launcher records where it was started from.
mv "$release/TansyLauncher" "$work/TansyLauncher.real"
printf '#!/bin/sh\nprintf "%%s\\n" "$0" > "%s/started.txt"\n' "$work" >"$release/TansyLauncher"
chmod +x "$release/TansyLauncher"
XDG_DATA_HOME="$data" "$release/quillmere" desktop-entry >"$work/add.txt" 2>&1 || fail "desktop-entry: $(cat "$work/add.txt")"
entry="$data/applications/$id.desktop"
[ -f "$entry" ] || fail "no entry in XDG_DATA_HOME: $(cat "$work/add.txt")"
validate_entry "$entry"
for size in 48 64 128 256 512; do
  cmp -s "$data/icons/hicolor/${size}x$size/apps/$id.png" "$share/icons/hicolor/${size}x$size/apps/$id.png" ||
    fail "icon $size not copied"
done
XDG_DATA_HOME="$data" gio launch "$entry" >"$work/gio.txt" 2>&1 || fail "gio launch: $(cat "$work/gio.txt")"
for _ in $(seq 100); do [ -s "$work/started.txt" ] && break; sleep 0.05; done
[ "$(cat "$work/started.txt" 2>/dev/null)" = "$release/TansyLauncher" ] ||
  fail "the entry started '$(cat "$work/started.txt" 2>/dev/null)', not $release/TansyLauncher"
# Without XDG_DATA_HOME: the home's own data folder.
HOME="$work/home" XDG_DATA_HOME= "$release/quillmere" desktop-entry >/dev/null || fail "desktop-entry with HOME"
[ -f "$work/home/.local/share/applications/$id.desktop" ] || fail "no entry under HOME/.local/share"

XDG_DATA_HOME="$data" "$release/quillmere" desktop-entry --remove >"$work/remove.txt" || fail "desktop-entry --remove"
[ "$(grep -c '^removed ' "$work/remove.txt")" = 6 ] || fail "removed: $(cat "$work/remove.txt")"
left=$(cd "$data" && find . -type f | sort | tr '\n' ' ')
[ "$left" = "./applications/other.desktop ./icons/hicolor/48x48/apps/other.png " ] || fail "left behind or taken: $left"
"$release/quillmere" desktop-entry --bogus 2>/dev/null && fail "an unknown option was accepted"
mv "$work/TansyLauncher.real" "$release/TansyLauncher"

# --- Manual page: no warning, and every command of --help in it.
man1="$share/man/man1/quillmere.1"
warnings=$(MANWIDTH=100 man --warnings -l "$man1" 2>&1 >"$work/man.txt") || fail "man: $warnings"
[ -z "$warnings" ] || fail "man warns: $warnings"
"$release/quillmere" --help >"$work/help.txt"
# Every synopsis line of --help, as man renders it (hyphens may come out as U+2010).
sed -n 's/^  \([a-z]\)/\1/p' "$work/help.txt" >"$work/synopses.txt"
[ "$(wc -l <"$work/synopses.txt")" -gt 5 ] || fail "no commands in --help"
while IFS= read -r synopsis; do
  tr -s ' ' <"$work/man.txt" | sed 's/\xe2\x80\x90/-/g' | grep -qF -- "$synopsis" || fail "man page lacks '$synopsis'"
done <"$work/synopses.txt"

# --- Bash completion: commands, options, values and files by kind.
files="$work/files"
mkdir -p "$files/sub dir" "$files/images"
touch "$files/a.cue" "$files/b.BIN" "$files/c.iso" "$files/d.chd" "$files/notes.txt" "$files/images/e.iso"
touch "$files/images/f.ccd" "$files/images/f.sub" "$files/images/g.IMG" "$files/images/h.MDS" "$files/images/i.mdf"
complete_line() { # words..., the last one being completed
  (cd "$files" && bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quillmere
    ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' sh "$share/bash-completion/completions/quillmere" "$@")
}
check() { # expected, then the words
  local expected=$1 got
  shift
  got=$(complete_line "$@" 2>/dev/null)
  [ "$got" = "$expected" ] || fail "completing '$*': '$got', not '$expected'"
}
check "verify " quillmere ver
check "desktop-entry " quillmere des
check "--help --version " quillmere --
check "--help --iso9660 --speed --udf " quillmere ls -
check "--remove " quillmere desktop-entry --r
check "a.cue b.BIN c.iso d.chd images sub dir " quillmere verify ""
check "a.cue b.BIN c.iso d.chd images sub dir " quillmere ls --udf ""
check "" quillmere cat c.iso "" # a path inside the image
check "images sub dir " quillmere install -v a.cue ""
check "images/e.iso images/f.ccd images/g.IMG images/h.MDS images/i.mdf " quillmere install images/
check "images sub dir " quillmere pictures --png ""
check "a.cue b.BIN c.iso d.chd images notes.txt sub dir " quillmere convert-page ""
check "" quillmere export --name ""
check "images sub dir " quillmere export --name X a.cue 1 ""
# Paths from the home folder, for every kind of path.
export HOME="$files"
check "~/a.cue ~/b.BIN ~/c.iso ~/d.chd ~/images ~/sub dir " quillmere install "~/"
check "~/images " quillmere install a.cue "~/i"
check "~/images/e.iso ~/images/f.ccd ~/images/g.IMG ~/images/h.MDS ~/images/i.mdf " quillmere verify "~/images/"
check "~/notes.txt " quillmere convert-page "~/n"
check "~/images " quillmere export --name X "~/im"
echo "desktop files: OK"
