#!/bin/busybox sh
# The init of the guest that scripts/driver-check.sh boots: it loads the
# drivers, starts udev, and checks tavrin-capture against the FTDI adapter
# (/dev/ttyUSB0, ftdi_sio) and the 16550 UART (/dev/ttyS1, 8250), each wired
# to a simulated target on the host. It reports on the console (ttyS0), one
# "@@PASS NAME" or "@@FAIL NAME: WHY" line per check, and powers off.
#
# A check function sets $why and returns 0 (passed), 1 (failed) or 2 (failed
# in a way only a slow machine explains: it is tried once more, and says so).
# Every command that could wait has a time limit.

/bin/busybox mkdir -p /bb
/bin/busybox --install -s /bb
export PATH=/usr/bin:/bin:/usr/sbin:/sbin:/bb LANG=C.UTF-8 HOME=/root
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /run
mkdir -p /run/lock
mount -t tmpfs tmpfs /tmp

for m in virtio_pci 9pnet_virtio 9p xhci_pci ftdi_sio; do
  modprobe "$m" || echo "modprobe $m failed"
done
mount -t 9p -o trans=virtio,version=9p2000.L,cache=none share /share || echo "no share"
. /share/guest.env

# The watchdog: whatever hangs, the guest is off before the host's limit.
(sleep "$GUEST_LIMIT"; echo "@@LOG the guest's watchdog fired after $GUEST_LIMIT s"; poweroff -f) &

USB=/dev/ttyUSB0
FRAME=/share/frame.raw
SYS_PORT=/sys/class/tty/ttyUSB0
C=/tmp/check

# --- Helpers ------------------------------------------------------------------

now() { cut -d' ' -f1 /proc/uptime; }
# Whether uptime B came at most SECONDS after uptime A.
within() { awk -v a="$1" -v b="$2" -v s="$3" 'BEGIN { exit !(b - a <= s) }'; }

latency() { cat "$SYS_PORT/device/latency_timer" 2>/dev/null; }
low_latency_flag() {
  if timeout 10 setserial -g -a "$USB" 2>/dev/null | grep -q 'Flags:.*low_latency'; then echo set; else echo clear; fi
}
port_state() { echo "latency timer $(latency), low-latency flag $(low_latency_flag)"; }
settings() { timeout 10 stty -F "$1" -g 2>&1; }

# Bytes the running capture has read so far (libraries and sysfs files too).
bytes_read() { awk '$1 == "rchar:" { print $2 }' "/proc/$cap/io" 2>/dev/null; }

by_id() { ls /dev/serial/by-id/ 2>/dev/null | grep -- "$ADAPTER_SERIAL" | head -n 1; }

# Waits for udev to be done and the adapter to be there under its by-id name.
wait_adapter() {
  local n=0
  while [ $n -lt 100 ]; do
    timeout 30 udevadm settle --timeout=25 2>/dev/null
    [ -e "$SYS_PORT" ] && [ -n "$(by_id)" ] && return 0
    sleep 0.2
    n=$((n + 1))
  done
  return 1
}

# Reads and throws away what the adapter's target still sends (the rest of
# an answer a check broke off) until the line has been quiet for 2 s.
drain() {
  local n=0
  timeout 10 stty -F "$USB" 3000000 raw -echo clocal || return 1
  while [ $n -lt 30 ]; do
    timeout 2 cat "$USB" >/tmp/drained 2>/dev/null
    [ -s /tmp/drained ] || return 0
    n=$((n + 1))
  done
  return 1
}

# Starts tavrin-capture with ARGS in the background ($cap is its PID; it
# is the program itself: busybox's timeout runs its watcher beside it).
# The target pauses 3 s in the middle of each screen: --silence 10 lets the
# capture wait it out, and --first-byte 10 gives the emulated guest's first
# byte as long.
start_capture() {
  timeout 90 tavrin-capture --silence 10 --first-byte 10 "$@" >"$C/out" 2>"$C/err" &
  cap=$!
}
finish_capture() {
  wait "$cap"
  rc=$?
}
capture() {
  start_capture "$@"
  finish_capture
}

