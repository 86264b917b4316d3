#!/usr/bin/env bash
# Builds Miravo and starts it. Without an argument it plays a generated demo
# track with a loop; with one, that file.
#
# The games are looked for in the Wine prefix ($WINEPREFIX, else ~/.wine).
# When there is no real installation (no $WINEPREFIX and no
# ~/.wine/drive_c/FALCOM), the generated demo library stands in for it: a
# prefix holding all 25 games' layouts with synthetic music.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/deps.sh"
miravo_install_deps
# Only what the player needs; the build folder's other settings (tests,
# benchmarks) stay as tools/test.sh left them.
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target miravo miravo-make-ogg miravo-demo-library

if [ -z "${WINEPREFIX:-}" ] && [ ! -d "${HOME:-/nonexistent}/.wine/drive_c/FALCOM" ]; then
  library="$root/build/demo-library"
  "$root/build/tools/demo/miravo-demo-library" "$library" >/dev/null
  export WINEPREFIX="$library"
  # The library's song titles, unless the program folder has its own.
  mkdir -p "$root/build/app/titles"
  cp -n "$library"/titles/*.txt "$root/build/app/titles/" 2>/dev/null || true
  echo "No game installation found: using the demo library, WINEPREFIX=$WINEPREFIX"
fi

if [ $# -eq 0 ]; then
  demo="$root/build/demo/miravo-demo.ogg"
  if [ ! -f "$demo" ]; then
    mkdir -p "$(dirname "$demo")"
    # 12 s of melody; from 8 s on it loops back to 2 s, forever.
    "$root/build/tools/miravo-make-ogg" "$demo" --seconds 12 \
      --loop-start 88200 --loop-length 264600 --title "Miravo demo loop"
  fi
  set -- "$demo"
fi
exec "$root/build/app/miravo" "$@"
