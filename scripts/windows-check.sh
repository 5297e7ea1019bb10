#!/usr/bin/env bash
# Cross-builds the serial layer and its Windows test program with MinGW-w64
# (warnings as errors, GoogleTest built from Debian's sources with the same
# compiler) and runs the program under Wine against the simulated target:
# the Windows backend opens a COM port that Wine maps to the target's
# pseudo-terminal and talks to it through the Windows serial functions.
# Before that, every source of the whole program that CMake picks for
# Windows is compiled with MinGW-w64 against this machine's Qt 6 headers,
# syntax and types only: Debian has no Qt for MinGW, so nothing above the
# serial layer can be linked for Windows here. Prints one line per check
# and a closing "N passed, N failed" line; exits 0 when all passed.
#
# Wine maps COM1 to the machine's /dev/ttyS0 (and so on) whenever it starts.
# So Wine runs in a mount namespace of its own in which /dev/null covers
# every /dev/ttyS*, and in a PID namespace of its own, so that nothing it
# starts (wineserver, the targets) outlives the run. Before the program
# runs, every COM mapping is deleted and only com9 is made, leading to the
# target's pseudo-terminal. Needs root (through sudo when not root) for the
# namespaces.
#
#   scripts/windows-check.sh [LINUX_BUILD_DIR]      (default: build)
#
# The cross build goes to build-windows, Wine's prefix to
# build-windows/wine, the test program's output to build-windows/check-logs.
# TAVRIN_WINDOWS_CHECK_LIMIT: seconds the Wine part may run in all before
# the watchdog ends it (default 600).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

if [ "${1:-}" = "--inside" ]; then
  inside=1
  shift
else
  inside=0
fi
linux_build=$(realpath -m "${1:-build}")
cross_build=$repo/build-windows
logs=$cross_build/check-logs
limit=${TAVRIN_WINDOWS_CHECK_LIMIT:-600}
port=COM9

# Each group: the test suites it runs, then the simulated target's options.
# Every group's target serves the same random bytes (--replay).
groups=(
  "Plain.*:PlainErrors.*:CancelSignal.*:Isolation.*|"
  "Paced.*|--baud 921600"
  "Stale.*|--stale 1000"
  "Pause.*|--pause-after 100000 --pause-ms 1500"
  "Stop.*|--stop-after 1000"
  "Extra.*|--extra 100"
  "HangUp.*|--hang-up-after 5000"
)

# --- Inside the namespaces: Wine and the targets ----------------------------

