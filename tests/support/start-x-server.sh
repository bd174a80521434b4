# Sourced by the X test servers' scripts (the logs and pid files stay with the caller).
# Starts an X server on the first free display number from 40 on and writes that number into
# <file>. Display :0 is never taken: the framework opens :0 when DISPLAY is unset, so a server
# there would give the tests that run without a display one. Numbers from 99 on are
# xvfb-run's. A number another server takes first makes this one exit: then the next is tried.
# Callers start their servers with -noreset: by default an X server resets when its last client
# leaves (here the probe below), and the reset closes every connection still being set up, such as
# the window manager's or Xephyr's starting at that moment.
start_server() { # <file> <pid file> <log> <command...>
  local file=$1 pid_file=$2 log=$3
  shift 3
  local n
  for n in $(seq 40 89); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    "$@" ":$n" </dev/null >"$log" 2>&1 &
    echo $! >"$pid_file"
    # 30 s at most: a loaded machine starts a server slowly.
    for _ in $(seq 1 600); do
      if ! kill -0 "$(cat "$pid_file")" 2>/dev/null; then break; fi
      # The lock file names the server that holds the number: another script's server that
      # started there first answers too, while this one is about to exit.
      if [ -e "/tmp/.X11-unix/X$n" ] && [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$(cat "$pid_file")" ] \
        && xdpyinfo -display ":$n" >/dev/null 2>&1; then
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
