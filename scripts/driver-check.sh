#!/usr/bin/env bash
# Runs tavrin-capture against real Linux serial drivers: boots a small guest
# under QEMU (software emulation) whose own kernel drives an emulated FTDI
# FT232BM USB adapter with ftdi_sio and usbserial, and a 16550 UART with
# 8250. The adapter and the UART are wired to simulated targets on this
# machine (QEMU opens their pseudo-terminals). The checks run inside the guest
# (scripts/driver-check-guest.sh is its init); this script prints one line per
# check and a closing "N passed, N failed" line, and exits 0 when all passed.
#
# The guest is made of pinned Debian packages, downloaded with apt-get and
# unpacked with dpkg-deb, never installed here, plus tavrin-capture and the
# libraries it links. Downloads and the unpacked kernel are kept in
# build/driver-check/cache, so a second run starts at once; the last run's
# console and per-check logs stay in build/driver-check/run.
#
# TAVRIN_DRIVER_CHECK_LIMIT: seconds the guest may run before the watchdog
# ends it (default 420). TAVRIN_DRIVER_CHECK_VERBOSE=1 shows the guest's
# console as it runs.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

# Debian 12 packages the guest is made of. A pin that has left the archive is
# replaced by the current version, and the run says so: update the pin then.
kernel_pin="linux-image-6.1.0-58-amd64-unsigned=6.1.194-1"
pins=(
  "udev=252.39-1~deb12u2"            # udevd names the adapter under /dev/serial/by-id
  "busybox-static=1:1.35.0-4+deb12u1+b1"  # the guest's shell and tools
  "strace=6.1-0.1"                    # what --list opens
  "libunwind8=1.6.2-3"                # strace needs it
  "setserial=2.17-53+b1"              # the driver's low-latency flag
)
# Modules the guest loads (with what they need): the USB host controller,
# the FTDI driver, and the 9p share that carries files in and logs out.
modules=(xhci_pci ftdi_sio virtio_pci 9pnet_virtio 9p)
adapter_serial=TAVRIN01
limit=${TAVRIN_DRIVER_CHECK_LIMIT:-420}
verbose=${TAVRIN_DRIVER_CHECK_VERBOSE:-0}

scripts/install-missing.sh qemu-system-x86 cpio kmod xz-utils
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

echo "== building tavrin-capture and tavrin-target"
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tavrin-capture tavrin-target >/dev/null

cache=$repo/build/driver-check/cache
run=$repo/build/driver-check/run
mkdir -p "$cache/debs" "$cache/unpacked" "$cache/kernel"
rm -rf "$run"
mkdir -p "$run/share/logs"

# --- Packages ---------------------------------------------------------------

