#!/usr/bin/env bash
# Builds the Debian packages: a Release build of its own in build-package/
# (so the test builds are left alone), with Debian's hardening flags, and
# cpack. Prints the packages' paths, the main package (tavrin) as the last
# line, after the Python module's (python3-tavrin) when that was built.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# dpkg-dev: dpkg-shlibdeps and dpkg-buildflags; file: cpack finds the ELF
# files with it.
scripts/install-missing.sh dpkg-dev file

dir=build-package
# All of Debian's hardening. CMake reads no CPPFLAGS, so the preprocessor's
# (_FORTIFY_SOURCE) go with the compiler's; the linker's bring RELRO and
# BIND_NOW.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$dir" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
  -DTAVRIN_BUILD_TESTS=OFF \
  -DTAVRIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)"

rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
for deb in "$PWD/$dir"/*.deb; do
  [[ $(basename "$deb") == tavrin_* ]] || echo "$deb"
done
ls "$PWD/$dir"/tavrin_*.deb
