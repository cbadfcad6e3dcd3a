#!/usr/bin/env bash
# fuzz/run.sh NAME [SECONDS]   fuzzes one target on every core (default one hour), keeping what it
#                              finds in build-fuzz/corpus/NAME and a crashing input in
#                              build-fuzz/artifacts/NAME-crash-...
# fuzz/run.sh NAME FILE...     runs the target once on each file, e.g. a crash to look at again.
# NAME is one of: list, stream_writer, settings, pngpack, script. Builds the fuzz build first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
name=${1:-}
if [ ! -f "fuzz/${name}_fuzz.cpp" ]; then
  echo "usage: fuzz/run.sh NAME [SECONDS | FILE...]  (NAME: list, stream_writer, settings, pngpack, script)" >&2
  exit 2
fi
shift
build=$root/build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DLAUNCHER_FUZZ=ON >/dev/null
cmake --build "$build" --target "${name}_fuzz"

# The same sanitizer settings as scripts/test.sh.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/sanitizers/lsan.supp:print_suppressions=0
symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer

target=$build/fuzz/${name}_fuzz
if [ $# -gt 0 ] && [ -f "$1" ]; then
  exec "$target" "$@"
fi
seconds=${1:-3600}
mkdir -p "$build/corpus/$name" "$build/artifacts"
exec "$target" -fork="$(nproc)" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$build/artifacts/$name-" "$build/corpus/$name" "$root/fuzz/corpus/$name"
