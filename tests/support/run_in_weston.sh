#!/usr/bin/env bash
# Runs a command as a client of its own headless Weston compositor, with
# Qt's native Wayland platform: run_in_weston.sh COMMAND [ARG...]
# The compositor's debug protocol is on, so that the command can take
# screenshots with weston-screenshooter; it lives in a private runtime
# folder and ends with the command.
set -euo pipefail
runtime=$(mktemp -d "${TMPDIR:-/tmp}/miravo-weston-XXXXXX")
chmod 700 "$runtime"
weston_pid=
finish() {
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
  rm -rf "$runtime"
}
trap finish EXIT
XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --use-pixman --debug --socket=wayland-miravo \
  --width=800 --height=600 --idle-time=0 --log="$runtime/weston.log" &
weston_pid=$!
for _ in $(seq 1 100); do
  [ -S "$runtime/wayland-miravo" ] && break
  kill -0 "$weston_pid" 2>/dev/null || { cat "$runtime/weston.log" >&2; exit 1; }
  sleep 0.05
done
[ -S "$runtime/wayland-miravo" ] || { echo "weston did not start" >&2; exit 1; }
XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-miravo QT_QPA_PLATFORM=wayland "$@"
