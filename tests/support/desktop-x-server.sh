#!/usr/bin/env bash
# A private desktop for the tests of windows, tray icon and file choosers: an X server
# (1920 x 1080) with the openbox window manager and a tint2 panel at its bottom holding a
# system tray, both in their Debian default configuration; started and stopped by ctest's
# fixture (tests/platform/CMakeLists.txt).
#   desktop-x-server.sh start <folder>   starts them and returns once the tray is up
#   desktop-x-server.sh stop <folder>    stops what was started there, by pids
# No compositor runs; a test starts one when it needs it (tests/support/DesktopXServer.h).
# The display's name (":N", a free number from 40 on) is written to <folder>/display; openbox
# and tint2 keep their settings under <folder>/home.
set -euo pipefail

action=${1:?start or stop}
folder=${2:?folder}

. "$(dirname "$0")/stop-server.sh"
. "$(dirname "$0")/start-x-server.sh"

stop_all() {
  stop_server "$folder/tint2.pid"
  stop_server "$folder/openbox.pid"
  stop_server "$folder/xvfb.pid"
}

# Waits until <command...> succeeds (30 s at most: tint2 builds its icon cache first, which
# takes seconds on a loaded machine).
wait_for() {
  for _ in $(seq 1 600); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}

wm_is_up() {
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"
}

# Like wait_for, but gives up as soon as the process <pid> has ended.
wait_while_running() { # <pid> <command...>
  local pid=$1
  shift
  for _ in $(seq 1 600); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

tray_is_up() {
  wm_is_up || return 1
  # tint2's strut shrinks the work area once the panel stands.
  local area
  area=$(xprop -root _NET_WORKAREA) || return 1
  [[ $area == *", 1080"* ]] && return 1
  xwininfo -root -tree | grep -q '"tint2"' || return 1
  grep -q "systray started" "$folder/tint2.log"
}

case "$action" in
  start)
    stop_all   # left behind by an interrupted run
    rm -rf "$folder"
    mkdir -p "$folder/home/.config"

    start_server "$folder/xvfb.number" "$folder/xvfb.pid" "$folder/xvfb.log" \
      Xvfb -screen 0 1920x1080x24 -nolisten tcp -noreset || { stop_all; exit 1; }

    export DISPLAY=":$(cat "$folder/xvfb.number")"
    export HOME="$folder/home" XDG_CONFIG_HOME="$folder/home/.config"
    # openbox gives up at once when its first connection to the server fails, which happens on
    # a machine starting many programs at the same moment: start it again while the server answers.
    for attempt in 1 2 3; do
      openbox </dev/null >"$folder/openbox.log" 2>&1 &
      echo $! >"$folder/openbox.pid"
      wait_while_running "$(cat "$folder/openbox.pid")" wm_is_up && break
      xdpyinfo >/dev/null 2>&1 && [ "$attempt" -lt 3 ] && ! kill -0 "$(cat "$folder/openbox.pid")" 2>/dev/null \
        && { echo "openbox ended at start (attempt $attempt), starting it again" >&2; sleep 1; continue; }
      echo "openbox did not start:" >&2; cat "$folder/openbox.log" >&2; cat "$folder/xvfb.log" >&2; stop_all; exit 1
    done

    tint2 </dev/null >"$folder/tint2.log" 2>&1 &
    echo $! >"$folder/tint2.pid"
    wait_for tray_is_up || { echo "tint2 did not start:" >&2; cat "$folder/tint2.log" >&2; stop_all; exit 1; }

    echo "$DISPLAY" >"$folder/display"
    echo "Desktop X server running on $DISPLAY, pids $(cat "$folder/xvfb.pid") $(cat "$folder/openbox.pid") $(cat "$folder/tint2.pid")"
    ;;
  stop)
    stop_all
    echo "Desktop X server stopped"
    ;;
  *)
    echo "usage: $0 start|stop <folder>" >&2
    exit 2
    ;;
esac
