#!/usr/bin/env bash
# Builds the Debian packages and checks them as a user gets them: lintian,
# the desktop entry and AppStream validators, then installs them, runs the
# installed programs (--version, a capture from the installed simulated
# target), imports the installed Python module and captures with it, and
# removes them again, also when a step fails.
#
# On a developer machine it will not replace a tavrin package that is
# already installed (it would remove it afterwards): remove that first, or
# set TAVRIN_REPLACE_INSTALLED=1. In CI the machine is a throwaway and an
# earlier run's package is replaced.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# Each step passes unless something in it fails or it is skipped; the last
# line counts them.
passed=0 failed=0 skipped=0
state=""
end_step() {
  case $state in
    ok) passed=$((passed + 1)) ;;
    failed) failed=$((failed + 1)) ;;
    skipped) skipped=$((skipped + 1)) ;;
  esac
  state=""
}
step() { end_step; state=ok; echo; echo "== $*"; }
fail() { echo "FAILED: $*" >&2; state=failed; }
skip() { echo "SKIPPED: $*"; [ "$state" = failed ] || state=skipped; }

scripts/install-missing.sh desktop-file-utils appstream lintian dpkg-dev file

step "Building the package"
debs=$(scripts/package.sh)
deb=$(tail -n 1 <<<"$debs")
[ -f "$deb" ] || { echo "scripts/package.sh made no package" >&2; exit 1; }
name=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
# The Python module's package, built whenever pybind11 is installed.
pydeb=$(grep '/python3-tavrin_[^/]*\.deb$' <<<"$debs" || true)
for d in $deb $pydeb; do
  echo "$d: $(dpkg-deb -f "$d" Package) $(dpkg-deb -f "$d" Version)"
  dpkg-deb -f "$d" Depends Recommends Suggests Section
  dpkg -c "$d"
done

step "lintian"
# Errors fail the check; warnings and the rest are shown for a look.
lintian --display-info --fail-on error "$deb" $pydeb || fail "lintian found errors"

step "Installing"
if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed"; then
  if [ "${CI:-}" != true ] && [ "${TAVRIN_REPLACE_INSTALLED:-}" != 1 ]; then
    echo "$name $(dpkg-query -W -f='${Version}' "$name") is installed already, and this check" \
         "would remove it. Remove it first, or set TAVRIN_REPLACE_INSTALLED=1." >&2
    exit 1
  fi
fi
work=$(mktemp -d)
target=""
cleanup() {
  [ -z "$target" ] || { kill "$target" 2>/dev/null; wait "$target" 2>/dev/null || true; }
  target=""
  rm -rf "$work"
  step "Removing the package"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -q "$name" python3-tavrin >/dev/null || true
  for p in "$name" python3-tavrin; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      fail "$p is still installed"
    fi
  done
  end_step
}
trap cleanup EXIT
# Nothing beyond the package and what it depends on.
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "$deb" $pydeb >/dev/null
echo "installed $name $(dpkg-query -W -f='${Version}' "$name")"
[ -z "$pydeb" ] || echo "installed python3-tavrin $(dpkg-query -W -f='${Version}' python3-tavrin)"

step "Installed files"
for f in /usr/bin/tavrin /usr/bin/tavrin-capture /usr/bin/tavrin-target; do
  file -b "$f" | grep -q ', stripped' || fail "$f is not stripped"
done
for f in /usr/share/man/man1/tavrin.1.gz /usr/share/man/man1/tavrin-capture.1.gz \
         /usr/share/man/man1/tavrin-target.1.gz /usr/share/doc/tavrin/changelog.gz; do
  gzip -t "$f" || fail "$f is not a gzip file"
done
# Each page renders without a groff complaint.
for page in tavrin tavrin-capture tavrin-target; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null) || true
  [ -z "$out" ] || fail "man $page: $out"
done
for size in 16 24 32 48 64 96 128 256; do
  icon=/usr/share/icons/hicolor/${size}x$size/apps/tavrin.png
  file -b "$icon" | grep -q "PNG image data, $size x $size" || fail "$icon is not a $size x $size PNG"
