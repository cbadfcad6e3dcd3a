#!/usr/bin/env bash
# The engine alone, headless: a local update server serves a small
# Drakmoor game tree, and one update pass brings an empty game folder up to date, file by file, as the
# launcher does at start-up. A second pass finds everything current; a damaged file is mended by a full
# check. Every event of the pass (status texts, message boxes, button states) is printed as it happens.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel --target passrun testserver publishtree

work=$(mktemp -d)
server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# The game as its makers ship it.
mkdir -p "$work/source/system" "$work/source/data/maps" "$work/source/data/music"
head -c 3000000 /dev/urandom > "$work/source/system/game.bin"
for i in 01 02 03 04 05; do
  head -c 400000 < <(yes "Drakmoor region $i: moor, keep and dragon roost.") > "$work/source/data/maps/area$i.map"
done
head -c 12000000 < <(yes "la la la") > "$work/source/data/music/theme.ogg"
echo "Welcome to Drakmoor." > "$work/source/readme.txt"
build/tests/server/publishtree "$work/source" "$work/server" --timestamp 1.0

build/tests/server/testserver "$work/server" > "$work/server.out" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/server.out" ] && break; sleep 0.1; done
base=$(head -n 1 "$work/server.out")

# The player's game folder: the launcher lives in it, nothing else yet.
mkdir -p "$work/game"
cp build/bin/passrun "$work/game/"
cd "$work/game"

echo "== First start: an empty game folder against $base"
./passrun "$base" 'system\game.bin'
echo
echo "== Second start: everything is current"
./passrun "$base" 'system\game.bin'
echo
echo "== A map file got damaged; the player asks for a full check"
printf 'garbage' > data/maps/area03.map
./passrun --full-check "$base" 'system\game.bin'
echo
echo "Game folder now:"
find . -type f ! -name passrun | sort
