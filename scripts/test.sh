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
# intercept_tls_get_addr=0: LeakSanitizer guesses the size of a dynamically
# allocated TLS block (libjpeg's, loaded with dlopen) from the heap word
# before it, and on glibc 2.36 the guess depends on the heap's layout: a
# wrong one made it scan a bogus range and crash at exit ("Tracer caught
# signal 11"), the test itself passed. No library we load keeps pointers in
# such a block.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

echo "== clang build, warnings as errors"
CC=clang CXX=clang++ scripts/build.sh build-clang -DCMAKE_CXX_FLAGS=-Werror -DTAVRIN_BUILD_BENCH=OFF
ctest --test-dir build-clang --output-on-failure -j "$jobs"