# Waits until the running capture has the adapter open and has then read at
# least N bytes; returns 2 when it ended first (too quick to be caught in the
# middle).
wait_flowing() {
  local n=0 need=$1 base=""
  while [ $n -lt 1200 ]; do
    kill -0 "$cap" 2>/dev/null || return 2
    if [ -z "$base" ]; then
      ls -l "/proc/$cap/fd" 2>/dev/null | grep -q ttyUSB && base=$(bytes_read)
    else
      [ $(($(bytes_read) - base)) -ge "$need" ] && return 0
    fi
    sleep 0.02
    n=$((n + 1))
  done
  return 2
}

said() { grep -qF -- "$1" "$C/err" "$C/out"; }
what_it_said() { tr '\r' '\n' <"$C/err" | grep -v '^$' | tail -n 4 | tr '\n' '|'; }

# Says why a capture that should have worked did not, and returns the
# check's result: 2 (try again) when it stopped because the answer paused,
# as the emulated line does when the host is busy; 1 otherwise.
capture_failed() {
  why="exit $rc: $(what_it_said)"
  if said "arrived in time"; then return 2; fi
  return 1
}

# Whether a capture file holds exactly the target's frame.
same_frame() {
  cmp "$1" "$FRAME" >"$C/cmp" 2>&1 && return 0
  why="$1 differs from the target's frame: $(cat "$C/cmp")"
  return 1
}

# Nothing of tavrin-capture is left: no process, lock file, or descriptor.
nothing_left() {
  if pidof tavrin-capture >/dev/null; then why="a tavrin-capture process is still running"; return 1; fi
  if [ -n "$(ls /run/lock 2>/dev/null)" ]; then why="a lock file is left: $(ls /run/lock)"; return 1; fi
  local open
  open=$(ls -l /proc/[0-9]*/fd/ 2>/dev/null | grep -E 'ttyUSB|ttyS1' | head -n 1)
  if [ -n "$open" ]; then why="a descriptor is still open: $open"; return 1; fi
  return 0
}

# --- Checks -------------------------------------------------------------------
# Each check_NAME has a line in describe().

describe() {
  case $1 in
    list) echo "--list names the FTDI adapter: 0403:6001, FT232BM and its highest rate, interface, driver, serial, by-id name" ;;
    list_opens_no_port) echo "--list opens no serial device (strace)" ;;
    raw) echo "a capture over ftdi_sio at 3,000,000 baud is byte-identical to the target's frame (--raw)" ;;
    series) echo "a --count 3 series over ftdi_sio: three pictures, each the target's frame" ;;
    port_left_out) echo "--port left out picks the only USB adapter, and the capture is right" ;;
    by_id_port) echo "the /dev/serial/by-id name works as --port" ;;
    uart_path) echo "the 16550 /dev/ttyS1 is refused: \"cannot run at 3,000,000 baud\", the rate it fell back to, exit 1, settings unchanged" ;;
    uart_com2) echo "COM2 (the 16550) is refused the same way" ;;
    low_latency_while_open) echo "ftdi_sio's low-latency flag is set while the port is open and cleared at close" ;;
    low_latency_earlier_state) echo "an earlier latency timer (7) and an earlier low-latency flag come back at close" ;;
    low_latency_after_failure) echo "after a failed capture (--timeout 0.1): exit 1, settings and latency as before, nothing left" ;;
    sigint) echo "SIGINT in the middle of a capture: exit 130, settings and latency as before" ;;
    sigterm) echo "SIGTERM in the middle of a capture: exit 143, settings and latency as before" ;;
    unplug) echo "the adapter pulled in the middle of a capture: \"the port hung up\", exit 1 within a second, nothing left" ;;
    replug) echo "plugged in again: the same by-id name, and the next capture is right" ;;
  esac
}

check_list() {
  timeout 60 tavrin-capture --list >"$C/out" 2>"$C/err"
  rc=$?
  local line want
  line=$(grep "^$USB " "$C/out")
  [ $rc = 0 ] || { why="--list exited $rc"; return 1; }
  [ -n "$line" ] || { why="--list does not name $USB: $(tr '\n' '|' <"$C/out")"; return 1; }
  for want in "usb 0403:6001" "interface 0" "ftdi_sio" "serial $ADAPTER_SERIAL" "FT232BM, up to 3,000,000 baud" \
    "/dev/serial/by-id/$(by_id)"; do
    case $line in *"$want"*) ;; *) why="the line for $USB lacks \"$want\": $line"; return 1 ;; esac
  done
}

