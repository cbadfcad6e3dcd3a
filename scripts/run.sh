#!/usr/bin/env bash
# The launcher's main job: a local update server serves a small Drakmoor game tree, a launcher in an empty game
# folder is branded to point at it (its settings block replaced, as an operator does), and the launcher window
# opens: the start-up pass downloads the game, and Play starts the demo game.
# With a display ($DISPLAY answers) the window opens there; close it or press Play to end. Without one the same
# runs under a private Xvfb: the script waits for the pass, saves a screenshot, presses Play, and prints where the
# pictures are.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel --target drakmoor-launcher cmd testserver publishtree settingsblock xshot

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# The game as its makers ship it; the game program itself is a small script that shows it started.
mkdir -p "$work/source/system" "$work/source/data/maps" "$work/source/data/music"
cat > "$work/source/system/game.bin" <<'GAME'
#!/bin/sh
# The demo game: shows that the launcher started it, then ends.
text="Drakmoor is running: the launcher started the game."
echo "$text"
if [ -n "${DISPLAY:-}" ] && command -v xmessage >/dev/null 2>&1; then
  exec xmessage -center -timeout 30 "$text"
fi
GAME
for i in 01 02 03 04 05; do
  head -c 400000 < <(yes "Drakmoor region $i: moor, keep and dragon roost.") > "$work/source/data/maps/area$i.map"
done
head -c 12000000 < <(yes "la la la") > "$work/source/data/music/theme.ogg"
echo "Welcome to Drakmoor." > "$work/source/readme.txt"
build/tests/server/publishtree "$work/source" "$work/server" --timestamp 1.0

build/tests/server/testserver "$work/server" > "$work/server.out" &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/server.out" ] && break; sleep 0.1; done
base=$(head -n 1 "$work/server.out")

# The player's game folder: the launcher and its batch interpreter, branded for the local server.
game="$work/game"
mkdir -p "$game"
cp build/bin/drakmoor-launcher build/bin/cmd "$game/"
cat > "$work/settings.txt" <<VALUES
first text    =
base address  = $base
shortcut name = Drakmoor
shortcut flag = 0
second flag   = 0
game path     = system\game.bin
VALUES
build/tools/settingsblock --replace "$game/drakmoor-launcher" "$work/settings.txt"
# The desktop shortcut goes to a desktop folder of the demonstration's own.
export HOME="$work/home"
mkdir -p "$HOME/Desktop"

echo "== Update server: $base"
echo "== Game folder:   $game"
cd "$game"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "== The launcher opens on $DISPLAY; press Play once the pass has ended, or close it."
  ./drakmoor-launcher || true
else
  mkfifo "$work/displayfd"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  read -r -t 10 number < "$work/displayfd" || { echo "Xvfb did not start"; exit 1; }
  export DISPLAY=":$number"
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  xcompmgr >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  echo "== No display: the launcher runs under Xvfb on $DISPLAY"
  ./drakmoor-launcher &
  launcher=$!
  for _ in $(seq 600); do [ -f system/data.dat ] && break; sleep 0.1; done
  sleep 1
  "$top/build/tools/xshot" "$work/after-pass.png"
  echo "== The pass has ended; the window: $work/after-pass.png"
  # Play: the start button of the working window (its place in the layout, from the window's corner).
  read -r x y < <(xdotool search --name '^Drakmoor$' getwindowgeometry --shell | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')
  xdotool mousemove $((x + 680)) $((y + 495)) click 1
  wait "$launcher" && echo "== Play pressed: the launcher ended with exit code 0"
  sleep 1
  "$top/build/tools/xshot" "$work/game-started.png"
  echo "== The demo game: $work/game-started.png"
fi

echo
echo "Game folder now:"
find . -type f ! -name drakmoor-launcher ! -name cmd | sort
echo "Desktop shortcut:"
cat "$HOME/Desktop/Drakmoor.desktop" 2>/dev/null || echo "(none)"
