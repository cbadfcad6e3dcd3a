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

# This machine's page cache and neighbours make single timings swing by a fifth, so each side runs
# several times, the two sides taking turns, and the best time of each is compared.
rounds=${ROUNDS:-3}
best() { python3 -c "import sys; print(min(float(x) for x in sys.argv[1:]))" "$@"; }

# The pipeline: the same requests, each reply decompressed to a file.
run_pipeline() {
  rm -rf "$work/pipe" && mkdir -p "$work/pipe"
  local start n=0
  start=$(now)
  while read -r method what; do
    n=$((n + 1))
    if [ "$method" = GET ]; then
      curl -sS "$base$what" | bzip2 -dc > "$work/pipe/out$n"
    else
      curl -sS --data-binary "@$what" -H 'Content-Type: application/x-www-form-urlencoded' "${base}download.php" \
        | bzip2 -dc > "$work/pipe/out$n"
    fi
  done < "$work/requests.txt" || { echo "pipeline request $n failed" >&2; exit 1; }
  python3 -c "print($(now) - $start)"
  rm -rf "$work/pipe"
}

# A fresh pass into an empty game folder; its peak memory goes to rss.txt.
run_pass() {
  rm -rf "$work/game" && mkdir -p "$work/game"
  local start
  start=$(now)
  (cd "$work/game" && /usr/bin/time -f %M -o "$work/rss.txt" "$work/launcher/passrun" "$base" 'game.bin' > "$work/pass.txt")
  python3 -c "print($(now) - $start)"
  tail -3 "$work/pass.txt" | grep -q "Download complete" || { echo "the pass failed:" >&2; tail "$work/pass.txt" >&2; exit 1; }
}

run_md5() {
  local start
  start=$(now)
  (cd "$work/game" && find . -type f -print0 | xargs -0 -P"$(nproc)" md5sum > /dev/null)
  python3 -c "print($(now) - $start)"
}

run_check() {
  local start
  start=$(now)
  (cd "$work/game" && "$work/launcher/passrun" --full-check "$base" 'game.bin' > "$work/check.txt")
  python3 -c "print($(now) - $start)"
  grep -q "All files are up to date" "$work/check.txt" || { echo "the full check fetched something" >&2; exit 1; }
}

pipelines=() passes=() md5s=() checks=() rss=0
for _ in $(seq "$rounds"); do
  pipelines+=("$(run_pipeline)")
  passes+=("$(run_pass)")
  rss=$(( $(cat "$work/rss.txt") > rss ? $(cat "$work/rss.txt") : rss ))
done
for _ in $(seq "$rounds"); do
  md5s+=("$(run_md5)")
  checks+=("$(run_check)")
done
pipeline=$(best "${pipelines[@]}") pass=$(best "${passes[@]}")
md5=$(best "${md5s[@]}") check=$(best "${checks[@]}")

echo "fresh pass vs curl | bzip2 -dc:   $(ratio "$pass" "$pipeline")   (target <= 1.10x)"
echo "full check vs md5sum -P$(nproc):     $(ratio "$check" "$md5")   (target <= 1.10x)"
echo "fresh pass peak resident memory: $(( rss / 1024 )) MiB   (target <= 64 MiB)"
echo "(best of $rounds runs each, the sides taking turns; seconds: pipeline ${pipelines[*]}; pass ${passes[*]};"
echo " md5sum ${md5s[*]}; full check ${checks[*]})"