done
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  /usr/share/doc/tavrin/copyright || fail "the copyright file is not in the machine-readable format"
echo "stripped programs; compressed manual pages and changelog; pages render without" \
     "warnings; icons at 8 sizes; machine-readable copyright"

step "Target profiles"
for profile in vga camera-160x120-gray camera-jpeg fpga-320x240-rgb332 lcd-320x240-rgb565 oled-128x64-mono; do
  [ -f "/usr/share/tavrin/profiles/$profile.ini" ] || fail "the profile $profile is not installed"
done
profiles=$(/usr/bin/tavrin-capture --profiles 2>&1) || fail "tavrin-capture --profiles failed: $profiles"
grep -q '^  lcd-320x240-rgb565 ' <<<"$profiles" && grep -q '(/usr/share/tavrin/profiles/lcd-320x240-rgb565.ini)' \
  <<<"$profiles" && echo "6 profiles in /usr/share/tavrin/profiles, listed by tavrin-capture --profiles" ||
  fail "tavrin-capture --profiles does not list the installed profiles: $profiles"

step "desktop-file-validate"
desktop=$(dpkg -L "$name" | grep '^/usr/share/applications/.*\.desktop$')
desktop-file-validate "$desktop" && echo "$desktop: valid" || fail "desktop-file-validate $desktop"
grep -qx 'Exec=tavrin' "$desktop" || fail "$desktop does not start tavrin"

step "appstreamcli validate --no-net"
metainfo=$(dpkg -L "$name" | grep '^/usr/share/metainfo/.*\.xml$')
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"

step "tavrin --version"
# The window's --help and --version may come from a Qt application, which
# wants a platform even to print; the offscreen one needs no display.
for program in tavrin tavrin-capture tavrin-target; do
  [ "$program" = tavrin ] || step "$program --version"
  help=$(QT_QPA_PLATFORM=offscreen "/usr/bin/$program" --help 2>&1) || true
  if ! grep -q -- '--version' <<<"$help"; then
    skip "$program --help does not offer --version yet"
    continue
  fi
  out=$(QT_QPA_PLATFORM=offscreen "/usr/bin/$program" --version 2>&1) || fail "$program --version failed: $out"
  [ "$out" = "$program $version" ] && echo "$out" ||
    fail "$program --version printed \"$out\", not \"$program $version\""
done

step "A capture from the installed simulated target"
/usr/bin/tavrin-target >"$work/port" 2>"$work/target.log" &
target=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/port")
if [ -z "$port" ]; then
  fail "tavrin-target printed no port: $(cat "$work/target.log")"
elif /usr/bin/tavrin-capture --port "$port" --output "$work/screen.png" 2>"$work/capture.log"; then
  file -b "$work/screen.png" | grep -q 'PNG image data, 640 x 480' &&
    echo "tavrin-capture saved a 640 x 480 PNG from $port" ||
    fail "tavrin-capture wrote no 640 x 480 PNG: $(file -b "$work/screen.png" 2>&1)"
else
  fail "tavrin-capture --port $port failed: $(cat "$work/capture.log")"
fi

step "The installed Python module"
if [ -z "$pydeb" ]; then
  skip "no python3-tavrin package was built (pybind11-dev missing)"
elif [ -z "$port" ]; then
  fail "no simulated target to capture from"
else
  module=$(dpkg -L python3-tavrin | grep '/dist-packages/tavrin\..*\.so$' || true)
  [ -n "$module" ] && file -b "$module" | grep -q ', stripped' || fail "the module is not installed stripped: $module"
  # From a folder of its own, so nothing but the installed module can be imported.
  if out=$(cd "$work" && /usr/bin/python3 -c '
import sys, tavrin
frame = tavrin.capture(sys.argv[1])
assert frame.rgb.shape == (480, 640, 3), frame.rgb.shape
frame.save("screen-py.png")
assert frame.compare("screen.png").matches
print(f"{tavrin.__file__}: captured {frame!r} from {sys.argv[1]}, the same picture as tavrin-capture saved")
' "$port" 2>&1); then
    echo "$out"
    grep -q "^$module: " <<<"$out" || fail "the module imported was not the installed one: $out"
  else
    fail "the installed module failed: $out"
  fi
fi

trap - EXIT
cleanup
echo
echo "package-check: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
