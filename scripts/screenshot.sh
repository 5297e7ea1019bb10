#!/usr/bin/env bash
# Makes docs/window.png: the real window after a capture from the simulated
# target, drawn by Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build >/dev/null
cmake --build build --target tavrin-screenshot >/dev/null
QT_QPA_PLATFORM=offscreen build/tavrin-screenshot "${1:-docs/window.png}"
