#!/usr/bin/env bash
# The test command: sets up what is missing, builds and runs every test under
# AddressSanitizer and UndefinedBehaviorSanitizer, checks that the release
# deliverables build, then runs each fuzz target for a short bounded time.
# A compiler or linker warning anywhere fails the run (ZARK_WERROR and a look
# at each build's output): g++ builds the sanitizer tree and the release tree
# with its tests and bench as scripts/build.sh does, clang++ the fuzz tree
# with the tests and the bench.
#
#   FUZZ_SECONDS  seconds per fuzz target (default 10; 0 builds the fuzz tree
#                 but skips the fuzz run)
#   JOBS          parallel build and test jobs (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc)}"
FUZZ_SECONDS="${FUZZ_SECONDS:-10}"

# build_tree DIR: builds DIR; fails on a warning -Werror does not catch (the
# linker's).
build_tree() {
  local log="$1/build.log"
  cmake --build "$1" -j "$JOBS" 2>&1 | tee "$log"
  if grep -q 'warning:' "$log"; then
    echo "warnings in the build of $1:"
    grep 'warning:' "$log"
    exit 1
  fi
}

scripts/setup.sh

echo "== sanitizer build and tests"
cmake -S . -B build-san -DZARK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARK_BENCH=OFF -DZARK_WERROR=ON
build_tree build-san
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-san -j "$JOBS" --output-on-failure --timeout 600

echo "== release deliverables"
cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DZARK_TESTS=ON -DZARK_BENCH=ON -DZARK_WERROR=ON
build_tree build-rel
for f in bin/zark lib/zark_msg.dat lib/zark_def.dat zbench zarklib_full.o zarklib_core.o zarkup_full.o \
         zarkup_core.o usr_default.o exit_default.o; do
  test -e "build-rel/$f" || { echo "missing deliverable $f"; exit 1; }
done
# The installation lays out bin/ and lib/ as the build tree does, with the
# deliverable objects in lib/ and the headers in include/, and the program
# finds its data files through ZARK_PATH.
rm -rf build-rel/install-check
cmake --install build-rel --prefix build-rel/install-check >/dev/null
for f in bin/zark lib/zark_msg.dat lib/zark_def.dat lib/zarklib_full.o lib/zarklib_core.o lib/zarkup_full.o \
         lib/zarkup_core.o lib/usr_default.o lib/exit_default.o; do
  test -e "build-rel/install-check/$f" || { echo "not installed: $f"; exit 1; }
done
for h in include/*.h; do
  cmp -s "$h" "build-rel/install-check/$h" || { echo "not installed: $h"; exit 1; }
done
ZARK_PATH="$PWD/build-rel/install-check" build-rel/install-check/bin/zark -list=mode 2>/dev/null ||
  { echo "installed zark cannot list its defaults"; exit 1; }

echo "== clang build: fuzz targets, tests and bench"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DZARK_FUZZ=ON -DZARK_TESTS=ON -DZARK_BENCH=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARK_WERROR=ON
build_tree build-fuzz

if [ "$FUZZ_SECONDS" -gt 0 ]; then
  echo "== fuzz smoke run (${FUZZ_SECONDS}s per target)"
  shopt -s nullglob
  # Options of single targets. fuzz_zrk_roundtrip: its largest seed is
  # about 2.4 KB (libFuzzer's own limit would then be 4 KB), a run up to the
  # driver's record limit takes about 5 KB of choices, so its call
  # sequences may grow to 8 KB.
  declare -A fuzz_options=([fuzz_zrk_roundtrip]="-max_len=8192")
  for fz in build-fuzz/fuzz/fuzz_*; do
    name="$(basename "$fz")"
    corpus="build-fuzz/corpus/$name"
    rm -rf "$corpus"
    mkdir -p "$corpus"
    seed="build-fuzz/fuzz/seed_${name#fuzz_}"
    if [ -x "$seed" ]; then "$seed" "$corpus"; fi
    echo "-- $name ($(ls "$corpus" | wc -l) seeds)"
    "$fz" "$corpus" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 ${fuzz_options[$name]:-} \
      -print_final_stats=0 2>"build-fuzz/$name.log" || { tail -50 "build-fuzz/$name.log"; exit 1; }
  done
fi
echo "== all tests passed"