# Downloads NAME=VERSION into the cache once and prints the .deb's path. When
# that version has left the archive it downloads the current NAME instead
# (each run, so that each run says so).
fetch() {
  local pin=$1 name=${1%%=*} deb="$cache/debs/$1.deb" tmp
  [ -s "$deb" ] && { echo "$deb"; return 0; }
  tmp=$(mktemp -d "$cache/debs/download.XXXXXX")
  if ! (cd "$tmp" && apt-get download -q "$pin" >"$tmp/log" 2>&1); then
    # Package lists that are missing or old: fetch them once a run.
    if [ ! -e "$run/apt-updated" ]; then
      touch "$run/apt-updated"
      $sudo apt-get update -q >/dev/null 2>&1 || true
    fi
    if ! (cd "$tmp" && apt-get download -q "$pin" >"$tmp/log" 2>&1); then
      if ! (cd "$tmp" && apt-get download -q "$name" >"$tmp/log" 2>&1); then
        cat "$tmp/log" >&2
        rm -rf "$tmp"
        echo "driver-check: cannot download $name" >&2
        return 1
      fi
      deb="$cache/debs/$(basename "$(ls "$tmp"/*.deb)")"
      echo "note: $pin is no longer in the archive; using $(basename "$deb") (update the pin in $0)" >&2
    fi
  fi
  mv "$tmp"/*.deb "$deb"
  rm -rf "$tmp"
  echo "$deb"
}

# Unpacks a package into the cache once; prints the folder.
unpacked() {
  local deb=$1 dir
  dir="$cache/unpacked/$(basename "$deb" .deb)"
  if [ ! -e "$dir/.done" ]; then
    rm -rf "$dir"
    dpkg-deb -x "$deb" "$dir"
    touch "$dir/.done"
  fi
  echo "$dir"
}

echo "== fetching the guest's Debian packages"
kernel_deb=$(fetch "$kernel_pin") || {
  # The pinned kernel left the archive: take the one Debian's meta package names.
  current=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
  echo "note: $kernel_pin is no longer in the archive; using $current (update the pin in $0)" >&2
  kernel_deb=$(fetch "$current")
}
kernel_dir=$(unpacked "$kernel_deb")
declare -A deb_of dir_of
for pin in "${pins[@]}"; do
  deb_of[${pin%%=*}]=$(fetch "$pin")
  dir_of[${pin%%=*}]=$(unpacked "${deb_of[${pin%%=*}]}")
done
kernel_release=$(basename "$(ls -d "$kernel_dir"/lib/modules/*/)")
[ -e "$kernel_dir/lib/modules/$kernel_release/modules.dep" ] || depmod -b "$kernel_dir" "$kernel_release"

# The kernel booted uncompressed: QEMU loads the ELF image directly (PVH),
# which saves the seconds a software-emulated CPU spends decompressing.
vmlinux="$cache/kernel/vmlinux-$(basename "$kernel_dir")"
if [ ! -s "$vmlinux" ]; then
  bz=$(ls "$kernel_dir"/boot/vmlinuz-*)
  for offset in $(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$bz" | cut -d: -f1); do
    tail -c +$((offset + 1)) "$bz" | xz -dcq --single-stream >"$vmlinux.tmp" 2>/dev/null || true
    if [ "$(head -c 4 "$vmlinux.tmp" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
      mv "$vmlinux.tmp" "$vmlinux"
      break
    fi
  done
  rm -f "$vmlinux.tmp"
  [ -s "$vmlinux" ] || { echo "driver-check: no xz-compressed kernel found in $bz" >&2; exit 1; }
fi

# --- The guest's root -------------------------------------------------------

echo "== assembling the guest"
root=$run/root
mkdir -p "$root"/{bin,sbin,usr/bin,lib64,proc,sys,dev,run,tmp,share,etc,root}

# udev whole (udevd, udevadm, the rules and helpers), the rest one binary each.
dpkg-deb -x "${deb_of[udev]}" "$root"
install -m 755 "${dir_of[busybox-static]}/bin/busybox" "$root/bin/busybox"

# Copies a program and every library it links (as ldd finds them, the
# unpacked packages' folders first) to the same places in the guest.
libpath="${dir_of[libunwind8]}/usr/lib/x86_64-linux-gnu:${dir_of[libunwind8]}/lib/x86_64-linux-gnu"
with_libs() {
  local program=$1 at=$2 line lib
  [ "$program" -ef "$root$at" ] || install -D -m 755 "$program" "$root$at"
  while read -r line; do
    case $line in
      *"not found"*) echo "driver-check: $program needs a library that is missing here: $line" >&2; return 1 ;;
      *"=> /"*) lib=${line#*=> }; lib=${lib%% (*} ;;
      /*) lib=${line%% (*} ;;
      *) continue ;;
    esac
    local dest=$lib
    case $lib in "$cache"/unpacked/*) dest=/${lib#"$cache"/unpacked/*/} ;; esac
    [ -e "$root$dest" ] || install -D -m 755 "$(readlink -f "$lib")" "$root$dest"
  done < <(LD_LIBRARY_PATH=$libpath ldd "$program")
}
with_libs "$repo/build/tavrin-capture" /usr/bin/tavrin-capture
with_libs "$root/bin/udevadm" /bin/udevadm
with_libs "${dir_of[strace]}/usr/bin/strace" /usr/bin/strace
with_libs "${dir_of[setserial]}/bin/setserial" /bin/setserial

# Only the modules the guest needs, and a module index for them.
moddir=lib/modules/$kernel_release
mkdir -p "$root/$moddir"
for m in "${modules[@]}"; do
  modprobe -d "$kernel_dir" -S "$kernel_release" --show-depends "$m"
done | awk '$1 == "insmod" { print $2 }' | sort -u | while read -r ko; do
  install -D -m 644 "$ko" "$root/$moddir/${ko#"$kernel_dir/$moddir/"}"
done
cp "$kernel_dir/$moddir"/modules.{order,builtin,builtin.modinfo} "$root/$moddir/"
depmod -b "$root" "$kernel_release"

cat >"$root/etc/passwd" <<'EOF'
root:x:0:0:root:/root:/bin/sh
EOF
cat >"$root/etc/group" <<'EOF'
root:x:0:
tty:x:5:
disk:x:6:
kmem:x:15:
dialout:x:20:
EOF
install -m 755 scripts/driver-check-guest.sh "$root/init"
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet) >"$run/initrd.cpio"
rm -rf "$root"

# --- Simulated targets, and the frame the adapter must deliver --------------