if [ "$inside" = 1 ]; then
  passed=0
  failed=0
  check() {  # check PASS|FAIL TEXT
    if [ "$1" = PASS ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    printf '%s  %s\n' "$1" "$2"
    # For the watchdog, should it have to end the run.
    echo "$passed $failed" >"$logs/counts"
  }
  target_pid=""
  finish() {
    if [ -n "$target_pid" ]; then kill "$target_pid" 2>/dev/null || true; fi
    timeout 20 wineserver -k >/dev/null 2>&1 || true
  }
  trap finish EXIT

  # The results of the Windows compile of the whole program, made outside.
  while read -r result text; do
    check "$result" "$text"
  done <"$logs/syntax.txt"

  # Private mounts: nothing done here is seen outside.
  mount --make-rprivate /
  for tty in /dev/ttyS*; do
    if [ -e "$tty" ]; then mount --bind /dev/null "$tty"; fi
  done
  covered=1
  for tty in /dev/ttyS*; do
    [ -e "$tty" ] || continue
    [ "$(stat -c %t:%T "$tty")" = "1:3" ] || covered=0
  done
  if [ "$covered" = 1 ]; then
    check PASS "every /dev/ttyS* is /dev/null for Wine"
  else
    check FAIL "a /dev/ttyS* is still a serial port for Wine"
    echo "$passed passed, $failed failed"
    exit 1
  fi

  export WINEPREFIX=$cross_build/wine WINEARCH=win64 WINEDEBUG=-all
  # No Mono or Gecko: the program is a console program.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  # One wineserver for the whole run, so Wine maps its ports only once, here.
  wineserver -p >"$logs/wineserver.log" 2>&1
  if ! timeout 180 wine cmd /c exit >"$logs/wine-start.log" 2>&1; then
    check FAIL "Wine starts (see $logs/wine-start.log)"
    echo "$passed passed, $failed failed"
    exit 1
  fi
  dosdevices=$WINEPREFIX/dosdevices
  # Every COM (and LPT) mapping goes: none may lead to a real port.
  find "$dosdevices" -maxdepth 1 \( -iname 'com*' -o -iname 'lpt*' \) -delete
  if [ -z "$(find "$dosdevices" -maxdepth 1 \( -iname 'com*' -o -iname 'lpt*' \))" ]; then
    check PASS "Wine's own COM mappings deleted"
  else
    check FAIL "Wine's own COM mappings deleted"
  fi

  program=$cross_build/tests/windows/tavrin_serial_windows_tests.exe
  expected=$cross_build/target.raw
  for group in "${groups[@]}"; do
    filter=${group%%|*}
    read -r -a options <<<"${group#*|}"
    name=${filter%%.*}
    log=$logs/$name.log
    # The target prints its pseudo-terminal's path as its first line.
    coproc target { exec "$linux_build/tavrin-target" --replay "$expected" "${options[@]}" 2>"$logs/$name-target.log"; }
    target_pid=$target_PID
    pty=""
    read -r -t 30 pty <&"${target[0]}" || true
    if [ ! -c "$pty" ]; then
      check FAIL "$name: the simulated target starts (see $logs/$name-target.log)"
      kill "$target_pid" 2>/dev/null || true
      wait "$target_pid" 2>/dev/null || true
      target_pid=""
      continue
    fi
    find "$dosdevices" -maxdepth 1 -iname 'com*' -delete
    ln -s "$pty" "$dosdevices/${port,,}"
    status=0
    TAVRIN_PORT=$port TAVRIN_EXPECTED="Z:$expected" \
      timeout -k 10 300 wine "$program" --gtest_filter="$filter" >"$log" 2>&1 || status=$?
    kill "$target_pid" 2>/dev/null || true
    wait "$target_pid" 2>/dev/null || true
    target_pid=""
    # One line per test: "[       OK ] Suite.Test (12 ms)".
    ran=0
    while read -r result test ms; do
      ran=$((ran + 1))
      if [ "$result" = OK ]; then
        check PASS "$test $ms"
      else
        check FAIL "$test $ms (see $log)"
      fi
    done < <(sed -n -E 's/^\[ +(OK|FAILED) +\] ([A-Za-z0-9_.\/]+) (\([0-9]+ ms\))\r?$/\1 \2 \3/p' "$log")
    if [ "$ran" = 0 ] || { [ "$status" != 0 ] && ! grep -q '^\[  FAILED  \]' "$log"; }; then
      check FAIL "$name: the test program ended with status $status (see $log)"
    fi
  done
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit
fi

# --- Outside: packages, builds, then the namespaces ---------------------------

scripts/install-missing.sh cmake g++-mingw-w64-x86-64-posix googletest wine wine64
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

echo "== cross-building the serial layer and its Windows test program (MinGW-w64, -Werror)"
cmake -S . -B "$cross_build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" -DTAVRIN_WITH_QT=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build "$cross_build" -j "$(nproc)" >/dev/null

# The layers above the serial layer need Qt, which Debian has for Linux
# only: they cannot be built for Windows here. Each source of the whole
# program as CMake picks them for Windows is compiled with MinGW-w64 against
# this machine's Qt 6 headers, syntax and types only (-fsyntax-only, nothing
# linked), with warnings as errors: no Linux-only header or call is left in
# what Windows builds.
echo "== compiling the whole program's Windows sources (syntax only, Qt 6 headers of this machine)"
scripts/install-missing.sh qt6-base-dev
qt=$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)
rm -rf "$cross_build/check-logs"
mkdir -p "$cross_build/check-logs/syntax"
mapfile -t sources < <(
  ls app/*.cpp capture/*.cpp export/*.cpp link/*.cpp discovery/*.cpp winframe/*.cpp res/*.cpp serial/*.cpp \
     tools/capture/*.cpp tools/common/*.cpp |
    grep -v -E '_linux\.cpp$|^serial/(process_info|uucp_lock|port_holder|low_latency)\.cpp$')
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -I{} sh -c 'log="$1/$(echo "$2" | tr / _).log"
    x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Werror -Wall -Wextra -Wpedantic -Wshadow -Wconversion \
      -Wno-sign-conversion -Wno-missing-field-initializers -DTAVRIN_VERSION="\"1.0\"" -I. \
      -isystem "$3" -isystem "$3/QtCore" -isystem "$3/QtGui" -isystem "$3/QtWidgets" "$2" >"$log" 2>&1 ||
      echo "FAIL  $2 compiles for Windows (see $log)"' _ "$cross_build/check-logs/syntax" {} "$qt" \
  >"$cross_build/check-logs/syntax.txt" || true
if [ ! -s "$cross_build/check-logs/syntax.txt" ]; then
  echo "PASS  all ${#sources[@]} sources of the program compile for Windows (syntax only, not linked)" \
    >"$cross_build/check-logs/syntax.txt"
fi

echo "== building the simulated target"
[ -f "$linux_build/CMakeCache.txt" ] || { scripts/setup.sh && cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; }
cmake --build "$linux_build" -j "$(nproc)" --target tavrin-target >/dev/null

# The bytes every target serves: random, so XON and XOFF (0x11, 0x13) come
# about 1,200 times each, as they do in real pictures.
head -c 308224 /dev/urandom >"$cross_build/target.raw"

echo "== $(wine --version 2>/dev/null || echo wine), port $port"
# The watchdog: the whole Wine part, and everything it started, ends within
# the limit (the PID namespace takes every process with it).
status=0
$sudo timeout -k 10 "$limit" \
  unshare --mount --pid --fork --kill-child --mount-proc -- "$0" --inside "$linux_build" || status=$?
if [ "$status" = 124 ] || [ "$status" = 137 ]; then
  read -r passed failed <"$cross_build/check-logs/counts" 2>/dev/null || { passed=0; failed=0; }
  echo "FAIL  the checks ran past the watchdog's limit of $limit s and were ended"
  echo "$passed passed, $((failed + 1)) failed"
fi
exit "$status"
