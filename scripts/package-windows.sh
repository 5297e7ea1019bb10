#!/usr/bin/env bash
# Makes the Windows download from a Windows cross build (scripts/windows-check.sh
# makes one in build-windows): tavrin-VERSION-windows-x86_64.zip, holding
# the window tavrin.exe and the command tavrin-capture.exe side by side
# (both static: they need no DLL that Windows does not have), the shipped
# target profiles in profiles\, where both look for them, and a short text
# on use.
#
#   scripts/package-windows.sh [CROSS_BUILD_DIR]      (default: build-windows)
#
# The zip is written into CROSS_BUILD_DIR; its path is the last line printed.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=$(realpath -m "${1:-build-windows}")
exe=$build/tavrin-capture.exe
window=$build/tavrin.exe
for program in "$exe" "$window"; do
  [ -f "$program" ] || { echo "package-windows: no $program; cross-build first (scripts/windows-check.sh)" >&2; exit 2; }
done
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package-windows: no version in $build/CMakeCache.txt" >&2; exit 2; }
name=tavrin-$version-windows-x86_64
stage=$build/package/$name
rm -rf "$build/package"
mkdir -p "$stage/profiles"
x86_64-w64-mingw32-strip -o "$stage/tavrin-capture.exe" "$exe"
x86_64-w64-mingw32-strip -o "$stage/tavrin.exe" "$window"
cp dist/profiles/*.ini "$stage/profiles/"
# Windows line ends, so Notepad shows the lines.
sed 's/$/\r/' >"$stage/README.txt" <<TEXT
Tavrin $version for Windows (64-bit)

Tavrin captures the frame buffer of a target device over a serial line and
keeps it as a picture. It needs nothing installed: keep both programs
beside their profiles folder.

tavrin.exe is the window: choose or type the port (COM4, \\\\.\\COM12), Open
Com Port, then Get VGA Screen; Live captures again and again until Stop.
Save Screen saves the picture (BMP, PNG and other formats by the name's
extension), Ctrl+S saves it under a new name at once, Ctrl+C copies it. The
target chooser at the top right picks a profile or opens a profile file.
  tavrin COM4
      The window with COM4 chosen.
  tavrin --profile lcd-320x240-rgb565 COM4
      The window for a target described by a profile.
The window remembers the port and target opened last, and the folder saved
to, in %APPDATA%\tavrin\tavrin.conf.

tavrin-capture.exe is the command, for scripts and checks:

  tavrin-capture --port COM4 --output screen.png
      The default target: 640 x 480, a 256-colour palette, 3,000,000 baud.
  tavrin-capture --profile lcd-320x240-rgb565 --port COM4 --output lcd.png
      A target described by a profile (profiles\\*.ini, or your own file:
      --profile C:\\path\\board.ini). tavrin-capture --profiles lists them.
  tavrin-capture --port COM4 --check
      Times and judges the target's answers.
  tavrin-capture --port COM4 --count 10 --output shot-%03d.png
      Ten captures over the port opened once.
  tavrin-capture --port COM4 --expect good.png
      Compares with a known-good picture (exit status 3 when it differs).
  tavrin-capture --list
      The serial ports this machine has.

tavrin-capture --help tells every option. Exit status: 0 saved, 1 a
failure (the port, the capture, the save), 2 bad usage, 3 a picture
differs from the expected one.

Your own profiles go in %APPDATA%\\tavrin\\profiles.
TEXT
rm -f "$build/$name.zip"
(cd "$build/package" && zip -q -r -X "$build/$name.zip" "$name")
echo "$build/$name.zip"
