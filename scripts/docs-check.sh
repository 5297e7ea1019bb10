#!/usr/bin/env bash
# Runs every command that README.md and docs/*.md show against the simulated
# target, so that the documentation cannot drift from the programs, and
# checks that every relative link leads to a file and a heading there.
#
#   scripts/docs-check.sh [BUILD_DIR]      (default: build)
#
# Only fenced ```sh and ```python blocks are run, each in a fresh temporary
# folder, with BUILD_DIR's programs first on the PATH and `build` there a
# link to BUILD_DIR; a block marked <!-- not run: why --> is shown, not run.
# The notes a block may have (target, status, prints, files, interrupt,
# file) are described atop scripts/docs-check.py and in docs/architecture.md.
# Prints one PASS, FAIL or SKIP line a block and a closing "N passed,
# N failed"; exits 0 when all passed. Leaves no simulated target running.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=$(realpath -m "${1:-build}")

for program in tavrin-capture tavrin-target; do
  if [ ! -x "$build/$program" ]; then
    echo "docs-check: no $build/$program; build first (scripts/build.sh ${1:-build})" >&2
    exit 2
  fi
done

python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3) || {
  echo "docs-check: no python3 to run scripts/docs-check.py" >&2
  exit 2
}
exec "$python" "$repo/scripts/docs-check.py" "$repo" "$build"
