#!/usr/bin/env bash
# A private X server with two displays side by side, for the tests of windows that span or
# choose between displays; started and stopped by ctest's fixture (tests/platform/CMakeLists.txt).
#   two-display-x-server.sh start <folder>   starts it and returns once it answers
#   two-display-x-server.sh stop <folder>    stops the servers started there, by their pids
# Xephyr draws its two screens into windows of a virtual Xvfb server of its own, so the fixture
# needs no display around it. With +xinerama the two screens are one root window whose
# Xinerama heads are 1600 x 1200 at (0, 0) and 1280 x 1024 at (1600, 0); the framework lists
# them as two displays. Neither server runs a window manager or a compositor. The display's
# name (":N", a free number from 400 on) is written to <folder>/display.
set -euo pipefail

action=${1:?start or stop}
folder=${2:?folder}

# Asks both servers to stop at once (each takes a moment), waits, and kills what is left.
stop_all() {
  local pids=()
  for pid_file in "$folder/xephyr.pid" "$folder/host.pid"; do
    if [ -f "$pid_file" ]; then
      pid=$(cat "$pid_file")
      if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        pids+=("$pid")
      fi
      rm -f "$pid_file"
    fi
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
  done
  return 0
}

# Starts an X server on the first free display number from 400 on (never a low one: a
# program without DISPLAY falls back to ":0", and tests that run without a display must find
# none there), and returns once it answers. The command gets the display as its first argument.
start_on_free_display() { # <name> <command> [arguments...]
  local name=$1
  shift
  for number in $(seq 400 499); do
    [ -e "/tmp/.X$number-lock" ] && continue
    "$1" ":$number" "${@:2}" </dev/null >"$folder/$name.log" 2>&1 &
    local pid=$!
    echo "$pid" >"$folder/$name.pid"
    for _ in $(seq 1 200); do
      kill -0 "$pid" 2>/dev/null || break # the number was taken meanwhile: try the next
      if xdpyinfo -display ":$number" >/dev/null 2>&1; then
        echo "$number" >"$folder/$name.number"
        return 0
      fi
      sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo "X server does not answer:" >&2
      cat "$folder/$name.log" >&2
      return 1
    fi
  done
  echo "no free display number for an X server" >&2
  return 1
}

case "$action" in
  start)
    stop_all   # servers left behind by an interrupted run
    rm -rf "$folder"
    mkdir -p "$folder"

    # The host: large enough for both of Xephyr's screen windows.
    start_on_free_display host Xvfb -screen 0 2900x1300x24 -nolisten tcp || { stop_all; exit 1; }
    DISPLAY=":$(cat "$folder/host.number")" \
      start_on_free_display xephyr Xephyr -screen 1600x1200 -screen 1280x1024 +xinerama -nolisten tcp -noreset \
      || { stop_all; exit 1; }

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
