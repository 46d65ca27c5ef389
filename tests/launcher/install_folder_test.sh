#!/usr/bin/env bash
# The release folder: installed from the build, then moved, it holds
# everything the programs load from outside the system (no run path into the
# build or the dependency cache), and the launcher starts from it in a real
# X window (Xvfb). A portable.txt beside it keeps the key files in its
# userdata folder and hands that folder to the game, unless GZW_SAVE_DIR is
# set; a folder that cannot be written is told on the main screen; the
# window speaks the language LANG names.
# Usage: install_folder_test.sh BUILD_DIR [CMAKE]
set -euo pipefail
build=$(cd "$1" && pwd)
cmake=${2:-cmake}
cache=$(sed -n 's/^QUILLMERE_DEPS:PATH=//p' "$build/CMakeCache.txt")
[ -n "$cache" ] || { echo "FAIL: no QUILLMERE_DEPS in $build/CMakeCache.txt" >&2; exit 1; }
. "$(dirname "$0")/window_helpers.sh"
window_setup

"$cmake" --install "$build" --prefix "$work/installed" >"$work/install.log" || fail "install: $(cat "$work/install.log")"
mv "$work/installed" "$work/moved"
app="$work/moved"

# What the folder holds.
for f in TansyLauncher quillmere libSDL3.so.0 licenses/SDL3.txt licenses/Dear-ImGui.txt licenses/Roboto.txt \
  licenses/Apache-2.0.txt licenses/libchdr.txt licenses/LZMA-SDK.txt licenses/libdeflate.txt; do
  [ -e "$app/$f" ] || fail "the release folder has no $f"
done
grep -q "Altered source versions must be plainly marked" "$app/licenses/SDL3.txt" ||
  fail "licenses/SDL3.txt is not SDL's (zlib) licence"
grep -q "MIT License" "$app/licenses/Dear-ImGui.txt" || fail "licenses/Dear-ImGui.txt is not the MIT licence"
# The project's own licence and README at the top, the licence word for word
# Debian's copy of the GPL version 3.
cmp -s "$app/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not the text of the GPL version 3"
grep -q "^# Quillmere launcher" "$app/README.md" || fail "the release folder has no README.md"

# Run paths: only the program's own folder; SDL3 resolved inside it.
for f in "$app/TansyLauncher" "$app/quillmere" "$app"/libSDL3.so*; do
  paths=$(readelf -d "$f" | awk '/RPATH|RUNPATH/ {print}')
  case "$paths" in *"$build"* | *"$cache"* | *"$work/installed"*) fail "$f: run path into the build: $paths" ;; esac
  [ -z "$paths" ] || echo "$paths" | grep -q '\[\$ORIGIN\]' || fail "$f: run path is not \$ORIGIN: $paths"
done
ldd "$app/TansyLauncher" >"$work/ldd.txt"
grep -q "libSDL3.so.0 => $app/libSDL3.so.0 " "$work/ldd.txt" || fail "SDL3 is not found in the folder: $(cat "$work/ldd.txt")"
! grep -q "not found" "$work/ldd.txt" || fail "unresolved libraries: $(grep 'not found' "$work/ldd.txt")"
! grep -q -e "$build" -e "$cache" "$work/ldd.txt" || fail "a library from the build or the cache: $(cat "$work/ldd.txt")"
ldd "$app/quillmere" | grep -q -e "$build" -e "$cache" && fail "quillmere loads from the build or the cache"
ldd "$app/quillmere" | grep -q libdeflate && fail "quillmere loads libdeflate, which is linked in"
version=$("$app/quillmere" --version) || fail "quillmere --version from the release folder"
case "$version" in *v[0-9]*.[0-9]*.[0-9]*) ;; *) fail "quillmere --version printed '$version'" ;; esac

# The launcher beside a stand-in game and a levels folder, so it opens on the
# main screen. Its own environment points nowhere the test does not own.
mkdir -p "$app/levels" "$work/home" "$work/saves"
export HOME="$work/home"
unset XDG_DATA_HOME GZW_SAVE_DIR
home_saves="$work/home/.local/share/Orvantis/Grazenwood DX7"

# The gap between the banner and the first row of buttons: plain background
# unless something is said there.
gap_colours() {
  window_shot "$work/gap.png"
  convert "$work/gap.png" -crop 440x18+10+261 +repage -format %k info:
}
play() {
  make_game
  start
  [ "$(gap_colours)" -eq 1 ] || fail "$1: a message under the banner"
  press Return "$window"
  wait_exit "$1"
  wait_game
}

# 1. Not portable: as from the build, the key files in the user's folder and
# the game's environment left alone.
play "no portable.txt"
[ "$(cat "$app/game-env.txt")" = "(unset)" ] || fail "the game was given GZW_SAVE_DIR=$(cat "$app/game-env.txt")"
[ -e "$home_saves/_app.dat" ] || fail "no options in the user's folder"
[ ! -e "$app/userdata" ] || fail "userdata made without portable.txt"

