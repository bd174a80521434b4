#!/usr/bin/env bash
# A private PulseAudio server for the system-audio tests, started and stopped by ctest's
# fixture (tests/platform/CMakeLists.txt).
#   pulse-test-server.sh start <folder>   starts it and returns once it answers
#   pulse-test-server.sh stop <folder>    stops the server started there, by its pid
# The server has one float32 48 kHz null sink as its default sink and an anonymous socket
# at <folder>/native. Clients reach it with PULSE_CLIENTCONFIG=<folder>/client.conf, which
# also keeps their cookie in the folder (nothing is written into the user's home) and never
# spawns a server of their own.
# With ORBANTIS_PULSE_SUSPEND_AFTER_SECONDS=<seconds> the server also suspends a sink that has
# been idle that long (module-suspend-on-idle, as desktops load it); without it, never.
# With ORBANTIS_PULSE_LOG_LEVEL=<level> (info, debug) the server logs at that level into
# <folder>/server.log.
# With ORBANTIS_PULSE_FLAT_VOLUMES=yes the server runs with flat volumes (the volumes of a sink's
# streams absolute, the sink's own the largest of them), from a daemon.conf of its own.
set -euo pipefail

action=${1:?start or stop}
folder=${2:?folder}
pid_file="$folder/server.pid"

. "$(dirname "$0")/stop-server.sh"

case "$action" in
  start)
    stop_server "$pid_file"   # one left behind by an interrupted run
    rm -rf "$folder"
    mkdir -p "$folder/runtime" "$folder/home"
    chmod 700 "$folder/runtime"
    modules=()
    if [ -n "${ORBANTIS_PULSE_LOG_LEVEL:-}" ]; then
      modules+=(--log-level="$ORBANTIS_PULSE_LOG_LEVEL")
    fi
    if [ -n "${ORBANTIS_PULSE_SUSPEND_AFTER_SECONDS:-}" ]; then
      modules+=(--load="module-suspend-on-idle timeout=$ORBANTIS_PULSE_SUSPEND_AFTER_SECONDS")
    fi
    config=()
    if [ "${ORBANTIS_PULSE_FLAT_VOLUMES:-}" = yes ]; then
      echo "flat-volumes = yes" >"$folder/daemon.conf"
      config=(PULSE_CONFIG="$folder/daemon.conf")
    fi
    env ${config[@]+"${config[@]}"} XDG_RUNTIME_DIR="$folder/runtime" HOME="$folder/home" \
      setsid pulseaudio --daemonize=no -n --exit-idle-time=-1 --log-target=stderr \
        --load="module-null-sink sink_name=orbantis_test_sink format=float32le rate=48000 channels=2" \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$folder/native" \
        ${modules[@]+"${modules[@]}"} \
        </dev/null >"$folder/server.log" 2>&1 &
    echo $! >"$pid_file"

    cat >"$folder/client.conf" <<CONF
default-server = unix:$folder/native
cookie-file = $folder/client-cookie
autospawn = no
CONF
    export PULSE_CLIENTCONFIG="$folder/client.conf"
    unset PULSE_SERVER
    # 30 s at most: a loaded machine starts a server slowly.
    for _ in $(seq 1 600); do
      if pactl info >/dev/null 2>&1; then
        pactl set-default-sink orbantis_test_sink
        echo "PulseAudio test server running, pid $(cat "$pid_file")"
        exit 0
      fi
      if ! kill -0 "$(cat "$pid_file")" 2>/dev/null; then break; fi
      sleep 0.05
    done
    echo "PulseAudio test server did not start:" >&2
    cat "$folder/server.log" >&2
    stop_server "$pid_file"
    exit 1
    ;;
  stop)
    stop_server "$pid_file"
    echo "PulseAudio test server stopped"
    ;;
  *)
    echo "usage: $0 start|stop <folder>" >&2
    exit 2
    ;;
esac
