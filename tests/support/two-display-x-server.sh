#!/usr/bin/env bash
# A private X server with two displays side by side, for the tests of windows that span or
# choose between displays; started and stopped by ctest's fixture (tests/platform/CMakeLists.txt).
#   two-display-x-server.sh start <folder>   starts it and returns once it answers
#   two-display-x-server.sh stop <folder>    stops the servers started there, by their pids
# Xephyr draws its two screens into windows of a virtual Xvfb server of its own, so the fixture
# needs no display around it. With +xinerama the two screens are one root window whose
# Xinerama heads are 1600 x 1200 at (0, 0) and 1280 x 1024 at (1600, 0); the framework lists
# them as two displays. Neither server runs a window manager or a compositor. The display's
# name (":N", a free number) is written to <folder>/display.
set -euo pipefail

action=${1:?start or stop}
folder=${2:?folder}

stop_server() { # <pid file>
  local pid_file=$1
  if [ -f "$pid_file" ]; then
    local pid
    pid=$(cat "$pid_file")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid"
      for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
      done
      kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
    fi
    rm -f "$pid_file"
  fi
}

stop_all() {
  stop_server "$folder/xephyr.pid"
  stop_server "$folder/host.pid"
}

# Waits until the server started with -displayfd has written its display number into <file>.
wait_for_number() { # <file> <pid file> <log>
  local file=$1 pid_file=$2 log=$3
  for _ in $(seq 1 200); do
    if [ -s "$file" ] && grep -q '^[0-9][0-9]*$' "$file"; then
      return 0
    fi
    if ! kill -0 "$(cat "$pid_file")" 2>/dev/null; then break; fi
    sleep 0.05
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
    Xvfb -displayfd 3 -screen 0 2900x1300x24 -nolisten tcp \
      3>"$folder/host.number" </dev/null >"$folder/host.log" 2>&1 &
    echo $! >"$folder/host.pid"
    wait_for_number "$folder/host.number" "$folder/host.pid" "$folder/host.log" || { stop_all; exit 1; }

    DISPLAY=":$(cat "$folder/host.number")" \
      Xephyr -displayfd 3 -screen 1600x1200 -screen 1280x1024 +xinerama -nolisten tcp -noreset \
      3>"$folder/xephyr.number" </dev/null >"$folder/xephyr.log" 2>&1 &
    echo $! >"$folder/xephyr.pid"
    wait_for_number "$folder/xephyr.number" "$folder/xephyr.pid" "$folder/xephyr.log" || { stop_all; exit 1; }

    display=":$(cat "$folder/xephyr.number")"
    for _ in $(seq 1 200); do
      if xdpyinfo -display "$display" >/dev/null 2>&1; then
        echo "$display" >"$folder/display"
        echo "Two-display X server running on $display, pids $(cat "$folder/xephyr.pid") and $(cat "$folder/host.pid")"
        exit 0
      fi
      sleep 0.05
    done
    echo "Two-display X server does not answer:" >&2
    cat "$folder/xephyr.log" >&2
    stop_all
    exit 1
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
