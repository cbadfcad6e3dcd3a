#!/bin/bash
# Compares one update pass with the plain tools doing the same work, measured in one run:
#   bench/run.sh [--tree game|engine] [--server nginx|test] [BUILD_DIR]
# (defaults: game, nginx, build; needs the passrun and testserver targets built). ROUNDS=N sets the
# turns of each side (default 3), KEEP=1 keeps the work folder.
# - a full check of the up-to-date tree against md5sum on 16 processes;
# - a fresh pass against curl | bzip2 -dc making the same requests one after another;
# - the fresh pass's peak resident memory.
# Trees: "game" is 400 MiB in 3,117 files (four 24 MiB archives), "engine" 1.4 GiB with a 1 GiB file.
# Servers: "nginx" is nginx serving the files with php-fpm running bench/nginx/download.php (both
# installed with apt-get when missing, started here on 127.0.0.1 with their configuration in the
# work folder, stopped on exit); "test" is the project's own test server.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  echo "usage: bench/run.sh [--tree game|engine] [--server nginx|test] [BUILD_DIR]" >&2
  exit 2
}
tree=game server=nginx build_arg=
while [ $# -gt 0 ]; do
  case "$1" in
    --tree) [ $# -ge 2 ] || usage; tree=$2; shift 2 ;;
    --server) [ $# -ge 2 ] || usage; server=$2; shift 2 ;;
    -*) usage ;;
    *) [ -z "$build_arg" ] || usage; build_arg=$1; shift ;;
  esac
done
case "$tree" in game|engine) ;; *) usage ;; esac
case "$server" in nginx|test) ;; *) usage ;; esac
build=$(cd "${build_arg:-$here/../build}" && pwd)
passrun="$build/bin/passrun"
testserver="$build/tests/server/testserver"
[ -x "$passrun" ] || { echo "no $passrun: build the passrun target" >&2; exit 1; }
[ "$server" = nginx ] || [ -x "$testserver" ] || { echo "no $testserver: build the testserver target" >&2; exit 1; }
rounds=${ROUNDS:-3}

# php-fpm is installed under its version's name, outside a plain user's PATH.
find_php_fpm() {
  command -v php-fpm 2>/dev/null && return
  local found
  found=$(ls /usr/sbin/php-fpm[0-9]* 2>/dev/null | sort -V | tail -1)
  [ -n "$found" ] && echo "$found"
}
if [ "$server" = nginx ]; then
  php_fpm=$(find_php_fpm || true)
  if ! command -v nginx > /dev/null || [ -z "$php_fpm" ] || ! "$php_fpm" -m | grep -qx bz2; then
    echo "installing nginx, php-fpm and php-bz2 ..."
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y --no-install-recommends nginx php-fpm php-bz2 > /dev/null ||
      { apt-get update > /dev/null && apt-get install -y --no-install-recommends nginx php-fpm php-bz2 > /dev/null; }
    php_fpm=$(find_php_fpm)
  fi
  nginx=$(command -v nginx)
fi

