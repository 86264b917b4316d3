#!/usr/bin/env bash
# Builds Miravo with its tests and runs every suite through CTest, then once
# more under AddressSanitizer and UndefinedBehaviorSanitizer
# (MIRAVO_SKIP_SANITIZERS=1 leaves that run out), then checks the sources'
# format and runs clang-tidy over them (tools/lint.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/deps.sh"
miravo_install_deps
jobs=$(nproc)

run_suite() {  # build-dir, extra cmake options...
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure)
}

export SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen
if [ "${MIRAVO_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer" >&2
  # GLib and GStreamer keep some memory for the life of the process by design.
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/tools/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite "$root/build-sanitize" -DMIRAVO_SANITIZE=ON -DMIRAVO_BENCHMARKS=OFF
fi
# The engine called from inside its own waits, with a real feeder running:
# once under ThreadSanitizer, which sees a source touched by two threads.
if [ "${MIRAVO_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== the engine's re-entry suite under ThreadSanitizer" >&2
  cmake -S "$root" -B "$root/build-tsan" -G Ninja -DMIRAVO_TSAN=ON -DMIRAVO_BENCHMARKS=OFF >/dev/null
  cmake --build "$root/build-tsan" -j "$jobs" --target engine_reentry_tests
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$root/build-tsan/tests/engine/engine_reentry_tests"
fi
# Every reader and decoder of outside data gets a fixed number of fuzzed
# inputs from a fixed seed (libFuzzer, clang, with ASan and UBSan).
if [ "${MIRAVO_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== fuzz targets, fixed seed and count" >&2
  CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja \
    -DMIRAVO_FUZZ=ON -DMIRAVO_TESTS=OFF -DMIRAVO_BENCHMARKS=OFF >/dev/null
  cmake --build "$root/build-fuzz" -j "$jobs" --target miravo_fuzzers
  for target in decoders_fuzzer mpeg_fuzzer tags_fuzzer game_readers_fuzzer title_file_fuzzer playlist_file_fuzzer \
      plugin_protocol_fuzzer game_search_fuzzer; do
    log="$root/build-fuzz/$target.log"
    if ! "$root/build-fuzz/tests/fuzz/$target" -seed=1 -runs=200000 -max_len=16384 \
        -artifact_prefix="$root/build-fuzz/" >"$log" 2>&1; then
      tail -n 40 "$log" >&2
      echo "$target found a fault; the input is in build-fuzz/" >&2
      exit 1
    fi
    echo "$target: $(grep -E '^Done' "$log")" >&2
  done
fi

echo "== tests" >&2
run_suite "$root/build" -DMIRAVO_TESTS=ON

# The format of every source and clang-tidy's checks, on the compile
# commands of the build just made.
echo "== lint" >&2
"$root/tools/lint.sh" "$root/build"
