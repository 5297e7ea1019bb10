#!/usr/bin/env bash
# Runs the whole test suite of a build while two CPU-bound processes run
# beside it, as on a shared machine: no test may depend on the host
# answering within tens of milliseconds. scripts/busy-test.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
if [[ ! -f "$dir/CTestTestfile.cmake" ]]; then
  echo "busy-test: no build in $dir; run scripts/build.sh $dir first" >&2
  exit 2
fi

hogs=()
stop_hogs() {
  for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait "${hogs[@]}" 2>/dev/null || true
}
trap stop_hogs EXIT INT TERM
for _ in 1 2; do
  # A pure busy loop: all CPU, no memory, no I/O.
  bash -c 'while :; do :; done' &
  hogs+=($!)
done

echo "== tests in $dir beside two CPU-bound processes (pids ${hogs[*]})"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
