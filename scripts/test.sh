#!/usr/bin/env bash
# Sets up, builds and runs every test three times: as built with g++, under
# AddressSanitizer and UndefinedBehaviorSanitizer, and built with clang with
# warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== g++ build"
scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== g++ build under ASan and UBSan"
scripts/build.sh build-sanitize -DTAVRIN_SANITIZE=ON -DTAVRIN_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

echo "== clang build, warnings as errors"
CC=clang CXX=clang++ scripts/build.sh build-clang -DCMAKE_CXX_FLAGS=-Werror -DTAVRIN_BUILD_BENCH=OFF
ctest --test-dir build-clang --output-on-failure -j "$jobs"
