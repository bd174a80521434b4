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
. "$(dirname "$0")/start-x-server.sh"

stop_all() {
  stop_server "$folder/xephyr.pid"
  stop_server "$folder/host.pid"
}

case "$action" in
  start)
    stop_all   # servers left behind by an interrupted run
    rm -rf "$folder"
    mkdir -p "$folder"

    # The host: large enough for both of Xephyr's screen windows.
    start_server "$folder/host.number" "$folder/host.pid" "$folder/host.log" \
      Xvfb -screen 0 2900x1300x24 -nolisten tcp -noreset || { stop_all; exit 1; }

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
