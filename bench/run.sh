#!/bin/bash
# Compares one update pass with the plain tools doing the same work, measured in one run:
#   bench/run.sh [BUILD_DIR]     (default: build; needs the passrun and testserver targets built)
# - a fresh pass against curl | bzip2 -dc fetching the same requests one after another;
# - a full check of the up-to-date tree against md5sum on every core;
# - the fresh pass's peak resident memory (it writes a 1 GiB file).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
passrun="$build/bin/passrun"
testserver="$build/tests/server/testserver"
work=$(mktemp -d /tmp/launcher-bench.XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

echo "building the tree in $work ..."
mkdir -p "$work/srv" "$work/game" "$work/launcher" "$work/pipe"
python3 "$here/maketree.py" "$work"
cp "$passrun" "$work/launcher/passrun"
echo "tree: $(du -sh --apparent-size "$work/srv" | cut -f1) compressed, $(grep -c '<normal' "$work/srv/files.xml") files"

"$testserver" "$work/srv" > "$work/server.txt" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/server.txt" ] && break; sleep 0.1; done
base=$(head -1 "$work/server.txt")

now() { date +%s.%N; }
ratio() { python3 -c "import sys; a,b=float(sys.argv[1]),float(sys.argv[2]); print('%.2fs vs %.2fs: %.2fx' % (a, b, a / b))" "$1" "$2"; }

# The pipeline: the same requests, each reply decompressed to a file.
start=$(now)
n=0
while read -r method what; do
  n=$((n + 1))
  echo "$method $what" >> "$work/pipeline.log"
  if [ "$method" = GET ]; then
    curl -sS "$base$what" | bzip2 -dc > "$work/pipe/out$n"
  else
    curl -sS --data-binary "@$what" -H 'Content-Type: application/x-www-form-urlencoded' "${base}download.php" \
      | bzip2 -dc > "$work/pipe/out$n"
  fi
done < "$work/requests.txt" || { echo "pipeline request $n failed"; exit 1; }
pipeline=$(python3 -c "print($(now) - $start)")
rm -rf "$work/pipe"

start=$(now)
(cd "$work/game" && /usr/bin/time -f %M -o "$work/rss.txt" "$work/launcher/passrun" "$base" 'game.bin' > "$work/pass.txt")
pass=$(python3 -c "print($(now) - $start)")
tail -3 "$work/pass.txt" | grep -q "Download complete" || { echo "the pass failed:"; tail "$work/pass.txt"; exit 1; }

start=$(now)
(cd "$work/game" && find . -type f -print0 | xargs -0 -P"$(nproc)" md5sum > /dev/null)
md5=$(python3 -c "print($(now) - $start)")
start=$(now)
(cd "$work/game" && "$work/launcher/passrun" --full-check "$base" 'game.bin' > "$work/check.txt")
check=$(python3 -c "print($(now) - $start)")
grep -q "All files are up to date" "$work/check.txt" || { echo "the full check fetched something"; exit 1; }

echo "fresh pass vs curl | bzip2 -dc:   $(ratio "$pass" "$pipeline")   (target <= 1.10x)"
echo "full check vs md5sum -P$(nproc):     $(ratio "$check" "$md5")   (target <= 1.10x)"
echo "fresh pass peak resident memory: $(( $(cat "$work/rss.txt") / 1024 )) MiB   (target <= 64 MiB)"
