#!/usr/bin/env bash
# A private X server with two displays side by side, for the tests of windows that span or
# choose between displays; started and stopped by ctest's fixture (tests/platform/CMakeLists.txt).
#   two-display-x-server.sh start <folder>   starts it and returns once it answers
#   two-display-x-server.sh stop <folder>    stops the servers started there, by their pids
# Xephyr draws its two screens into windows of a virtual Xvfb server of its own, so the fixture
# needs no display around it. With +xinerama the two screens are one root window whose
# Xinerama heads are 1600 x 1200 at (0, 0) and 1280 x 1024 at (1600, 0); the framework lists
# them as two displays. Neither server runs a window manager or a compositor. The display's
# name (":N", a free number from 40 on) is written to <folder>/display.
set -euo pipefail

action=${1:?start or stop}
folder=${2:?folder}

. "$(dirname "$0")/stop-server.sh"

stop_all() {
  stop_server "$folder/xephyr.pid"
  stop_server "$folder/host.pid"
}

# Starts an X server on the first free display number from 40 on and writes that number into
# <file>. Display :0 is never taken: the framework opens :0 when DISPLAY is unset, so a server
# there would give the tests that run without a display one. Numbers from 99 on are
# xvfb-run's. A number another server takes first makes this one exit: then the next is tried.
start_server() { # <file> <pid file> <log> <command...>
  local file=$1 pid_file=$2 log=$3
  shift 3
  local n
  for n in $(seq 40 89); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    "$@" ":$n" </dev/null >"$log" 2>&1 &
    echo $! >"$pid_file"
    for _ in $(seq 1 200); do
      if ! kill -0 "$(cat "$pid_file")" 2>/dev/null; then break; fi
      if [ -e "/tmp/.X11-unix/X$n" ] && xdpyinfo -display ":$n" >/dev/null 2>&1; then
        echo "$n" >"$file"
        return 0
      fi
      sleep 0.05
    done
    if kill -0 "$(cat "$pid_file")" 2>/dev/null; then break; fi  # running, but never answered
  done
  echo "X server did not start:" >&2
  cat "$log" >&2
  return 1
}

case "$action" in
  start)
    stop_all   # servers left behind by an interrupted run
    rm -rf "$folder"
    mkdir -p "$folder"

    # The host: large enough for both of Xephyr's screen windows.
    start_server "$folder/host.number" "$folder/host.pid" "$folder/host.log" \
      Xvfb -screen 0 2900x1300x24 -nolisten tcp || { stop_all; exit 1; }

    DISPLAY=":$(cat "$folder/host.number")" \
      start_server "$folder/xephyr.number" "$folder/xephyr.pid" "$folder/xephyr.log" \
      Xephyr -screen 1600x1200 -screen 1280x1024 +xinerama -nolisten tcp -noreset || { stop_all; exit 1; }

    display=":$(cat "$folder/xephyr.number")"
    echo "$display" >"$folder/display"
    echo "Two-display X server running on $display, pids $(cat "$folder/xephyr.pid") and $(cat "$folder/host.pid")"
    ;;
  stop)
    stop_all
    echo "Two-display X server stopped"
    ;;
  *)
    echo "usage: $0 start|stop <folder>" >&2
    exit 2
    ;;
esac
