#!/usr/bin/env bash
# Cross-builds, with MinGW-w64, the picture libraries the Windows program
# links statically, from Debian's own sources (Debian packages them for
# Linux only): libpng, libjpeg-turbo and libtiff. zlib comes from Debian's
# libz-mingw-w64-dev; nlohmann-json is a header library, copied. The
# sources come through a private source list, so the machine's apt set-up
# is not touched: apt verifies them against Debian's signed index.
#
#   scripts/windows-deps.sh [PREFIX]      (default: build-windows/deps)
#
# Installs into PREFIX/include and PREFIX/lib, and writes PREFIX/done when
# everything is there; a second run with PREFIX/done in place does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
prefix=$(realpath -m "${1:-build-windows/deps}")
[ -f "$prefix/done" ] && exit 0

scripts/install-missing.sh cmake dpkg-dev g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nlohmann-json3-dev

work=$prefix/work
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src" "$prefix/include" "$prefix/lib"

# The Debian release this machine runs, and its sources.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main" >"$work/sources.list"
apt=(apt-get -q -o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/none"
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o "APT::Sandbox::User=root")
echo "== Debian's sources of libpng, libjpeg-turbo and libtiff ($codename)"
"${apt[@]}" update >"$work/apt-update.log" 2>&1 || { cat "$work/apt-update.log" >&2; exit 1; }
(cd "$work/src" && "${apt[@]}" source --download-only libpng1.6 libjpeg-turbo tiff >"$work/apt-source.log" 2>&1) ||
  { cat "$work/apt-source.log" >&2; exit 1; }
for dsc in "$work"/src/*.dsc; do
  # apt checked every file against the signed index; Debian's patches are applied here.
  (cd "$work/src" && dpkg-source --no-check -x "$(basename "$dsc")" >/dev/null)
done

toolchain=$repo/cmake/mingw-w64.cmake
common=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_FIND_ROOT_PATH="/usr/x86_64-w64-mingw32;$prefix")
jobs=$(nproc)

echo "== libpng"
png_src=$(find "$work/src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -1)
cmake -S "$png_src" -B "$work/png" "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON >"$work/png.log" 2>&1 ||
  { cat "$work/png.log" >&2; exit 1; }
cmake --build "$work/png" -j "$jobs" --target install >>"$work/png.log" 2>&1 || { tail -40 "$work/png.log" >&2; exit 1; }

echo "== libjpeg-turbo"
jpeg_src=$(find "$work/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -1)
# No SIMD: it would need nasm, and a capture encodes one JPEG at a time.
cmake -S "$jpeg_src" -B "$work/jpeg" "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
  -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF >"$work/jpeg.log" 2>&1 || { cat "$work/jpeg.log" >&2; exit 1; }
cmake --build "$work/jpeg" -j "$jobs" --target install >>"$work/jpeg.log" 2>&1 ||
  { tail -40 "$work/jpeg.log" >&2; exit 1; }

echo "== libtiff"
tiff_src=$(find "$work/src" -maxdepth 1 -type d -name 'tiff-*' | head -1)
# Reading only, with the codecs known-good pictures use: deflate (zlib) and
# JPEG; LZW, PackBits and the others are built in.
cmake -S "$tiff_src" -B "$work/tiff" "${common[@]}" -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF \
  -Dtiff-contrib=OFF -Dtiff-docs=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF \
  -Dpixarlog=OFF -Dcxx=OFF -Dzlib=ON -Djpeg=ON >"$work/tiff.log" 2>&1 || { cat "$work/tiff.log" >&2; exit 1; }
cmake --build "$work/tiff" -j "$jobs" --target install >>"$work/tiff.log" 2>&1 ||
  { tail -40 "$work/tiff.log" >&2; exit 1; }

echo "== nlohmann-json (headers)"
rm -rf "$prefix/include/nlohmann"
cp -r /usr/include/nlohmann "$prefix/include/nlohmann"

rm -rf "$work"
touch "$prefix/done"
echo "== Windows libraries in $prefix"