# 2. Portable: the key files beside the launcher, and the game told so.
rm -rf "$work/home/.local"
touch "$app/portable.txt"
play "portable.txt"
[ "$(cat "$app/game-env.txt")" = "$app/userdata" ] || fail "the game was given GZW_SAVE_DIR=$(cat "$app/game-env.txt")"
head -c 4 "$app/userdata/_app.dat" | grep -q GZWK || fail "no options in userdata"
[ ! -e "$work/home/.local" ] || fail "a portable launcher wrote into the user's folder"

# 3. GZW_SAVE_DIR still wins over portable.txt, for the launcher and the game.
rm -rf "$app/userdata"
export GZW_SAVE_DIR="$work/saves"
play "portable.txt and GZW_SAVE_DIR"
[ "$(cat "$app/game-env.txt")" = "$work/saves" ] || fail "the game was given GZW_SAVE_DIR=$(cat "$app/game-env.txt")"
[ -e "$work/saves/_app.dat" ] || fail "no options in GZW_SAVE_DIR"
[ ! -e "$app/userdata" ] || fail "userdata made although GZW_SAVE_DIR is set"
unset GZW_SAVE_DIR

# 4. A userdata folder that cannot be made (root writes into read-only
# folders, so a file stands in its way): the main screen says so, and the
# options go nowhere else.
printf 'x' >"$app/userdata"
make_game
start
[ "$(gap_colours)" -gt 1 ] || fail "nothing said about the unwritable folder"
press Return "$window"
wait_exit "Enter with an unwritable folder"
wait_game
[ "$(cat "$app/game-env.txt")" = "$app/userdata" ] || fail "the game was given GZW_SAVE_DIR=$(cat "$app/game-env.txt")"
[ ! -e "$work/home/.local" ] || fail "the options went to the user's folder"

# 5. A portable folder with the game installed in it, moved as a whole: the
# game folder was saved relative to it and is found again, and the game is
# given its new absolute path. (The options start as an older launcher left
# them, with an absolute path; Play saves them anew.)
rm -f "$app/userdata" "$app/game-args.txt"
rm -rf "$app/levels"
mkdir -p "$app/userdata/levels"
python3 - "$app/userdata/_app.dat" "$app/userdata" <<'KEY'
import struct, sys
name, value = b"GameDir", sys.argv[2].encode() + b"\0"
record = struct.pack("<I", len(name)) + name + struct.pack("<II", 1, len(value)) + value
open(sys.argv[1], "wb").write(b"GZWK" + struct.pack("<II", 1, 1) + record)
KEY
play "portable, game in userdata"
grep -qx -- "--game-dir=$app/userdata" "$app/game-args.txt" || fail "game args: $(cat "$app/game-args.txt")"
grep -qa "$app" "$app/userdata/_app.dat" && fail "the game folder was saved with the portable folder's path"
mv "$work/moved" "$work/moved-again"
app="$work/moved-again"
play "the portable folder moved"
grep -qx -- "--game-dir=$app/userdata" "$app/game-args.txt" || fail "moved: game args: $(cat "$app/game-args.txt")"

# 6. The window in the desktop's language: the catalogues travel with the
# moved folder (msgunfmt reads them back), and LANG names a locale this
# system has not generated, as a player's often is not: German all the same,
# the very picture LANGUAGE gives under C.UTF-8, and not the English of C.
for lang in fr es it de nl pt_BR pt; do
  [ -s "$app/share/locale/$lang/LC_MESSAGES/quillmere.mo" ] || fail "the release folder has no $lang catalogue"
done
msgunfmt "$app/share/locale/de/LC_MESSAGES/quillmere.mo" | grep -A1 -x 'msgid "Play"' | grep -qx 'msgstr "Spielen"' ||
  fail "the German catalogue does not say Spielen for Play"
buttons_in() {
  make_game
  start
  window_shot "$work/lang.png"
  convert "$work/lang.png" -crop 460x360+0+270 +repage "$1"
  press Escape "$window"
  wait_exit "Escape in $1"
}
(export LANG=de_DE.UTF-8; unset LANGUAGE LC_ALL LC_MESSAGES; buttons_in "$work/lang-de.png")
(export LC_ALL=C.UTF-8 LANGUAGE=de; buttons_in "$work/language-de.png")
(export LANG=C; unset LANGUAGE LC_ALL LC_MESSAGES; buttons_in "$work/lang-c.png")
differs() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" != 0 ]; }
differs "$work/lang-de.png" "$work/language-de.png" && fail "LANG=de_DE.UTF-8 and LANGUAGE=de draw differently"
differs "$work/lang-de.png" "$work/lang-c.png" || fail "LANG=de_DE.UTF-8 drew the English window"

echo "install folder: OK ($version; $(readelf -d "$app/TansyLauncher" | awk '/RUNPATH|RPATH/ {print $NF}'))"