work=$(mktemp -d /tmp/launcher-bench.XXXXXX)
server_pids=()
cleanup() {
  local pid
  for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${server_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "${KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "building the $tree tree in $work ..."
mkdir -p "$work/srv" "$work/game" "$work/launcher" "$work/pipe"
python3 "$here/maketree.py" "$work" "$tree"
cp "$passrun" "$work/launcher/passrun"
tree_value() { awk -v key="$1" '$1 == key { print $2 }' "$work/tree.txt"; }
tree_bytes=$(tree_value bytes)
echo "tree: $(tree_value files) files, $(( tree_bytes >> 20 )) MiB, $(( $(du -sb "$work/srv" | cut -f1) >> 20 )) MiB" \
  "compressed; the pass's requests: $(tree_value gets) GET, $(tree_value posts) POST"

# The configuration templates filled in for this work folder (a path made by mktemp, a port number).
fill() {
  sed -e "s|@WORK@|$work|g" -e "s|@PORT@|$port|g" -e "s|@USER@|$nginx_user|g" -e "s|@POOLUSER@|$pool_user|g" \
    -e "s|@POOLGROUP@|$pool_group|g" "$1" > "$2"
}
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_nginx() {
  mkdir -p "$work/nginx"
  cp "$here/nginx/download.php" "$work/nginx/download.php"
  # As root, the workers and php-fpm run as root too, to read the private work folder.
  nginx_user= pool_user= pool_group= fpm_flags=(-F)
  if [ "$(id -u)" = 0 ]; then
    nginx_user='user root;' pool_user='user = root' pool_group='group = root' fpm_flags+=(-R)
  fi
  port=0
  fill "$here/nginx/php-fpm.conf.in" "$work/nginx/php-fpm.conf"
  "$php_fpm" "${fpm_flags[@]}" -y "$work/nginx/php-fpm.conf" 2> "$work/nginx/php-fpm.out" &
  server_pids+=($!)
  for _ in $(seq 50); do [ -S "$work/nginx/php.sock" ] && break; sleep 0.1; done
  [ -S "$work/nginx/php.sock" ] || { echo "php-fpm did not start:" >&2; cat "$work/nginx/php-fpm.out" "$work/nginx/php-fpm.log" >&2 2>/dev/null; exit 1; }
  # A port found free may be taken before nginx binds it: a few tries.
  local try pid
  for try in 1 2 3 4 5; do
    port=$(free_port)
    fill "$here/nginx/nginx.conf.in" "$work/nginx/nginx.conf"
    "$nginx" -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" 2> "$work/nginx/nginx.out" &
    pid=$!
    base="http://127.0.0.1:$port/"
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      curl -sf -o /dev/null "${base}files.xml" && { server_pids+=("$pid"); return; }
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "nginx did not start:" >&2
  cat "$work/nginx/nginx.out" "$work/nginx/error.log" >&2 2>/dev/null
  exit 1
}

start_test_server() {
  "$testserver" "$work/srv" > "$work/server.txt" &
  server_pids+=($!)
  for _ in $(seq 50); do [ -s "$work/server.txt" ] && break; sleep 0.1; done
  base=$(head -1 "$work/server.txt")
  [ -n "$base" ] || { echo "the test server did not start" >&2; exit 1; }
}

if [ "$server" = nginx ]; then start_nginx; else start_test_server; fi
echo "server: $server at $base"

# The protocol as the pass needs it, before anything is measured: the list, a batch of a few names
# answered with exactly their files back to back, and a batch naming a missing file or one outside
# the served folder answered with only "Missing NAME".
self_check_failed() { echo "server self-check failed: $*; nothing measured" >&2; exit 1; }
post_batch() {
  python3 "$here/maketree.py" --body "$@" > "$work/probe-body.txt"
  curl -sS -H 'Content-Type: application/x-www-form-urlencoded' --data-binary "@$work/probe-body.txt" \
    "${base}download.php" -o "$work/probe-reply.bin" || self_check_failed "POST download.php"
}
self_check() {
  curl -sSf "${base}files.xml" -o "$work/probe-list.xml" || self_check_failed "GET files.xml"
  cmp -s "$work/probe-list.xml" "$work/srv/files.xml" || self_check_failed "files.xml differs from the served one"
  local sample=() names=() name
  mapfile -t sample < "$work/sample.txt"
  for name in "${sample[@]}"; do names+=("$name.bz2"); done
  post_batch "${names[@]}"
  for name in "${names[@]}"; do cat "$work/srv/${name//\\//}"; done > "$work/probe-expected.bin"
  cmp -s "$work/probe-reply.bin" "$work/probe-expected.bin" ||
    self_check_failed "a batch of ${names[*]} is not those files back to back"
  local refused
  for refused in 'No\Such\file.txt.bz2' '../tree.txt' '..\tree.txt' "$work/tree.txt" 'Data/../../tree.txt'; do
    post_batch "${names[0]}" "$refused" "${names[1]}"
    printf 'Missing %s' "$refused" | cmp -s - "$work/probe-reply.bin" ||
      self_check_failed "a batch naming $refused is not answered with only \"Missing $refused\""
  done
}
self_check
echo "server self-check passed: the list, a batch of three files, missing names and names outside the folder"

now() { date +%s.%N; }
since() { python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$(now)"; }

# The pipeline: the same requests, each reply decompressed to a file; what it wrote must add up to
# the tree.
run_pipeline() {
  rm -rf "$work/pipe" && mkdir -p "$work/pipe"
  local start n=0 method what written
  start=$(now)
  while read -r method what; do
    n=$((n + 1))
    if [ "$method" = GET ]; then
      curl -sSf "$base$what" | bzip2 -dc > "$work/pipe/out$n"
    else
      curl -sSf --data-binary "@$what" -H 'Content-Type: application/x-www-form-urlencoded' "${base}download.php" \
        | bzip2 -dc > "$work/pipe/out$n"
    fi || { echo "pipeline request $n ($method $what) failed" >&2; return 1; }
  done < "$work/requests.txt"
  since "$start"
  written=$(find "$work/pipe" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  rm -rf "$work/pipe"
  [ "$written" = "$tree_bytes" ] || { echo "the pipeline wrote $written bytes, the tree holds $tree_bytes" >&2; return 1; }
}

# nginx logs each request as it ends: the pass's requests, files.xml aside, must be the pipeline's,
# in the same order, each answered with 200.
log_lines() { if [ "$server" = nginx ]; then wc -l < "$work/nginx/access.log"; else echo 0; fi; }
expected_requests() {
  local method what
  while read -r method what; do
    if [ "$method" = GET ]; then echo "GET /$what 200"; else echo "POST /download.php 200"; fi
  done < "$work/requests.txt"
}
check_pass_requests() {
  [ "$server" = nginx ] || return 0
  tail -n +"$(( $1 + 1 ))" "$work/nginx/access.log" | awk '$2 != "/files.xml" { print $1, $2, $3 }' > "$work/pass-requests.txt"
  expected_requests | cmp -s - "$work/pass-requests.txt" || {
    echo "the pass's requests differ from the pipeline's (expected, made):" >&2
    expected_requests | diff - "$work/pass-requests.txt" | head -20 >&2
    return 1
  }
}

# A fresh pass into an empty game folder; its peak memory goes to rss.txt.
run_pass() {
  rm -rf "$work/game" && mkdir -p "$work/game"
  local start before
  before=$(log_lines)
  start=$(now)
  (cd "$work/game" && /usr/bin/time -f %M -o "$work/rss.txt" "$work/launcher/passrun" "$base" 'game.bin' > "$work/pass.txt")
  since "$start"
  tail -3 "$work/pass.txt" | grep -q "Download complete" || { echo "the pass failed:" >&2; tail "$work/pass.txt" >&2; return 1; }
  check_pass_requests "$before"
}

run_md5() {
  local start
  start=$(now)
  (cd "$work/game" && find . -type f -print0 | xargs -0 -P16 -n 64 md5sum > /dev/null) ||
    { echo "md5sum failed" >&2; return 1; }
  since "$start"
}

run_check() {
  local start
  start=$(now)
  (cd "$work/game" && "$work/launcher/passrun" --full-check "$base" 'game.bin' > "$work/check.txt")
  since "$start"
  grep -q "All files are up to date" "$work/check.txt" || { echo "the full check fetched something:" >&2; tail "$work/check.txt" >&2; return 1; }
}

# Neighbours on this machine make single timings swing, so each side runs several times, the two
# sides taking turns, and the medians are compared.
pipelines=() passes=() md5s=() checks=() rss=()
for _ in $(seq "$rounds"); do
  pipelines+=("$(run_pipeline)")
  passes+=("$(run_pass)")
  rss+=("$(( $(cat "$work/rss.txt") / 1024 ))")
done
for _ in $(seq "$rounds"); do
  md5s+=("$(run_md5)")
  checks+=("$(run_check)")
done

python3 - "$rounds" "${checks[*]}" "${md5s[*]}" "${passes[*]}" "${pipelines[*]}" "${rss[*]}" <<'EOF'
import statistics, sys
rounds = sys.argv[1]
check, md5, passes, pipeline, rss = ([float(x) for x in a.split()] for a in sys.argv[2:7])
def verdict(value, bar, goal):
    return "goal met" if value <= goal else "bar met" if value <= bar else "bar missed"
rows = []
def timed(what, a, b, bar, goal):
    ratio = statistics.median(a) / statistics.median(b)
    rows.append((what, "%.2f s / %.2f s" % (statistics.median(a), statistics.median(b)), "%.2fx" % ratio,
                 "bar <= %.2fx" % bar, "goal <= %.2fx" % goal, verdict(ratio, bar, goal)))
timed("full check of the up-to-date tree / `find . -type f -print0 \\| xargs -0 -P16 -n 64 md5sum`", check, md5, 1.10, 1.02)
timed("fresh pass / the same requests by `curl \\| bzip2 -dc` one after another", passes, pipeline, 0.80, 0.50)
peak = max(rss)
rows.append(("peak resident memory of the fresh pass", "%d MiB (highest of %s)" % (peak, rounds), "", "bar <= 40 MiB",
             "goal <= 32 MiB", verdict(peak, 40, 32)))
print()
print("| measure | figures (median of %s) | ratio | bar | goal | |" % rounds)
print("|---|---|---|---|---|---|")
for r in rows:
    print("| " + " | ".join(r) + " |")
print()
print("single timings, seconds, in the order run:")
for name, values in (("full check", check), ("md5sum", md5), ("fresh pass", passes), ("pipeline", pipeline)):
    print("  %-11s %s" % (name, "  ".join("%.2f" % v for v in values)))
print("  %-11s %s MiB" % ("pass peak", "  ".join("%d" % v for v in rss)))
EOF
