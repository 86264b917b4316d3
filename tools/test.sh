#!/usr/bin/env bash
# Builds Miravo with its tests and runs every suite through CTest, then once
# more under AddressSanitizer and UndefinedBehaviorSanitizer
# (MIRAVO_SKIP_SANITIZERS=1 leaves that run out).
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
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite "$root/build-sanitize" -DMIRAVO_SANITIZE=ON -DMIRAVO_BENCHMARKS=OFF
fi
echo "== tests" >&2
run_suite "$root/build" -DMIRAVO_TESTS=ON
