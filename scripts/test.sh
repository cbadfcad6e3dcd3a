#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, in parts, each in a build folder
# of its own:
#
#   normal  the gcc build with -Werror and every test                                     build/
#   asan    every test again under AddressSanitizer and UndefinedBehaviorSanitizer (clang) build-asan/
#   fuzz    each fuzz target for 10 s from its seeds (fuzz/CMakeLists.txt)                 build-fuzz/
#   tsan    the thread layer and the engine (classes, engine and selfupdate tests) under
#           ThreadSanitizer (clang)                                                        build-tsan/
#
# A finding of a sanitizer or a fuzzer fails its test or target, and so the run. Arguments choose
# parts (`scripts/test.sh asan fuzz`); none runs all four. BUILD_PREFIX moves the build
# folders (BUILD_PREFIX=/tmp/b gives /tmp/b, /tmp/b-asan, ...). The time of each step is printed at
# the end.
#
# Under tsan three tests skip, saying why: one counts the process's threads (ThreadSanitizer starts
# one of its own), two allow only milliseconds of delay or a two-second stall limit, which its
# slowdown exceeds. The three programs show no race of their own (sanitizers/tsan.supp leaves out
# only the test server's library).
#
# Measured on 15 cores from empty build folders, build + tests: normal 88 s + 24 s, asan 107 s +
# 37 s, fuzz 48 s + 57 s, tsan 61 s + 15 s; about twice the build times on 8 cores, some 12 minutes
# for all four parts.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
prefix=${BUILD_PREFIX:-$root/build}
jobs=$(nproc)

parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(normal asan tsan fuzz)
for part in "${parts[@]}"; do
  case $part in
    normal | asan | tsan | fuzz) ;;
    *) echo "test.sh: unknown part \"$part\" (normal, asan, tsan, fuzz)" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh

# What the sanitizers are told in every program they run, the test programs' children included.
# Undefined behaviour stops the program (the builds also use -fno-sanitize-recover); LeakSanitizer
# runs at every normal exit; each suppression file names the library it is for and why.
symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
sanitizer_env=(
  "ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
  "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
  "LSAN_OPTIONS=suppressions=$root/sanitizers/lsan.supp:print_suppressions=0"
  "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/sanitizers/tsan.supp"
)
if [ -n "$symbolizer" ]; then
  sanitizer_env+=("ASAN_SYMBOLIZER_PATH=$symbolizer" "TSAN_SYMBOLIZER_PATH=$symbolizer")
fi
clang=(-DCMAKE_CXX_COMPILER=clang++-14 -DLAUNCHER_WERROR=OFF)

timings=()
# Runs one step of a part and keeps its time for the summary. The parts run as conditions, where
# bash ignores set -e, so every step passes its failure on by hand.
timed() {
  local label=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  timings+=("$(printf '%-14s %4d s' "$label" $((SECONDS - start)))")
  return $status
}

configure() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${@:2}" >/dev/null
}

part_normal() {
  local dir=$prefix
  configure "$dir" -DLAUNCHER_WERROR=ON || return 1
  timed "normal build" cmake --build "$dir" --parallel "$jobs" || return 1
  timed "normal tests" ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 600 || return 1
}

# -Werror stays with the gcc build: clang's own extra warnings are shown here but do not stop the
# sanitizers from looking at the program.
part_asan() {
  local dir=$prefix-asan
  configure "$dir" "${clang[@]}" -DLAUNCHER_SANITIZE=address,undefined || return 1
  timed "asan build" cmake --build "$dir" --parallel "$jobs" || return 1
  timed "asan tests" env "${sanitizer_env[@]}" \
    ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 600 || return 1
}

# Only the three test programs are built, so the tests of every other program are left out as
# "not built" and the rest is exactly their tests.
part_tsan() {
  local dir=$prefix-tsan
  configure "$dir" "${clang[@]}" -DLAUNCHER_SANITIZE=thread || return 1
  timed "tsan build" cmake --build "$dir" --parallel "$jobs" --target classes_tests engine_tests selfupdate_tests || return 1
  timed "tsan tests" env "${sanitizer_env[@]}" \
    ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 600 -E '_NOT_BUILT$' || return 1
}

# Each target starts from its seeds and from what earlier runs kept in the build folder; what it
# finds new is kept there, never in the repository's seeds.
fuzz_seconds=${FUZZ_SECONDS:-10}
fuzz_targets=(list stream_writer settings pngpack script)
run_fuzz_targets() {
  local dir=$1 target log
  mkdir -p "$dir/artifacts" "$dir/logs"
  for target in "${fuzz_targets[@]}"; do
    mkdir -p "$dir/corpus/$target"
    log=$dir/logs/$target.log
    if env "${sanitizer_env[@]}" "$dir/fuzz/${target}_fuzz" -max_total_time="$fuzz_seconds" -timeout=20 \
      -rss_limit_mb=2048 -artifact_prefix="$dir/artifacts/$target-" \
      "$dir/corpus/$target" "$root/fuzz/corpus/$target" >"$log" 2>&1; then
      echo "fuzz $target: $(grep -E '^#[0-9]+' "$log" | tail -1)"
    else
      tail -n 80 "$log"
      echo "fuzz $target: FAILED, the input is in $dir/artifacts/, the log in $log" >&2
      return 1
    fi
  done
}
part_fuzz() {
  local dir=$prefix-fuzz
  configure "$dir" "${clang[@]}" -DLAUNCHER_FUZZ=ON || return 1
  timed "fuzz build" cmake --build "$dir" --parallel "$jobs" --target fuzz || return 1
  timed "fuzz runs" run_fuzz_targets "$dir" || return 1
}

status=0
for part in "${parts[@]}"; do
  echo "=== $part"
  if ! "part_$part"; then
    status=1
    timings+=("$(printf '%-14s FAILED' "$part")")
  fi
done
echo "=== times"
printf '%s\n' "${timings[@]}"
exit $status
