#!/usr/bin/env bash
# Cross-builds with MinGW-w64 (warnings as errors) the command
# tavrin-capture.exe, static, with the picture libraries of
# scripts/windows-deps.sh, and the serial layer's Windows test program
# (GoogleTest built from Debian's sources with the same compiler), and runs
# both under Wine against the simulated target: the Windows backend opens a
# COM port that Wine maps to the target's pseudo-terminal and talks to it
# through the Windows serial functions. The command captures end to end and
# its pictures are compared with the Linux command's. The Windows download
# (scripts/package-windows.sh) is unpacked into a fresh Wine prefix and
# captures too. The Windows window, tavrin.exe (win32/, the Win32 API), is
# cross-built too and driven under Wine on an X server of the check's own
# (Xvfb), by xdotool, as a person would: scripts/windows-window-checks.sh
# says what it checks; the window's own test program (how its thread runs
# what others queue for it) runs there first; the download's window comes
# up and quits as well.
# The Linux window's sources (Qt, which Debian has for Linux only) are
# compiled against this machine's Qt 6 headers, syntax and types only.
# Prints one line per check and a closing "N passed, N failed" line; exits 0
# when all passed.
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
# the watchdog ends it (default 600; the window's checks take about a
# minute of it here). TAVRIN_WINDOWS_CHECK_ONLY=window runs the window's
# checks and the download's alone.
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
# TAVRIN_WINDOWS_CHECK_ONLY=window: the window's checks alone (and the
# download's), without the serial tests and the command's checks.
only=${TAVRIN_WINDOWS_CHECK_ONLY:-}
window_checks=1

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
    if [ -n "${window_pid:-}" ]; then kill "$window_pid" 2>/dev/null || true; fi
    timeout 20 wineserver -k >/dev/null 2>&1 || true
    if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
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

  # The window's checks need an X server, there before Wine's first start:
  # Wine's desktop takes the display it finds then, for every program after.
  if [ "$window_checks" = 1 ]; then
    # Xvfb picks a free display and writes its number as a line once it
    # takes clients.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$logs/xvfb-display" 2>"$logs/xvfb.log" &
    xvfb_pid=$!
    display=""
    for _ in $(seq 60); do
      if grep -q -x '[0-9][0-9]*' "$logs/xvfb-display" 2>/dev/null && [ "$(tail -c 1 "$logs/xvfb-display" | od -An -c | tr -d ' ')" = '\n' ]; then
        display=$(head -1 "$logs/xvfb-display")
        break
      fi
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 1
    done
    if [ -n "$display" ]; then
      export DISPLAY=:$display
    else
      check FAIL "Xvfb starts for the window's checks (see $logs/xvfb.log)"
      window_checks=0
    fi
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

  # gtest_checks LOG STATUS WHAT: a check for each test a GoogleTest
  # program ran ("[       OK ] Suite.Test (12 ms)"; a skipped one fails,
  # as nothing here may be skipped), and a failed one for a program that
  # ran none or ended badly without saying which test failed.
  gtest_checks() {
    local log=$1 status=$2 what=$3 ran=0 result test ms
    while read -r result test ms; do
      ran=$((ran + 1))
      if [ "$result" = OK ]; then
        check PASS "$test $ms"
      else
        check FAIL "$test $ms (see $log)"
      fi
    done < <(sed -n -E 's/^\[ +(OK|FAILED|SKIPPED) +\] ([A-Za-z0-9_.\/]+) (\([0-9]+ ms\))\r?$/\1 \2 \3/p' "$log")
    if [ "$ran" = 0 ] || { [ "$status" != 0 ] && ! grep -q '^\[  FAILED  \]' "$log"; }; then
      check FAIL "$what ended with status $status (see $log)"
    fi
  }

  program=$cross_build/tests/windows/tavrin_serial_windows_tests.exe
  expected=$cross_build/target.raw
  for group in "${groups[@]}"; do
    [ "$only" != window ] || break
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
    gtest_checks "$log" "$status" "$name: the test program"
  done

  # --- The command, end to end, against targets mapped to COM9 -------------
  export LANG=C.UTF-8  # Wine turns the command line into UTF-16 by the locale
  exe=$cross_build/tavrin-capture.exe
  linux_capture=$linux_build/tavrin-capture
  work=$cross_build/command-check
  rm -rf "$work"
  mkdir -p "$work"
  winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
  # serve NAME OPTIONS...: a target with OPTIONS, COM9 leading to it; its port in $pty.
  serve() {
    local name=$1
    shift
    coproc target { exec "$linux_build/tavrin-target" "$@" 2>"$logs/$name-target.log"; }
    target_pid=$target_PID
    pty=""
    read -r -t 30 pty <&"${target[0]}" || true
    find "$dosdevices" -maxdepth 1 -iname 'com*' -delete
    if [ ! -c "$pty" ]; then
      check FAIL "$name: the simulated target starts (see $logs/$name-target.log)"
      return 1
    fi
    ln -s "$pty" "$dosdevices/${port,,}"
  }
  unserve() {
    kill "$target_pid" 2>/dev/null || true
    wait "$target_pid" 2>/dev/null || true
    target_pid=""
  }
  # win LOG ARGS...: tavrin-capture.exe under Wine, its output in LOG; returns its status.
  win() {
    local log=$1
    shift
    timeout -k 10 180 wine "$exe" "$@" >"$log" 2>&1
  }
  expect_status() {  # expect_status WANT GOT TEXT LOG
    if [ "$2" = "$1" ]; then check PASS "$3"; else check FAIL "$3: exit status $2, not $1 (see $4)"; fi
  }

  if [ "$only" != window ]; then
    # A picture of the same size that differs: the target showing another picture.
    if serve other --image "$repo/res/images/tavrin-256.png"; then
      "$linux_capture" --port "$pty" --output "$work/other.png" >"$logs/cmd-other.log" 2>&1 || true
      unserve
    fi
    if serve vga; then
      st=0; win "$logs/cmd-bmp.log" --port "$port" --output "$(winpath "$work/win.bmp")" || st=$?
      "$linux_capture" --port "$pty" --output "$work/linux.bmp" >"$logs/cmd-linux.log" 2>&1 || true
      if [ "$st" = 0 ] && [ -s "$work/linux.bmp" ] && cmp -s "$work/win.bmp" "$work/linux.bmp"; then
        check PASS "command: a VGA capture to BMP is byte-identical to the Linux command's"
      else
        check FAIL "command: a VGA capture to BMP (status $st; see $logs/cmd-bmp.log)"
      fi
      st=0; win "$logs/cmd-png.log" --port "$port" --output "$(winpath "$work/win.png")" || st=$?
      st2=0; "$linux_capture" --port "$pty" --expect "$work/win.png" --output "$work/linux.png" \
        >"$logs/cmd-png-linux.log" 2>&1 || st2=$?
      if [ "$st" = 0 ] && [ "$st2" = 0 ]; then
        check PASS "command: a VGA capture to PNG has the Linux command's pixels"
      else
        check FAIL "command: a VGA capture to PNG (status $st, compared: $st2; see $logs/cmd-png.log, $logs/cmd-png-linux.log)"
      fi
      named="$work/Bild-äöü-画面.bmp"
      st=0; win "$logs/cmd-utf8.log" --port "$port" --output "$(winpath "$named")" || st=$?
      if [ "$st" = 0 ] && cmp -s "$named" "$work/linux.bmp"; then
        check PASS "command: a file name with non-ASCII letters is written as given"
      else
        check FAIL "command: a file name with non-ASCII letters (status $st; see $logs/cmd-utf8.log; $(ls "$work" | tr '\n' ' '))"
      fi
      st=0; timeout -k 10 180 wine "$exe" --port "$port" --check --json >"$work/check.json" 2>"$logs/cmd-check.log" || st=$?
      if [ "$st" = 0 ] && python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); sys.exit(0 if d["checks"] and all(c["verdict"] in ("ok", "skipped") for c in d["checks"]) else 1)' "$work/check.json" 2>>"$logs/cmd-check.log"; then
        check PASS "command: --check --json reports no fault, in JSON"
      else
        check FAIL "command: --check --json (status $st; see $work/check.json, $logs/cmd-check.log)"
      fi
      st=0; win "$logs/cmd-expect.log" --port "$port" --expect "$(winpath "$work/other.png")" --output "$(winpath "$work/differs.png")" || st=$?
      expect_status 3 "$st" "command: --expect with another picture exits 3" "$logs/cmd-expect.log"
      st=0; win "$logs/cmd-count.log" --port "$port" --count 3 --output "$(winpath "$work/shot-%d.png")" || st=$?
      if [ "$st" = 0 ] && [ -s "$work/shot-1.png" ] && [ -s "$work/shot-2.png" ] && [ -s "$work/shot-3.png" ]; then
        check PASS "command: --count 3 saves three pictures"
      else
        check FAIL "command: --count 3 (status $st; see $logs/cmd-count.log)"
      fi
      st=0; win "$logs/cmd-list.log" --list || st=$?
      expect_status 0 "$st" "command: --list" "$logs/cmd-list.log"
      st=0; win "$logs/cmd-missing.log" --port COM7 --output "$(winpath "$work/none.png")" || st=$?
      if [ "$st" = 1 ] && grep -q 'cannot use port COM7' "$logs/cmd-missing.log" && [ ! -e "$work/none.png" ]; then
        check PASS "command: a missing port says so and exits 1"
      else
        check FAIL "command: a missing port (status $st; see $logs/cmd-missing.log)"
      fi
      unserve
    fi
    profile=$repo/dist/profiles/lcd-320x240-rgb565.ini
    if serve lcd --profile "$profile"; then
      st=0; win "$logs/cmd-profile.log" --profile "$(winpath "$profile")" --port "$port" --output "$(winpath "$work/lcd.png")" || st=$?
      st2=0; "$linux_capture" --profile "$profile" --port "$pty" --expect "$work/lcd.png" --output "$work/lcd-linux.png" \
        >"$logs/cmd-profile-linux.log" 2>&1 || st2=$?
      if [ "$st" = 0 ] && [ "$st2" = 0 ]; then
        check PASS "command: a capture with a profile file has the Linux command's pixels"
      else
        check FAIL "command: a capture with a profile file (status $st, compared: $st2; see $logs/cmd-profile.log)"
      fi
      unserve
    fi

  fi

  # --- The window, driven on the X server --------------------------------
  if [ "$window_checks" = 1 ]; then
    . "$repo/scripts/windows-window-checks.sh"
    # A step that fails is a FAIL line there, never the end of the run.
    set +e
    window_checks
    set -e
  fi

  # --- The download, unpacked into a fresh Wine prefix ----------------------
  zipfile=$(ls "$cross_build"/tavrin-*-windows-x86_64.zip 2>/dev/null | head -1)
  if [ -z "$zipfile" ]; then
    check FAIL "download: no zip was made (see $logs/package.log)"
  elif serve download --profile camera-160x120-gray; then
    rm -rf "$work/unpacked"
    mkdir -p "$work/unpacked"
    unzip -q "$zipfile" -d "$work/unpacked"
    packaged=$(ls "$work"/unpacked/*/tavrin-capture.exe | head -1)
    fresh=$cross_build/wine-fresh
    rm -rf "$fresh"
    st=0
    (
      export WINEPREFIX=$fresh
      timeout 180 wine cmd /c exit >"$logs/download-prefix.log" 2>&1
      find "$fresh/dosdevices" -maxdepth 1 \( -iname 'com*' -o -iname 'lpt*' \) -delete
      ln -s "$pty" "$fresh/dosdevices/${port,,}"
      # A shipped profile by its name: found in profiles\ beside the program.
      timeout -k 10 180 wine "$packaged" --profile camera-160x120-gray --port "$port" \
        --output "$(winpath "$work/download.png")" >"$logs/download.log" 2>&1
      status=$?
      timeout 20 wineserver -k >/dev/null 2>&1 || true
      exit "$status"
    ) || st=$?
    st2=0; "$linux_capture" --profile camera-160x120-gray --port "$pty" --expect "$work/download.png" \
      --output "$work/download-linux.png" >"$logs/download-linux.log" 2>&1 || st2=$?
    if [ "$st" = 0 ] && [ "$st2" = 0 ]; then
      check PASS "download: unpacked into a fresh Wine prefix, it captures with a shipped profile"
    else
      check FAIL "download: a capture from the unpacked zip (status $st, compared: $st2; see $logs/download.log)"
    fi
    if [ "$window_checks" = 1 ]; then
      if [ -f "$work/unpacked/$(basename "$(dirname "$packaged")")/tavrin.exe" ]; then
        set +e
        window_download "$fresh" "$(dirname "$packaged")/tavrin.exe"
        set -e
      else
        check FAIL "download: the zip holds no tavrin.exe beside tavrin-capture.exe"
      fi
    fi
    unserve
  fi
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit
fi

# --- Outside: packages, builds, then the namespaces ---------------------------

scripts/install-missing.sh cmake g++-mingw-w64-x86-64-posix googletest wine wine64 zip unzip \
  xvfb xdotool imagemagick
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

echo "== the picture libraries for Windows, from Debian's sources"
scripts/windows-deps.sh "$cross_build/deps"
echo "== cross-building tavrin-capture.exe and the serial layer's Windows test program (MinGW-w64, -Werror)"
cmake -S . -B "$cross_build" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64.cmake" -DTAVRIN_WITH_QT=OFF \
  -DTAVRIN_WINDOWS_DEPS="$cross_build/deps" -DZLIB_USE_STATIC_LIBS=ON -DCMAKE_EXE_LINKER_FLAGS=-static \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-Werror >/dev/null
cmake --build "$cross_build" -j "$(nproc)" >/dev/null
rm -rf "$cross_build/check-logs"
mkdir -p "$cross_build/check-logs/syntax"
# One file each, nothing to carry along: only the system's own DLLs.
: >"$cross_build/check-logs/build.txt"
for program in tavrin-capture.exe tavrin.exe; do
  imports=$(x86_64-w64-mingw32-objdump -p "$cross_build/$program" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
  foreign=$(echo "$imports" | tr ' ' '\n' |
    grep -v -i -E '^(kernel32|msvcrt|advapi32|shell32|user32|ws2_32|gdi32|comctl32|comdlg32)\.dll$' | grep . || true)
  if [ -z "$imports" ]; then
    echo "FAIL  $program was not built" >>"$cross_build/check-logs/build.txt"
  elif [ -z "$foreign" ]; then
    echo "PASS  $program imports only system DLLs ($imports)" >>"$cross_build/check-logs/build.txt"
  else
    echo "FAIL  $program imports DLLs Windows does not have: $foreign" >>"$cross_build/check-logs/build.txt"
  fi
done
echo "== packaging the Windows download"
scripts/package-windows.sh "$cross_build" >"$cross_build/check-logs/package.log" 2>&1 ||
  echo "FAIL  scripts/package-windows.sh (see $cross_build/check-logs/package.log)" >>"$cross_build/check-logs/build.txt"

# The window needs Qt, which Debian has for Linux only: it cannot be built
# for Windows here. Each of its sources as CMake picks them for Windows is
# compiled with MinGW-w64 against this machine's Qt 6 headers, syntax and
# types only (-fsyntax-only, nothing linked), with warnings as errors: no
# Linux-only header or call is left in what Windows builds.
echo "== compiling the window's Windows sources (syntax only, Qt 6 headers of this machine)"
scripts/install-missing.sh qt6-base-dev
qt=$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)
mapfile -t sources < <(ls app/*.cpp winframe/*.cpp res/*.cpp | grep -v -E '_linux\.cpp$')
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -I{} sh -c 'log="$1/$(echo "$2" | tr / _).log"
    x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -Werror -Wall -Wextra -Wpedantic -Wshadow -Wconversion \
      -Wno-sign-conversion -Wno-missing-field-initializers -DTAVRIN_VERSION="\"1.0\"" -I. \
      -isystem "$3" -isystem "$3/QtCore" -isystem "$3/QtGui" -isystem "$3/QtWidgets" "$2" >"$log" 2>&1 ||
      echo "FAIL  $2 compiles for Windows (see $log)"' _ "$cross_build/check-logs/syntax" {} "$qt" \
  >"$cross_build/check-logs/syntax.txt" || true
if [ ! -s "$cross_build/check-logs/syntax.txt" ]; then
  echo "PASS  all ${#sources[@]} sources of the window compile for Windows (syntax only, not linked)" \
    >"$cross_build/check-logs/syntax.txt"
fi
cat "$cross_build/check-logs/build.txt" >>"$cross_build/check-logs/syntax.txt"

echo "== building the simulated target"
[ -f "$linux_build/CMakeCache.txt" ] || { scripts/setup.sh && cmake -S . -B "$linux_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; }
cmake --build "$linux_build" -j "$(nproc)" --target tavrin-target tavrin-capture >/dev/null

# The bytes every target serves: random, so XON and XOFF (0x11, 0x13) come
# about 1,200 times each, as they do in real pictures.
head -c 308224 /dev/urandom >"$cross_build/target.raw"

echo "== $(wine --version 2>/dev/null || echo wine), port $port"
# The watchdog: the whole Wine part, and everything it started, ends within
# the limit (the PID namespace takes every process with it).
status=0
started=$SECONDS
$sudo timeout -k 10 "$limit" \
  unshare --mount --pid --fork --kill-child --mount-proc -- "$0" --inside "$linux_build" || status=$?
echo "== the Wine part took $((SECONDS - started)) s (limit $limit s)"
if [ "$status" = 124 ] || [ "$status" = 137 ]; then
  read -r passed failed <"$cross_build/check-logs/counts" 2>/dev/null || { passed=0; failed=0; }
  echo "FAIL  the checks ran past the watchdog's limit of $limit s and were ended"
  echo "$passed passed, $((failed + 1)) failed"
fi
exit "$status"
