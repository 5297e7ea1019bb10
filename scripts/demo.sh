#!/usr/bin/env bash
# Sets up, builds, starts the simulated target and the window attached to
# it. Without a display it captures the target's screen into an image file
# instead (pass a file name to choose it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build >/dev/null

output=${1:-tavrin-demo.bmp}
portfile=$(mktemp)
logfile=$(mktemp)
build/tavrin-target >"$portfile" 2>"$logfile" &
target=$!
trap 'kill $target 2>/dev/null; wait $target 2>/dev/null; rm -f "$portfile" "$logfile"' EXIT
for _ in $(seq 50); do [ -s "$portfile" ] && break; sleep 0.1; done
port=$(head -n 1 "$portfile")
if [ -z "$port" ]; then
  echo "The simulated target did not start:" >&2
  cat "$logfile" >&2
  exit 1
fi

echo "Simulated target on $port"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "In the window, press \"Open Com Port\", then \"Get VGA Screen\"."
  build/tavrin "$port"
else
  echo "No display found, so no window: capturing with tavrin-capture instead."
  build/tavrin-capture --port "$port" --output "$output"
  echo "The captured screen is in $(realpath "$output")"
fi