targets=()
qemu_pid=""
cleanup() {
  local pid
  [ -z "$qemu_pid" ] || { kill "$qemu_pid" 2>/dev/null || true; wait "$qemu_pid" 2>/dev/null || true; }
  for pid in "${targets[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -f "$run/initrd.cpio" "$run/console" "$run/mon.in" "$run/mon.out"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts a simulated target with ARGS; its port's path goes into $pty.
start_target() {
  local out
  out=$(mktemp "$run/target.XXXXXX")
  build/tavrin-target "$@" >"$out" 2>&1 &
  targets+=($!)
  for _ in $(seq 100); do
    pty=$(head -n 1 "$out")
    case $pty in /dev/pts/*) return 0 ;; esac
    kill -0 "$!" 2>/dev/null || break
    sleep 0.1
  done
  echo "driver-check: the simulated target did not start: $(cat "$out")" >&2
  exit 1
}

# The target's built-in test screen (all 256 indices, so every byte value
# crosses the line), kept as received here over a pseudo-terminal. The
# adapter's target then serves exactly these bytes.
start_target
for try in 1 2 3; do
  if build/tavrin-capture --port "$pty" --raw "$run/share/frame.raw" --output "$run/share/frame.bmp" \
    >"$run/reference.log" 2>&1; then
    break
  fi
  [ $try -lt 3 ] || { cat "$run/reference.log" >&2; exit 1; }
done
kill "${targets[0]}"
wait "${targets[0]}" 2>/dev/null || true
targets=()
build/tavrin-capture --from-raw "$run/share/frame.raw" --output "$run/share/frame-indexed.bmp" --indexed \
  >>"$run/reference.log" 2>&1

# The adapter's target sends at the pace of a real 3,000,000 baud line and
# pauses for 3 s half-way through every screen, so a check can interrupt or
# unplug a capture in the middle however slowly the emulated guest runs (the
# guest's captures accept a pause that long).
start_target --replay "$run/share/frame.raw" --baud 3000000 --pause-after 150000 --pause-ms 3000
usb_pty=$pty
start_target
uart_pty=$pty
cat >"$run/share/guest.env" <<EOF
ADAPTER_SERIAL=$adapter_serial
GUEST_LIMIT=$((limit - 20))
EOF

# --- The guest ---------------------------------------------------------------

echo "== booting the guest (QEMU, software emulation)"
mkfifo "$run/console" "$run/mon.in" "$run/mon.out"
# The monitor (for unplugging the adapter) reads commands from mon.in; this
# shell holds both ends open so QEMU never waits on them.
exec {mon_in}<>"$run/mon.in" {mon_out}<>"$run/mon.out"
adapter="usb-serial,id=adapter,bus=xhci.0,chardev=ftdi,serial=$adapter_serial"
started=$(date +%s)
timeout --kill-after=10 "$limit" qemu-system-x86_64 \
  -machine pc -accel tcg -smp 1 -m 512 -nodefaults -no-user-config -display none -no-reboot \
  -kernel "$vmlinux" -initrd "$run/initrd.cpio" \
  -append "console=ttyS0 loglevel=3 panic=-1 rdinit=/init" \
  -chardev stdio,id=console,signal=off -serial chardev:console \
  -chardev serial,id=uart,path="$uart_pty" -serial chardev:uart \
  -device qemu-xhci,id=xhci \
  -chardev serial,id=ftdi,path="$usb_pty" -device "$adapter" \
  -fsdev local,id=share,path="$run/share",security_model=none \
  -device virtio-9p-pci,fsdev=share,mount_tag=share \
  -chardev pipe,id=monitor,path="$run/mon" -mon chardev=monitor,mode=readline \
  <"/dev/null" >"$run/console" 2>"$run/qemu.log" &
qemu_pid=$!

# The guest reports on its console: "@@PLAN N" first, "@@PASS NAME ..." or
# "@@FAIL NAME: WHY" per check with "@@LOG" lines after a failure, "@@HOST
# unplug|replug" to have the adapter pulled or plugged, "@@DONE" at the end.
planned=0 passed=0 failed=0 finished=0
while IFS= read -r line; do
  line=${line%$'\r'}
  printf '%s\n' "$line" >>"$run/console.log"
  case $line in
    "@@PLAN "*) planned=${line#@@PLAN } ;;
    "@@HOST unplug") echo "device_del adapter" >&"$mon_in" ;;
    "@@HOST replug") echo "device_add $adapter" >&"$mon_in" ;;
    "@@PASS "*) passed=$((passed + 1)); echo "pass  ${line#@@PASS }" ;;
    "@@FAIL "*) failed=$((failed + 1)); echo "FAIL  ${line#@@FAIL }" ;;
    "@@LOG "*) echo "        ${line#@@LOG }" ;;
    "@@DONE") finished=1 ;;
    *) [ "$verbose" != 1 ] || echo "guest: $line" ;;
  esac
done <"$run/console"
status=0
wait "$qemu_pid" || status=$?
qemu_pid=""
exec {mon_in}>&- {mon_out}>&-
echo "== the guest ran $(($(date +%s) - started)) s"

if [ $finished != 1 ]; then
  missing=$((planned > passed + failed ? planned - passed - failed : 1))
  failed=$((failed + missing))
  why="the guest stopped before the end"
  [ $status != 124 ] && [ $status != 137 ] || why="the watchdog ended the guest after $limit s"
  echo "FAIL  $missing check(s) never reported: $why (QEMU exit $status); its console's last lines:"
  tail -n 15 "$run/console.log" 2>/dev/null | sed 's/^/        /'
  [ ! -s "$run/qemu.log" ] || sed 's/^/        qemu: /' "$run/qemu.log"
fi
echo "Logs: $run"
echo "$passed passed, $failed failed"
[ $failed = 0 ]
