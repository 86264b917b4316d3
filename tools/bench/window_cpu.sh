#!/bin/bash
# CPU share of one core that the player takes with its main window open while
# a track plays: under Xvfb, with SDL's dummy audio driver, read from
# /proc/PID/stat (user + system time) after a 3 s start. Each run starts a
# fresh player from a copy in a scratch folder, so no settings file of yours
# is touched; the median of the runs is printed last.
#
#   tools/bench/window_cpu.sh [SECONDS] [RUNS]      (defaults: 20 s, 5 runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-20}
runs=${2:-5}
command -v Xvfb >/dev/null || { echo "window_cpu.sh needs Xvfb: apt-get install xvfb" >&2; exit 2; }
cmake --build "$root/build" --target miravo miravo-make-ogg >/dev/null

work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cp "$root/build/app/miravo" "$work/miravo"
"$root/build/tools/miravo-make-ogg" "$work/track.ogg" --seconds $((seconds + 10)) --title "Miravo window CPU" >/dev/null

display=99
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1

ticks=$(getconf CLK_TCK)
shares=()
for run in $(seq "$runs"); do
  runtime="$work/run$run"
  mkdir -m 700 "$runtime"
  DISPLAY=":$display" SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR="$runtime" "$work/miravo" "$work/track.ogg" >/dev/null 2>&1 &
  pid=$!
  sleep 3
  t0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep "$seconds"
  t1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  share=$(awk -v a="$t0" -v b="$t1" -v hz="$ticks" -v s="$seconds" 'BEGIN {printf "%.2f", (b - a) * 100 / (hz * s)}')
  echo "run $run: $share% of one core"
  shares+=("$share")
done
printf '%s\n' "${shares[@]}" | sort -n | awk '{v[NR] = $1} END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "median: %.2f%% of one core\n", m}'
