#!/usr/bin/env bash
# Writes the seed corpora in fuzz/corpus/ afresh: real inputs of each reader. The settings blocks and
# image packs are made by the build's own tools (settingsblock, pngpack) and turned into the plain
# form the targets take; the replies are real bzip2 streams; the lists and the script are as the
# publishing side and the self-update write them. Builds the tools in the fuzz build first.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DLAUNCHER_FUZZ=ON >/dev/null
cmake --build "$build" --target settingsblock pngpack plain_seed >/dev/null
corpus=fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The update list: as the publishing tool writes it, with a self entry; with a UTF-8 mark and a
# non-ASCII path; as UTF-16 in both byte orders; a list that is only its self entry; and paths that
# do not fit the conversion buffer.
mkdir -p $corpus/list
hash=0123456789abcdef0123456789ABCDEF
list() {
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<files>\n'
  printf '  <self path="launcher" hash="%s" size="640" />\n' "$hash"
  printf '  <critical path="system\\game.bin" hash="%s" size="900" timestamp="3FF4000000000000" />\n' "$hash"
  printf '  <normal path="data/%s.pak" hash="%s" size="12" timestamp="4000000000000000" once="1" />\n' "$1" "$hash"
  printf '  <normal path="empty.txt" hash="%s" size="0" />\n' "$hash"
  printf '</files>\n'
}
list maps >$corpus/list/plain.xml
{ printf '\xef\xbb\xbf'; list "карта"; } >$corpus/list/utf8-bom.xml
{ printf '\xff\xfe'; list "mapé" | iconv -f UTF-8 -t UTF-16LE; } >$corpus/list/utf16le-bom.xml
{ printf '\xfe\xff'; list "maps" | iconv -f UTF-8 -t UTF-16BE; } >$corpus/list/utf16be-bom.xml
printf '<files><self path="launcher" hash="%s" size="3" /></files>' "$hash" >$corpus/list/self-only.xml
# Paths longer than the conversion buffer, one cut just before a character outside the BMP.
python3 - "$hash" >$corpus/list/long-paths.xml <<'PY'
import sys
h = sys.argv[1]
print('<files><normal path="%s" hash="%s" size="5" /><normal path="dir\\%s" hash="%s" size="5" /></files>'
      % ('a' * 4094 + '\U0001F600' + 'b', h, '\u00e9' * 2100, h))
PY

# The stream writer's replies: two bzip2 streams (the launcher's own copy, then the file in the
# sub-folder), all three, and streams followed by the server's text for a missing file. The first
# two bytes choose how the reply is cut into blocks.
mkdir -p $corpus/stream_writer
bz() { printf '%s' "$1" | bzip2 -9; }
{ printf '\x00\x00'; bz own; bz aaa; } >$corpus/stream_writer/two-streams
{ printf '\x07\x01'; bz own; bz aaa; head -c 300000 /dev/zero | tr '\0' x | bzip2 -9; } >$corpus/stream_writer/three-streams
{ printf '\x2a\x00'; bz own; printf 'Missing sub/a.txt.bz2'; bz aaa; } >$corpus/stream_writer/text-then-retry

# The settings block: the shipped values, and one with a non-ASCII shortcut, no shortcut wanted and
# a deeper game path.
mkdir -p $corpus/settings
"$build"/tools/settingsblock resources/settings.txt "$work/shipped.bin"
cat >"$work/other.txt" <<'VALUES'
first text    = "kept \"as is\""
base address  = http://127.0.0.1:8080/updates/
shortcut name = Дракмур
shortcut flag = 1
second flag   = 1
game path     = "bin\\x64\\the game.bin"
VALUES
"$build"/tools/settingsblock "$work/other.txt" "$work/other.bin"
"$build"/fuzz/plain_seed settings "$work/shipped.bin" $corpus/settings/shipped
"$build"/fuzz/plain_seed settings "$work/other.bin" $corpus/settings/other

# The image pack: small pictures of the launcher's own under the keys the window asks for.
mkdir -p $corpus/pngpack
cp resources/pictures/lang_ru.png resources/pictures/minimise_up.png resources/pictures/file_bar_peak.png "$work/"
printf -- '-1 lang_ru.png\n50 minimise_up.png\n150 file_bar_peak.png\n' >"$work/three.txt"
printf -- '53 lang_ru.png\n' >"$work/one.txt"
"$build"/tools/pngpack "$work/three.txt" "$work/three.pack"
"$build"/tools/pngpack "$work/one.txt" "$work/one.pack"
"$build"/fuzz/plain_seed pack "$work/three.pack" $corpus/pngpack/three-pictures
"$build"/fuzz/plain_seed pack "$work/one.pack" $corpus/pngpack/one-picture

# The self-update script as the launcher writes it (CR LF lines, UTF-8 after chcp), with the
# renaming line, and with a non-ASCII name and LF endings.
mkdir -p $corpus/script
printf '@echo off\r\nchcp 65001\r\ntaskkill /PID 4242\r\nping 127.0.0.1 -n 3 > nul\r\ndel "launcher"\r\nstart "" "launcher"\r\ndel update.bat\r\n' \
  >$corpus/script/update.bat
printf '@echo off\r\nchcp 65001\r\ntaskkill /PID 77\r\nping 127.0.0.1 -n 3 > nul\r\ndel "launcher"\r\nren "launcher.new" "launcher"\r\nstart "" "launcher"\r\ndel update.bat\r\n' \
  >$corpus/script/update-rename.bat
printf '@echo off\nchcp 65001\ndel "Дракмур"\nstart "" "Дракмур"\ndel update.bat' >$corpus/script/update-lf.bat
echo "seeds written to $corpus"
