# The Windows window's checks, sourced by scripts/windows-check.sh inside its
# namespaces (it provides check, serve, unserve, winpath, $port, $pty,
# $logs, $dosdevices, $linux_capture and the other names used here).
# tavrin.exe runs under Wine on the X server the check started (Xvfb) and is
# driven as a person drives it: xdotool moves the pointer, clicks and types.
# What the window shows is read back two ways: the texts, states and places
# of its controls from tavrin-window-probe.exe (another Windows program
# asking the window, as a screen reader does), and its pixels from
# screenshots of the X screen, compared exactly with the pictures the Linux
# command saves from the same simulated target. Every wait polls once a
# second, with a generous limit, and says what it waited for when it gives up.

window_exe=$cross_build/tavrin.exe
probe_exe=$cross_build/tavrin-window-probe.exe
window_work=$cross_build/window-check
window_pid=""

# probe ARGS...: the probe's lines (no carriage returns).
probe() {
  timeout -k 5 60 wine "$probe_exe" "$@" 2>>"$logs/window-probe.log" | tr -d '\r'
}
# control_line TITLE ID: the probe's line for control ID of the window TITLE.
control_line() {
  probe controls "$1" | awk -v id="$2" '$1 == "control" && $2 == id { print; exit }'
}
# control_text TITLE ID: the control's text.
control_text() {
  local line
  line=$(control_line "$1" "$2")
  [ -n "$line" ] || return 1
  printf '%s\n' "${line#*|}"
}
# control_field TITLE ID N: field N of the control's line (3 enabled,
# 4 visible, 5 checked, 6 x, 7 y, 8 width, 9 height).
control_field() {
  control_line "$1" "$2" | awk -v n="$3" '{ print $n }'
}
# window_titles: the titles of the visible top-level windows, one a line.
window_titles() {
  probe windows | sed -n 's/^window [^|]*|//p'
}
window_up() {  # window_up TITLE
  window_titles | grep -q -F -x -- "$1"
}
window_gone() {  # window_gone TITLE
  ! window_up "$1"
}
# wait_until SECONDS COMMAND...: runs COMMAND once a second until it succeeds.
wait_until() {
  local limit=$1
  shift
  local waited=0
  until "$@"; do
    waited=$((waited + 1))
    [ "$waited" -lt "$limit" ] || return 1
    sleep 1
  done
}
# click TITLE ID: a click in the middle of the control. The control is
# looked for up to five times, a second apart: on a busy machine one look
# can miss a window that is there (window-probe.log says why).
click() {
  local line x y w h tries=0
  until line=$(control_line "$1" "$2") && [ -n "$line" ]; do
    tries=$((tries + 1))
    echo "click: no control $2 in \"$1\" (look $tries of 5)" >>"$logs/window-steps.log"
    [ "$tries" -lt 5 ] || return 1
    sleep 1
  done
  read -r _ _ _ _ _ x y w h _ <<<"$line"
  echo "click \"$1\" $2 at $((x + w / 2)),$((y + h / 2))" >>"$logs/window-steps.log"
  xdotool mousemove "$((x + w / 2))" "$((y + h / 2))" click 1
}
# screenshot FILE: the whole X screen (PNG or PPM by the name).
screenshot() {
  import -window root -depth 8 "$1"
}
# start_window LOG ARGS...: tavrin.exe under Wine, in the background.
start_window() {
  local log=$1
  shift
  wine "$window_exe" "$@" >"$log" 2>&1 &
  window_pid=$!
}
# end_window: waits for tavrin.exe to end; its exit status in $window_status.
end_window() {
  window_status=""
  local waited=0
  while kill -0 "$window_pid" 2>/dev/null; do
    waited=$((waited + 1))
    if [ "$waited" -gt "${1:-60}" ]; then
      kill "$window_pid" 2>/dev/null || true
      wait "$window_pid" 2>/dev/null || true
      window_status=killed
      window_pid=""
      return 1
    fi
    sleep 1
  done
  window_status=0
  wait "$window_pid" || window_status=$?
  window_pid=""
}