check_list_opens_no_port() {
  timeout 60 strace -f -qq -e trace=open,openat,openat2,creat -o "$C/trace" tavrin-capture --list >"$C/out" 2>"$C/err"
  rc=$?
  [ $rc = 0 ] || { why="strace tavrin-capture --list exited $rc: $(what_it_said)"; return 1; }
  grep -q openat "$C/trace" || { why="strace saw no openat at all"; return 1; }
  local opened
  opened=$(grep -E '"/dev/(tty(S|USB|ACM|AMA)[0-9]+|serial/by-(id|path)/[^"]+)"' "$C/trace")
  [ -z "$opened" ] || {
    why="--list opened $(echo "$opened" | grep -oE '"/dev/[^"]+"' | sort -u | tr '\n' ' ')"
    echo "$opened" | head -n 6 | sed 's/^[0-9]* */strace: /' >"$C/err"
    return 1
  }
}

check_raw() {
  capture --port "$USB" --raw "$C/frame.raw" --output "$C/screen.bmp"
  [ $rc = 0 ] || { capture_failed; return; }
  same_frame "$C/frame.raw"
}

check_series() {
  capture --port "$USB" --count 3 --indexed --output "$C/shot-%d.bmp"
  [ $rc = 0 ] || { capture_failed; return; }
  local shots f
  shots=$(ls "$C"/shot-*.bmp 2>/dev/null | wc -l)
  [ "$shots" = 3 ] || { why="$shots pictures instead of 3: $(what_it_said)"; return 1; }
  for f in "$C"/shot-*.bmp; do
    cmp "$f" /share/frame-indexed.bmp >/dev/null || { why="$f is not the target's frame"; return 1; }
  done
}

check_port_left_out() {
  # Only the adapter's target can serve this frame; the 16550 would be refused.
  capture --raw "$C/frame.raw" --output "$C/screen.bmp"
  [ $rc = 0 ] || { capture_failed; return; }
  same_frame "$C/frame.raw"
}

check_by_id_port() {
  local name
  name=/dev/serial/by-id/$(by_id)
  capture --port "$name" --raw "$C/frame.raw" --output "$C/screen.bmp"
  [ $rc = 0 ] || { capture_failed; return; }
  same_frame "$C/frame.raw"
}

# The 16550's clock stops it at 115,200 baud, and 8250 keeps the rate it had
# when asked for more: refused, naming that rate, and left as it was.
uart_refused() {
  local name=$1 before after
  timeout 10 stty -F /dev/ttyS1 19200 cs7 parenb -echo -icanon || { why="stty on /dev/ttyS1 failed"; return 1; }
  before=$(settings /dev/ttyS1)
  capture --port "$name" --output "$C/screen.bmp"
  after=$(settings /dev/ttyS1)
  [ $rc = 1 ] || { why="--port $name: exit $rc, not 1: $(what_it_said)"; return 1; }
  said "cannot run at 3,000,000 baud" || { why="--port $name: no \"cannot run at 3,000,000 baud\": $(what_it_said)"; return 1; }
  said "fell back to 19,200" || { why="--port $name: the rate it fell back to (19,200) is not named: $(what_it_said)"; return 1; }
  [ ! -e "$C/screen.bmp" ] || { why="--port $name: a picture was written"; return 1; }
  [ "$before" = "$after" ] || { why="--port $name: settings changed from $before to $after"; return 1; }
  nothing_left
}
check_uart_path() { uart_refused /dev/ttyS1; }
check_uart_com2() { uart_refused COM2; }

# Runs a capture while sampling the driver's latency timer; $seen is "1"
# when it read 1 (low latency) while the capture ran.
capture_watching_latency() {
  start_capture "$@"
  seen=""
  local n=0
  while kill -0 "$cap" 2>/dev/null && [ $n -lt 1200 ]; do
    [ "$(latency)" = 1 ] && seen=1
    sleep 0.05
    n=$((n + 1))
  done
  finish_capture
}

# Sets the adapter's earlier state: latency timer, and the low-latency flag.
set_port_state() {
  timeout 10 setserial "$USB" ^low_latency
  echo "$1" >"$SYS_PORT/device/latency_timer"
  [ "$2" = set ] && timeout 10 setserial "$USB" low_latency
  return 0
}

check_low_latency_while_open() {
  local before after
  set_port_state 16 clear
  before=$(port_state)
  capture_watching_latency --port "$USB" --output "$C/screen.bmp"
  after=$(port_state)
  [ $rc = 0 ] || { capture_failed; return; }
  [ "$after" = "$before" ] || { why="before: $before; after: $after"; return 1; }
  [ "$seen" = 1 ] || { why="the latency timer never read 1 during the capture ($before)"; return 2; }
}

check_low_latency_earlier_state() {
  local state before after
  for state in "7 clear" "7 set"; do
    set_port_state $state
    before=$(port_state)
    capture --port "$USB" --output "$C/screen.bmp"
    after=$(port_state)
    [ $rc = 0 ] || { capture_failed; return; }
    [ "$after" = "$before" ] || { why="before: $before; after: $after"; return 1; }
  done
  # The flag came back, and under it the timer as it was.
  timeout 10 setserial "$USB" ^low_latency
  [ "$(latency)" = 7 ] || { why="with the flag cleared the latency timer reads $(latency), not 7"; return 1; }
  set_port_state 16 clear
}

# Gives the adapter line settings of its own (so that a port left at the
# capture's is seen) and keeps them in $settings_before.
own_settings() {
  timeout 10 stty -F "$USB" 19200 -echo -isig -ixon || { why="stty on $USB failed"; return 1; }
  settings_before=$(settings "$USB")
}

check_low_latency_after_failure() {
  local before after settings_after
  set_port_state 16 clear
  before=$(port_state)
  own_settings || return 1
  # No full-speed USB adapter moves 308,224 bytes in 0.1 s: this capture fails.
  capture --port "$USB" --output "$C/screen.bmp" --timeout 0.1
  after=$(port_state)
  settings_after=$(settings "$USB")
  drain
  [ $rc = 1 ] || { why="exit $rc, not 1: $(what_it_said)"; return 1; }
  said "took longer than" || { why="not the time limit's text: $(what_it_said)"; return 1; }
  [ "$after" = "$before" ] || { why="before: $before; after: $after"; return 1; }
  [ "$settings_after" = "$settings_before" ] || { why="settings were $settings_before, are $settings_after"; return 1; }
  nothing_left
}

# Ends a capture with SIGNAL in the middle; wants EXIT, and the port's
# settings and latency as before.
interrupted() {
  local signal=$1 want=$2 before after settings_after
  set_port_state 16 clear
  before=$(port_state)
  own_settings || return 1
  # The capture runs in the foreground, as at a terminal: a shell without job
  # control starts background commands with SIGINT ignored, and the program
  # rightly keeps a signal ignored that it was started with (as under nohup).
  # The interrupter runs beside it and, 100,000 bytes in (the target's pause
  # is near), sends the signal mid-screen.
  rm -f "$C/pid" "$C/interrupter"
  (
    n=0
    while [ ! -s "$C/pid" ] && [ $n -lt 500 ]; do sleep 0.02; n=$((n + 1)); done
    cap=$(cat "$C/pid" 2>/dev/null)
    if [ -n "$cap" ] && wait_flowing 100000; then
      kill -"$signal" "$cap" && echo sent >"$C/interrupter"
    fi
  ) &
  local interrupter=$!
  sh -c 'echo $$ >"$1/pid"; shift; exec timeout 90 tavrin-capture --silence 10 --first-byte 10 "$@"' sh "$C" \
    --port "$USB" --output "$C/screen.bmp" >"$C/out" 2>"$C/err"
  rc=$?
  wait "$interrupter"
  [ -s "$C/interrupter" ] || { drain; why="the capture ended (exit $rc) before it could be interrupted"; return 2; }
  after=$(port_state)
  settings_after=$(settings "$USB")
  drain
  [ $rc != 0 ] || { why="the capture completed before SIG$signal arrived"; return 2; }
  [ $rc = "$want" ] || { why="exit $rc, not $want: $(what_it_said)"; return 1; }
  [ "$settings_after" = "$settings_before" ] || { why="settings were $settings_before, are $settings_after"; return 1; }
  [ "$after" = "$before" ] || { why="before: $before; after: $after"; return 1; }
  [ ! -e "$C/screen.bmp" ] || { why="a picture was written"; return 1; }
  nothing_left
}
check_sigint() { interrupted INT 130; }
check_sigterm() { interrupted TERM 143; }

# The adapter's by-id name before it was first pulled out.
plugged_name=""

# Has the host plug the adapter in (when it is out) and waits for udev.
plug_in() {
  [ -e "$SYS_PORT" ] || echo "@@HOST replug"
  wait_adapter || { why="the adapter did not come back under a by-id name"; return 1; }
}

check_unplug() {
  plug_in || return 1
  [ -n "$plugged_name" ] || plugged_name=$(by_id)
  start_capture --port "$USB" --output "$C/screen.bmp"
  wait_flowing 30000 || { finish_capture; drain; why="the capture ended (exit $rc) before the adapter could be pulled"; return 2; }
  echo "@@HOST unplug"
  local n=0 gone ended
  while [ -e "$SYS_PORT" ] && [ $n -lt 400 ]; do sleep 0.05; n=$((n + 1)); done
  gone=$(now)
  [ ! -e "$SYS_PORT" ] || { finish_capture; why="the adapter did not go away"; return 1; }
  n=0
  while kill -0 "$cap" 2>/dev/null && [ $n -lt 1500 ]; do sleep 0.02; n=$((n + 1)); done
  ended=$(now)
  finish_capture
  [ $rc != 0 ] || { why="the capture completed before the adapter was pulled"; return 2; }
  [ $rc = 1 ] || { why="exit $rc, not 1: $(what_it_said)"; return 1; }
  said "the port hung up" || { why="no \"the port hung up\": $(what_it_said)"; return 1; }
  nothing_left || return 1
  within "$gone" "$ended" 1 || {
    why="it ended $(awk -v a="$gone" -v b="$ended" 'BEGIN { printf "%.2f", b - a }') s after the adapter went away"
    return 2
  }
}

check_replug() {
  [ -n "$plugged_name" ] || { why="the adapter was never pulled out"; return 1; }
  plug_in || return 1
  [ "$(by_id)" = "$plugged_name" ] || { why="it came back as $(by_id), not $plugged_name"; return 1; }
  drain || { why="the line did not fall quiet"; return 1; }
  capture --port "/dev/serial/by-id/$plugged_name" --raw "$C/frame.raw" --output "$C/screen.bmp"
  [ $rc = 0 ] || { capture_failed; return; }
  same_frame "$C/frame.raw"
}

# --- Running them -------------------------------------------------------------

checks="list list_opens_no_port raw series port_left_out by_id_port uart_path uart_com2 low_latency_while_open
low_latency_earlier_state low_latency_after_failure sigint sigterm unplug replug"
set -- $checks
echo "@@PLAN $#"

report() {
  local name=$1 log=/share/logs/$1
  mkdir -p "$log"
  cp "$C"/out "$C"/err "$C"/trace "$log/" 2>/dev/null
  if [ "$2" = 0 ]; then
    echo "@@PASS $name: $(describe "$name")${note:+ ($note)}"
  else
    echo "@@FAIL $name: $(describe "$name")"
    echo "@@LOG $why${note:+ ($note)}"
    [ ! -s "$C/err" ] || tr '\r' '\n' <"$C/err" | grep -v '^$' | tail -n 6 | sed 's/^/@@LOG | /'
  fi
}

run_check() {
  local name=$1 result started
  started=$(now)
  note=""
  why=""
  rm -rf "$C"
  mkdir -p "$C"
  "check_$name"
  result=$?
  if [ $result = 2 ]; then
    note="tried twice, as the machine was slow the first time: $why"
    why=""
    rm -rf "$C"
    mkdir -p "$C"
    "check_$name"
    result=$?
  fi
  report "$name" "$result"
  echo "check $name: $(awk -v a="$started" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }') s"
}

udevd_log=/share/logs/udevd.log
SYSTEMD_LOG_LEVEL=err /lib/systemd/systemd-udevd --daemon >"$udevd_log" 2>&1
timeout 30 udevadm trigger --action=add
if wait_adapter; then
  # Raw and without echo from the start: settings stay with the port across
  # opens, so nothing the target sends is ever echoed back as a request.
  timeout 10 stty -F "$USB" raw -echo clocal
  for name in $checks; do run_check "$name"; done
else
  why="the adapter never appeared as $USB with a /dev/serial/by-id name"
  for name in $checks; do report "$name" 1; done
fi
echo "@@DONE"
sync
poweroff -f