# The main window's title, and the message boxes' (the program's name).
main_title=Tavrin
box_title=tavrin

text_is() {  # text_is TITLE ID TEXT: the control's text is TEXT
  [ "$(control_text "$1" "$2")" = "$3" ]
}
status_is() {  # status_is TEXT: the status line says TEXT
  [ "$(control_text "$main_title" 1002)" = "$1" ]
}
# box_says TEXT: a message box is up and one of its texts is TEXT.
box_says() {
  probe controls "$box_title" | sed -n 's/^control [^|]*|//p' | grep -q -F -x -- "$1"
}
# field_is TITLE ID N VALUE: field N of the control's line is VALUE.
field_is() {
  [ "$(control_field "$1" "$2" "$3")" = "$4" ]
}
label_ends() {  # label_ends ID TEXT: the control's text ends with TEXT
  local t
  t=$(control_text "$main_title" "$1") || return 1
  [ -n "$t" ] && [ "${t%"$2"}" != "$t" ]
}
label_starts() {  # label_starts ID TEXT: the control's text starts with TEXT
  local t
  t=$(control_text "$main_title" "$1") || return 1
  [ "${t#"$2"}" != "$t" ]
}
label_changed() {  # label_changed ID TEXT: the control's text is no longer TEXT
  [ "$(control_text "$main_title" "$1")" != "$2" ]
}
# menu_up: a popup menu is open (the system menu).
menu_up() {
  probe windows | grep -q ' #32768|'
}
# window_field TITLE N: field N of the window's line (1 its handle, 2 its
# process, 3 enabled, 4 its owner's handle, 5 x, 6 y, 7 width, 8 height).
window_field() {
  probe windows | awk -v t="$1" -v n="$2" '{ i = index($0, "|"); if (substr($0, i + 1) == t) { sub(/^window /, ""); split($0, f, " "); print f[n]; exit } }'
}
window_rect() {  # window_rect TITLE: "x y width height" of the window, frame and all
  probe windows | awk -v t="$1" '{ i = index($0, "|"); if (substr($0, i + 1) == t) { print $6, $7, $8, $9; exit } }'
}
# port_holders DEVICE: the processes (but the target) with DEVICE open.
port_holders() {
  local fd pid
  for fd in /proc/[0-9]*/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$1" ] || continue
    pid=${fd#/proc/}
    pid=${pid%%/*}
    [ "$pid" = "$target_pid" ] || echo "$pid"
  done | sort -u | tr '\n' ' '
}
# picture_matches SCREEN.ppm EXPECTED.ppm ZOOM: the picture control shows
# EXPECTED at ZOOM, exactly, at the control's own size. Says why not.
picture_matches() {
  local line x y w h pw ph
  line=$(control_line "$main_title" 1001)
  read -r _ _ _ _ _ x y w h _ <<<"$line"
  read -r pw ph < <(head -c 64 "$2" | tr '\n' ' ' | awk '{ print $2, $3 }')
  if [ "$w" != "$((pw * $3))" ] || [ "$h" != "$((ph * $3))" ]; then
    echo "the picture is ${w} x ${h} window pixels, not $((pw * $3)) x $((ph * $3))"
    return 1
  fi
  python3 "$repo/scripts/windows-window-pixels.py" "$1" "$x" "$y" "$2" "$3"
}
shot() {  # shot NAME: a screenshot as $window_work/NAME.ppm, the pointer out of the way
  xdotool mousemove 0 0
  sleep 1  # the pixel inspector's tip goes once the pointer has left the picture
  screenshot "$window_work/$1.ppm"
}
# type_port TEXT: the port chooser's field emptied, TEXT typed into it.
type_port() {
  local line x y w h
  line=$(control_line "$main_title" 1004)
  read -r _ _ _ _ _ x y w h _ <<<"$line"
  xdotool mousemove "$((x + 12))" "$((y + h / 2))" click 1
  sleep 1
  xdotool key End shift+Home BackSpace
  xdotool type "$1"
}

# The first window: the default target, a capture, Save As, the About box.
window_first() {
  serve window-vga || return 0
  "$linux_capture" --port "$pty" --output "$window_work/vga.bmp" >"$logs/window-vga-linux.log" 2>&1 || true
  convert "$window_work/vga.bmp" -depth 8 "$window_work/vga.ppm" 2>>"$logs/window-steps.log" || true
  start_window "$logs/window.log"
  if ! wait_until 60 window_up "$main_title"; then
    check FAIL "window: tavrin.exe shows a window titled $main_title (see $logs/window.log)"
    end_window 5 || true
    unserve
    return 0
  fi
  check PASS "window: tavrin.exe shows a window titled $main_title"
  probe controls "$main_title" >"$logs/window-controls.txt"

  # Get VGA Screen before a port is open: the message box, nothing sent.
  click "$main_title" 1000
  if wait_until 30 box_says "You must select and open com port first."; then
    check PASS "window: Get VGA Screen before a port is open says \"You must select and open com port first.\""
  else
    check FAIL "window: no message box \"You must select and open com port first.\" ($(window_titles | tr '\n' ';'))"
  fi
  click "$box_title" 1
  wait_until 30 window_gone "$box_title" || true

  # A port that cannot be opened: the status line's text, and beside the
  # picture the text with its reason, shown rather than hidden in a tip.
  type_port COM7
  click "$main_title" 1003
  if wait_until 30 status_is "Error Creating Com Port Interface." &&
    wait_until 10 label_starts 1016 "Error Creating Com Port Interface."; then
    check PASS "window: a port that cannot be opened says so, and why beside the picture"
  else
    check FAIL "window: a failed open: status \"$(control_text "$main_title" 1002)\", beside the picture \"$(control_text "$main_title" 1016)\""
  fi

  # COM9 typed into the port chooser, then opened.
  type_port COM9
  if wait_until 10 text_is "$main_title" 1004 "$port"; then
    check PASS "window: $port typed into the port chooser"
  else
    check FAIL "window: the port chooser holds \"$(control_text "$main_title" 1004)\", not $port"
  fi
  click "$main_title" 1003
  if wait_until 30 status_is "COM Port open successful."; then
    check PASS "window: Open Com Port opens $port (\"COM Port open successful.\")"
  else
    check FAIL "window: Open Com Port: the status line says \"$(control_text "$main_title" 1002)\""
  fi

  # Get VGA Screen: the picture, pixel for pixel, and its labels.
  click "$main_title" 1000
  if wait_until 60 status_is "Screen capture complete."; then
    shot vga-window
    convert "$window_work/vga-window.ppm" "$logs/window.png"
    if verdict=$(picture_matches "$window_work/vga-window.ppm" "$window_work/vga.ppm" 1); then
      check PASS "window: Get VGA Screen shows the target's 640 x 480 screen pixel for pixel"
    else
      check FAIL "window: the picture differs from the Linux command's capture: $verdict (see $logs/window.png)"
    fi
    size=$(control_text "$main_title" 1014)
    zoom=$(control_text "$main_title" 1015)
    if [ "$size" = "640 x 480" ] && [ "$zoom" = "Zoom 100%" ]; then
      check PASS "window: the picture's size and zoom are shown (\"$size\", \"$zoom\")"
    else
      check FAIL "window: the picture's labels say \"$size\" and \"$zoom\""
    fi
    # The port indicator shows the check mark (bitmap 132).
    convert "$repo/res/images/port-open.png" -depth 8 "$window_work/port-open.ppm"
    read -r _ _ _ _ _ ix iy _ <<<"$(control_line "$main_title" 1007)"
    if verdict=$(python3 "$repo/scripts/windows-window-pixels.py" "$window_work/vga-window.ppm" "$ix" "$iy" \
      "$window_work/port-open.ppm" 1); then
      check PASS "window: the port indicator shows the check mark while the port is open"
    else
      check FAIL "window: the port indicator: $verdict"
    fi
  else
    check FAIL "window: Get VGA Screen: the status line says \"$(control_text "$main_title" 1002)\""
  fi

  # Save Screen, through the Save As dialog, to a PNG.
  saved=$window_work/saved.png
  click "$main_title" 1006
  if wait_until 30 window_up "Save As"; then
    sleep 1
    xdotool type "$(winpath "$saved")"
    xdotool key Return
    if wait_until 30 box_says "Save to file complete."; then
      click "$box_title" 1
      wait_until 30 window_gone "$box_title" || true
      st=0
      "$linux_capture" --port "$pty" --expect "$saved" --output "$window_work/saved-linux.png" \
        >"$logs/window-saved-linux.log" 2>&1 || st=$?
      if [ "$st" = 0 ]; then
        check PASS "window: Save Screen writes a PNG with the target's pixels (\"Save to file complete.\")"
      else
        check FAIL "window: the saved PNG differs from the target's screen (status $st; see $logs/window-saved-linux.log)"
      fi
    else
      check FAIL "window: Save As did not end in \"Save to file complete.\" ($(window_titles | tr '\n' ';'))"
    fi
  else
    check FAIL "window: Save Screen opened no Save As dialog ($(window_titles | tr '\n' ';'))"
  fi

  # The About box from the system menu: Alt+Space, then its item, the
  # menu's last (Up from the top goes round to it; Wine adds an "About
  # Wine" of its own higher up, with the same letter).
  xdotool mousemove 0 0
  xdotool key alt+space
  if wait_until 15 menu_up; then
    xdotool key Up Return
  fi
  if wait_until 30 window_up "About Tavrin"; then
    texts=$(probe controls "About Tavrin" | sed -n 's/^control [^|]*|//p' | tr '\n' ';')
    owner=$(window_field "About Tavrin" 4)
    main=$(window_field "$main_title" 1)
    main_enabled=$(window_field "$main_title" 3)
    if [[ "$texts" == *"Tavrin, Version 1.0;"* ]] && [ "$owner" = "$main" ] && [ "$main_enabled" = 0 ]; then
      check PASS "window: the system menu's \"About Tavrin...\" opens the About box, modal, owned by the window"
    else
      check FAIL "window: the About box (texts: $texts; owner $owner, window $main, enabled $main_enabled)"
    fi
    read -r ax ay aw ah <<<"$(window_rect "About Tavrin")"
    read -r mx my mw mh <<<"$(window_rect "$main_title")"
    dx=$(((${ax:-0} + ${aw:-0} / 2) - (${mx:-0} + ${mw:-0} / 2)))
    dy=$(((${ay:-0} + ${ah:-0} / 2) - (${my:-0} + ${mh:-0} / 2)))
    if [ -n "$ax" ] && [ -n "$mx" ] && [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ]; then
      check PASS "window: the About box comes up in the middle of the window"
    else
      check FAIL "window: the About box is $dx, $dy pixels off the window's middle"
    fi
    shot about
    convert "$window_work/about.ppm" "$logs/about.png"
    click "About Tavrin" 1
    wait_until 30 window_gone "About Tavrin" || check FAIL "window: OK did not end the About box"
  else
    check FAIL "window: no About box from the system menu ($(window_titles | tr '\n' ';'))"
  fi

  # Ctrl+S: saved at once under a new name in the folder saved to last,
  # which the status line names.
  xdotool key ctrl+s
  if wait_until 30 label_starts 1002 "Screen saved to "; then
    shown=$(control_text "$main_title" 1002)
    quick=$(printf '%s' "${shown#Screen saved to Z:}" | tr '\\' /)
    st=0
    "$linux_capture" --port "$pty" --expect "$quick" --output "$window_work/quick-linux.png" \
      >"$logs/window-quick-linux.log" 2>&1 || st=$?
    if [ "$st" = 0 ] && [ "$(dirname "$quick")" = "$window_work" ]; then
      check PASS "window: Ctrl+S saves the picture at once in the folder saved to last (\"$shown\")"
    else
      check FAIL "window: Ctrl+S: \"$shown\" (compared: $st; see $logs/window-quick-linux.log)"
    fi
  else
    check FAIL "window: Ctrl+S: the status line says \"$(control_text "$main_title" 1002)\""
  fi
  # Ctrl+C: the picture on the clipboard, as a device-independent bitmap.
  xdotool key ctrl+c
  if wait_until 30 status_is "Screen copied to the clipboard." &&
    probe clipboard "$(winpath "$window_work/clipboard.bmp")" >"$logs/window-clipboard.txt" &&
    convert "$window_work/clipboard.bmp" -depth 8 "$window_work/clipboard.ppm" 2>>"$logs/window-steps.log" &&
    verdict=$(python3 "$repo/scripts/windows-window-pixels.py" "$window_work/clipboard.ppm" 0 0 "$window_work/vga.ppm" 1); then
    check PASS "window: Ctrl+C puts the picture on the clipboard, pixel for pixel ($(cat "$logs/window-clipboard.txt"))"
  else
    check FAIL "window: Ctrl+C: \"$(control_text "$main_title" 1002)\"; the clipboard: $(cat "$logs/window-clipboard.txt" 2>/dev/null) ${verdict:-}"
  fi

  # The zoom: Ctrl+- halves the picture, Ctrl+0 fits it again.
  xdotool key ctrl+minus
  if wait_until 20 text_is "$main_title" 1015 "Zoom 50%" && [ "$(control_field "$main_title" 1001 8)" = 320 ]; then
    xdotool key ctrl+0
    if wait_until 20 text_is "$main_title" 1015 "Zoom 100%" && [ "$(control_field "$main_title" 1001 8)" = 640 ]; then
      check PASS "window: Ctrl+- shows the picture at half its size, Ctrl+0 at the size that fits"
    else
      check FAIL "window: Ctrl+0: \"$(control_text "$main_title" 1015)\", the picture $(control_field "$main_title" 1001 8) wide"
    fi
  else
    check FAIL "window: Ctrl+-: \"$(control_text "$main_title" 1015)\", the picture $(control_field "$main_title" 1001 8) wide"
  fi

  click "$main_title" 1005
  if wait_until 30 status_is "Serial Port Closed."; then
    check PASS "window: Close Com Port closes the port (\"Serial Port Closed.\")"
  else
    check FAIL "window: Close Com Port: the status line says \"$(control_text "$main_title" 1002)\""
  fi
  click "$main_title" 1
  if end_window 60 && [ "$window_status" = 0 ]; then
    check PASS "window: Quit ends the program (exit status 0)"
  else
    check FAIL "window: Quit: the program's exit status is $window_status"
  fi
  unserve
}

# Live view, the keys during a capture, and Quit during one: a target of
# its own, the port given on the command line.
window_live() {
  serve window-live || return 0
  line_before=$(stty -F "$pty" -g 2>&1)
  start_window "$logs/window-live.log" "$port"
  if ! wait_until 60 window_up "$main_title"; then
    check FAIL "window (live): no window (see $logs/window-live.log)"
    end_window 5 || true
    unserve
    return 0
  fi
  if text_is "$main_title" 1004 "$port"; then
    check PASS "window: the port named on the command line is preselected"
  else
    check FAIL "window: the command line's $port is not preselected (\"$(control_text "$main_title" 1004)\")"
  fi
  # The line's settings (stty, as Linux sees the pseudo-terminal) while the
  # window has the port open, and as it leaves them when it closes it.
  # Wine cannot give a pseudo-terminal back all it had before (its echo
  # and line editing are nothing a serial port's state holds); the rate
  # and the rest go back.
  click "$main_title" 1003
  wait_until 30 status_is "COM Port open successful." || true
  line_open=$(stty -F "$pty" -g 2>&1)
  click "$main_title" 1005
  wait_until 30 status_is "Serial Port Closed." || true
  line_closed=$(stty -F "$pty" -g 2>&1)
  click "$main_title" 1003
  wait_until 30 status_is "COM Port open successful." || true

  # Live: checked while it runs, Stop enabled, Get VGA Screen greyed, the
  # frame rate shown from the second frame and changing with each after.
  click "$main_title" 1009
  if wait_until 30 label_ends 1011 " frames/s"; then
    rate=$(control_text "$main_title" 1011)
    states="$(control_field "$main_title" 1009 5)$(control_field "$main_title" 1010 3)$(control_field "$main_title" 1000 3)"
    if wait_until 30 label_changed 1011 "$rate" && [ "$states" = 110 ]; then
      check PASS "window: Live captures frame after frame (\"$rate\", then \"$(control_text "$main_title" 1011)\"), Stop enabled, Get VGA Screen greyed"
    else
      check FAIL "window: Live (Live checked, Stop, Get VGA Screen enabled: $states; frame rate \"$rate\" did not change)"
    fi
  else
    check FAIL "window: Live shows no frame rate (status \"$(control_text "$main_title" 1002)\")"
  fi
  # Enter during the capture: nothing ends (the focus is on Live, where
  # Enter falls to Quit, the default button).
  xdotool key Return
  sleep 2
  if window_up "$main_title" && field_is "$main_title" 1009 5 1; then
    check PASS "window: Enter during live view does not end the program"
  else
    check FAIL "window: Enter during live view ended it ($(window_titles | tr '\n' ';'))"
  fi
  click "$main_title" 1010
  if wait_until 30 field_is "$main_title" 1010 3 0 && field_is "$main_title" 1009 5 0 &&
    field_is "$main_title" 1000 3 1; then
    check PASS "window: Stop ends live view (Live unchecked, Stop greyed, Get VGA Screen enabled)"
  else
    check FAIL "window: Stop: $(control_line "$main_title" 1009); $(control_line "$main_title" 1010)"
  fi
  # Esc during live view stops it, and the window stays.
  click "$main_title" 1009
  wait_until 30 field_is "$main_title" 1010 3 1 || true
  xdotool key Escape
  if wait_until 30 field_is "$main_title" 1010 3 0 && window_up "$main_title"; then
    check PASS "window: Esc during live view stops it, and the window stays"
  else
    check FAIL "window: Esc during live view ($(window_titles | tr '\n' ';'))"
  fi
  # Quit during live view: the capture stops, the port goes back with the
  # line settings it had before the window opened it (its rate: what Close
  # Com Port leaves), and the program ends.
  # (A window that ended before this was never quit: it fails.)
  if ! window_up "$main_title"; then
    check FAIL "window: Quit during live view: the window had ended before ($(window_titles | tr '\n' ';'))"
    end_window 5 || true
    unserve
    return 0
  fi
  click "$main_title" 1009
  wait_until 30 field_is "$main_title" 1010 3 1 || true
  click "$main_title" 1
  if end_window 60 && [ "$window_status" = 0 ]; then
    after=$(stty -F "$pty" -g 2>&1)
    holders=$(port_holders "$pty")
    echo "port settings: before $line_before, open $line_open, closed $line_closed, after Quit $after" >>"$logs/window-steps.log"
    if [ "$after" = "$line_closed" ] && [ "$line_closed" != "$line_open" ] && [ -z "$holders" ]; then
      check PASS "window: Quit during live view ends the program (status 0) and gives the port back with its settings, as Close Com Port does"
    else
      check FAIL "window: after Quit during live view the port is held by ${holders:-nobody}; its settings \"$after\", after Close Com Port \"$line_closed\", open \"$line_open\""
    fi
  else
    check FAIL "window: Quit during live view: the program's exit status is $window_status"
  fi
  unserve
}

# frames_recorded: the frames the recording's label (1018) counts, as the
# probe shows it ("Recording:\n12 frames\n0:01"); nothing for another text.
frames_recorded() {
  control_text "$main_title" 1018 | sed -n -E 's/^Record(ing|ed):\\n([0-9]+) frames?\\n[0-9]+:[0-9][0-9]$/\2/p'
}
recorded_at_least() {  # recorded_at_least N: the label counts N frames or more, recording
  local n
  n=$(frames_recorded)
  label_starts 1018 "Recording:" && [ -n "$n" ] && [ "$n" -ge "$1" ]
}

# Record: a file asked for, live view started, the frames counted on the
# label; Stop ends both, and the file, read by ffprobe here on Linux, holds
# the frames the label counted.
window_record() {
  serve window-record || return 0
  start_window "$logs/window-record.log" "$port"
  if ! wait_until 60 window_up "$main_title"; then
    check FAIL "window (record): no window (see $logs/window-record.log)"
    end_window 5 || true
    unserve
    return 0
  fi
  click "$main_title" 1003
  wait_until 30 status_is "COM Port open successful." || true
  local clip=$window_work/record.mkv
  rm -f "$clip"
  click "$main_title" 1017
  if ! wait_until 30 window_up "Record Live View"; then
    check FAIL "window: Record opened no Save As dialog titled \"Record Live View\" ($(window_titles | tr '\n' ';'))"
    click "$main_title" 1
    end_window 60 || true
    unserve
    return 0
  fi
  sleep 1
  xdotool type "$(winpath "$clip")"
  xdotool key Return
  if wait_until 60 recorded_at_least 3; then
    shot record-window
    convert "$window_work/record-window.ppm" "$logs/window-record.png"
    states="$(control_text "$main_title" 1017)|$(control_field "$main_title" 1009 5)$(control_field "$main_title" 1010 3)"
    if [ "$states" = "Stop Recording|11" ]; then
      check PASS "window: Record asks for a file, starts live view and counts the frames (\"$(control_text "$main_title" 1018)\")"
    else
      check FAIL "window: while it records, Record, Live checked and Stop enabled read \"$states\""
    fi
  else
    check FAIL "window: Record: the label says \"$(control_text "$main_title" 1018)\", the status line \"$(control_text "$main_title" 1002)\""
  fi
  click "$main_title" 1010
  if wait_until 60 label_starts 1018 "Recorded:" && wait_until 30 text_is "$main_title" 1017 "Record" &&
    wait_until 30 field_is "$main_title" 1010 3 0; then
    frames=$(frames_recorded)
    saved=$(control_text "$main_title" 1002)
    probed=$(ffprobe -v error -count_frames -select_streams v:0 \
      -show_entries stream=nb_read_frames,width,height -of csv=p=0 "$clip" 2>"$logs/window-record-ffprobe.log")
    echo "record: label $frames frames, status \"$saved\", ffprobe \"$probed\"" >>"$logs/window-steps.log"
    if [ -n "$frames" ] && [ "$probed" = "640,480,$frames" ] && [[ "$saved" == "Recording saved to "*": $frames frame"* ]]; then
      check PASS "window: Stop ends the recording; ffprobe reads the $frames frames of 640 x 480 the label counted (\"$saved\")"
    else
      check FAIL "window: after Stop the label counts \"$frames\", ffprobe reads \"$probed\" (see $logs/window-record-ffprobe.log), the status line \"$saved\""
    fi
  else
    check FAIL "window: Stop during a recording: \"$(control_text "$main_title" 1018)\", Record reads \"$(control_text "$main_title" 1017)\""
  fi
  click "$main_title" 1
  if ! end_window 60 || [ "$window_status" != 0 ]; then
    check FAIL "window (record): Quit: the program's exit status is $window_status"
  fi
  unserve
}

# A target of another size, chosen on the command line: its frame at its zoom.
window_profile() {
  local profile=$repo/dist/profiles/lcd-320x240-rgb565.ini
  serve window-lcd --profile "$profile" || return 0
  "$linux_capture" --profile "$profile" --port "$pty" --output "$window_work/lcd.bmp" \
    >"$logs/window-lcd-linux.log" 2>&1 || true
  convert "$window_work/lcd.bmp" -depth 8 "$window_work/lcd.ppm" 2>>"$logs/window-steps.log" || true
  start_window "$logs/window-lcd.log" --profile "$(winpath "$profile")" "$port"
  if ! wait_until 60 window_up "$main_title"; then
    check FAIL "window (profile): no window (see $logs/window-lcd.log)"
    end_window 5 || true
    unserve
    return 0
  fi
  click "$main_title" 1003
  wait_until 30 status_is "COM Port open successful." || true
  click "$main_title" 1000
  if wait_until 60 status_is "Screen capture complete."; then
    shot lcd-window
    convert "$window_work/lcd-window.ppm" "$logs/window-lcd.png"
    size=$(control_text "$main_title" 1014)
    zoom=$(control_text "$main_title" 1015)
    target=$(control_text "$main_title" 1013)
    if verdict=$(picture_matches "$window_work/lcd-window.ppm" "$window_work/lcd.ppm" 2) &&
      [ "$size" = "320 x 240" ] && [ "$zoom" = "Zoom 200%" ]; then
      check PASS "window: --profile lcd-320x240-rgb565 shows its 320 x 240 frame at zoom 2, pixel for pixel (target \"$target\")"
    else
      check FAIL "window: the profile's picture: ${verdict:-same}; labels \"$size\", \"$zoom\" (see $logs/window-lcd.png)"
    fi
  else
    check FAIL "window: a capture with the profile: the status line says \"$(control_text "$main_title" 1002)\""
  fi
  click "$main_title" 1
  end_window 60 || true
  unserve
}

# Bad usage: a message box, then exit status 2, and no window.
window_usage() {
  start_window "$logs/window-usage.log" --no-such-option
  if wait_until 60 box_says "Unknown option 'no-such-option'." || wait_until 5 window_up "$box_title"; then
    texts=$(probe controls "$box_title" | sed -n 's/^control [^|]*|//p' | head -3 | tr '\n' ';')
    click "$box_title" 1
    if end_window 60 && [ "$window_status" = 2 ] && [[ "$texts" == *"no-such-option"* ]]; then
      check PASS "window: an unknown option is refused in a message box, exit status 2"
    else
      check FAIL "window: an unknown option: exit status $window_status, the box said: $texts"
    fi
  else
    check FAIL "window: an unknown option shows no message box ($(window_titles | tr '\n' ';'))"
    end_window 5 || true
  fi
}

# The window from the unpacked download, in the fresh Wine prefix FRESH
# (COM9 leading to the target in $pty): it comes up, and Quit ends it.
window_download() {
  local fresh=$1 program=$2 saved_prefix=$WINEPREFIX saved_exe=$window_exe
  export WINEPREFIX=$fresh
  window_exe=$program
  timeout 180 wine cmd /c exit >>"$logs/window-download-prefix.log" 2>&1 || true
  find "$fresh/dosdevices" -maxdepth 1 \( -iname 'com*' -o -iname 'lpt*' \) -delete
  ln -s "$pty" "$fresh/dosdevices/${port,,}"
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$logs/window-steps.log" 2>&1 || true
  start_window "$logs/window-download.log" "$port"
  if wait_until 60 window_up "$main_title"; then
    click "$main_title" 1
    if end_window 60 && [ "$window_status" = 0 ]; then
      check PASS "download: the window tavrin.exe, unpacked into a fresh Wine prefix, comes up and Quit ends it"
    else
      check FAIL "download: the unpacked window's exit status is $window_status (see $logs/window-download.log)"
    fi
  else
    check FAIL "download: the unpacked tavrin.exe shows no window (see $logs/window-download.log)"
    end_window 5 || true
  fi
  timeout 20 wineserver -k >/dev/null 2>&1 || true
  export WINEPREFIX=$saved_prefix
  window_exe=$saved_exe
}

# The window thread's handling of what other threads queue for it
# (win32/posted_calls.h), by its own test program: its windows need this X
# server to be painted.
window_calls() {
  local program=$cross_build/tests/windows/tavrin_window_windows_tests.exe
  local log=$logs/window-calls.log
  local status=0
  timeout -k 10 300 wine "$program" >"$log" 2>&1 || status=$?
  gtest_checks "$log" "$status" "window: the calls' test program"
}

window_checks() {
  rm -rf "$window_work"
  mkdir -p "$window_work"
  : >"$logs/window-steps.log"
  # Wine draws the windows' frames itself: there is no window manager.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$logs/window-steps.log" 2>&1 || true
  # Nothing remembered from an earlier run.
  rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/tavrin
  window_calls
  window_first
  window_live
  window_record
  window_profile
  window_usage
}
