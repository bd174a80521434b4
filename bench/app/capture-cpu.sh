#!/usr/bin/env bash
# The system-audio capture's cost beside parec's, as the sound server and the listener spend it:
# a private PulseAudio server (tests/support/pulse-test-server.sh: a float32 48 kHz null sink
# that never suspends, so that its monitor delivers silence when nothing plays) with no program,
# one and four programs playing noise (paplay in a loop, 40 ms latency, as desktop players ask),
# and in turn nothing listening, `parec --latency-msec=10` of the sink's monitor (the capture
# asks for 10 ms fragments too), the capture alone (bench/app/core's orbantis_capture_probe), the
# capture while a preview stream of its own process plays (silent, as an open preview device
# between sounds; the capture takes it out) and, where an X display is there, the application
# itself, idle (its mascot alone, system audio on, the pointer away from it; a window manager is
# started where openbox is installed). Each scene settles 3 s (the application 15 s) and
# measures CAPTURE_CPU_SECONDS (default 30): the server's and the listener's CPU time (all
# threads) as a share of one core, the capture's own thread's share (the thread named
# "SystemAudioTap"; parec's only thread), and how often a second the listener's threads and that
# thread go to sleep (and so wake). CPU time, not the wall clock: the machine may be shared.
#   bench/app/capture-cpu.sh [build folder]
#   CAPTURE_CPU_ROUNDS=3 CAPTURE_CPU_SECONDS=60 tests/support/test-display.sh bench/app/capture-cpu.sh build
# CAPTURE_CPU_ROUNDS repeats every scene (default once), CAPTURE_CPU_PROGRAMS names the numbers
# of programs playing (default "0 1 4"), CAPTURE_CPU_APP the application's binary (default the
# build's Release application, measured when $DISPLAY is set; "none" leaves it out) and
# CAPTURE_CPU_THREADS=1 also prints each of the listener's threads (threads of one name summed).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
probe="$build/bench/app/core/orbantis_capture_probe"
[ -x "$probe" ] || { echo "no probe at $probe (build orbantis_capture_probe first)" >&2; exit 2; }
seconds=${CAPTURE_CPU_SECONDS:-30}
rounds=${CAPTURE_CPU_ROUNDS:-1}
counts=${CAPTURE_CPU_PROGRAMS:-"0 1 4"}
app=${CAPTURE_CPU_APP:-"$build/ORBANTIS_artefacts/Release/Standalone/ORBANTIS"}
if [ "$app" = none ] || [ -z "${DISPLAY:-}" ]; then
  app=""
elif [ ! -x "$app" ]; then
  echo "no application at $app (build it, or CAPTURE_CPU_APP=none)" >&2
  exit 2
fi
capture_thread=SystemAudioTap
work=$(mktemp -d /tmp/orbantis-capture-cpu.XXXXXX)
. tests/support/stop-server.sh

players=()
cleanup() {
  for pid in ${players[@]+"${players[@]}"}; do kill -- "-$pid" 2>/dev/null || true; done
  stop_server "$work/listener.pid"
  stop_server "$work/wm.pid"
  tests/support/pulse-test-server.sh stop "$work/pulse" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

tests/support/pulse-test-server.sh start "$work/pulse" >/dev/null
export PULSE_CLIENTCONFIG="$work/pulse/client.conf"
unset PULSE_SERVER
server=$(cat "$work/pulse/server.pid")
ffmpeg -loglevel error -f lavfi -i "anoisesrc=a=0.2:d=10:r=48000,aformat=channel_layouts=stereo" -c:a pcm_f32le "$work/noise.wav"

if [ -n "$app" ] && command -v openbox >/dev/null; then
  openbox --sm-disable </dev/null >"$work/wm.log" 2>&1 &
  echo $! >"$work/wm.pid"
  sleep 1
fi

# <pid>: one line per thread, "<nanoseconds on a CPU> <times it went to sleep> <name>" (the
# scheduler's own count, finer than the clock ticks of /proc/<pid>/stat; a thread that ends
# meanwhile takes its share with it, which none of the threads measured here does).
threads() {
  local task
  for task in /proc/"$1"/task/*; do
    awk -v name="$(cat "$task/comm" 2>/dev/null)" \
      'FILENAME ~ /schedstat$/ { t = $1; next } /^voluntary_ctxt_switches/ { n = $2 } END { print t, n, name }' \
      "$task/schedstat" "$task/status" 2>/dev/null || true
  done
}

# <pid>: nanoseconds on a CPU of all its threads.
nanoseconds() { threads "$1" | awk '{ t += $1 } END { printf "%.0f\n", t }'; }

percent() { awk -v t="$1" -v s="$seconds" 'BEGIN { printf "%.2f %%", 100 * t / 1e9 / s }'; }

# Starts the application on the display with private settings and waits for its window.
start_app() {
  local home="$work/home"
  rm -rf "$home"
  mkdir -p "$home/config" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
    setsid "$app" </dev/null >"$work/app.log" 2>&1 &
  echo $! >"$work/listener.pid"
  for _ in $(seq 1 300); do
    xdotool search --pid "$!" --onlyvisible --name . >/dev/null 2>&1 && break
    sleep 0.1
  done
  xdotool mousemove 0 0
}

# scene <name> <settle seconds> [listener command...]: the server's share, and the listener's
# share and wake-ups with those of the capture's own thread ("app": the application).
scene() {
  local name=$1 settle=$2
  shift 2
  local listener="" s0 s1
  if [ "${1:-}" = app ]; then
    start_app
    listener=$(cat "$work/listener.pid")
  elif [ $# -gt 0 ]; then
    "$@" >/dev/null 2>&1 &
    listener=$!
    echo "$listener" >"$work/listener.pid"
  fi
  sleep "$settle"
  s0=$(nanoseconds "$server")
  [ -z "$listener" ] || threads "$listener" >"$work/threads-before"
  sleep "$seconds"
  s1=$(nanoseconds "$server")
  [ -z "$listener" ] || threads "$listener" >"$work/threads-after"
  stop_server "$work/listener.pid"
  printf '%-30s server %s' "$name" "$(percent $((s1 - s0)))"
  if [ -n "$listener" ]; then
    # parec has one thread; the others name the capture's.
    awk -v s="$seconds" -v own="$capture_thread" -v all="${CAPTURE_CPU_THREADS:-}" '
      { t = $1; n = $2; $1 = $2 = ""; name = substr ($0, 3) }
      FNR == NR { t0[name] += t; n0[name] += n; next }
      { t1[name] += t; n1[name] += n; threads[name] += 1 }
      END {
        for (name in t1) { dt[name] = t1[name] - t0[name]; dn[name] = n1[name] - n0[name]; total += dt[name]; wakes += dn[name] }
        single = length (t1) == 1
        for (name in t1) if (name == own || single) { capture = dt[name]; captureWakes = dn[name] }
        printf ", listener %.2f %% (%d wake-ups/s), its capture thread %.2f %% (%d wake-ups/s)",
          100 * total / 1e9 / s, wakes / s, 100 * capture / 1e9 / s, captureWakes / s
        if (all != "")
          for (name in t1) if (dt[name] > 0) printf "\n      %6.2f %% %5d/s  %s", 100 * dt[name] / 1e9 / s, dn[name] / s, name
      }' "$work/threads-before" "$work/threads-after"
  fi
  printf ' (load %s)\n' "$(cut -d' ' -f1 /proc/loadavg)"
}

# Keeps count programs playing.
play() {
  while [ ${#players[@]} -gt "$1" ]; do
    kill -- "-${players[-1]}" 2>/dev/null || true
    unset 'players[-1]'
  done
  while [ ${#players[@]} -lt "$1" ]; do
    setsid bash -c "while :; do paplay --latency-msec=40 '$work/noise.wav'; done" &
    players+=($!)
  done
  sleep 2
}

for round in $(seq 1 "$rounds"); do
  [ "$rounds" = 1 ] || echo "round $round"
  for count in $counts; do
    play "$count"
    echo "$count program(s) playing:"
    scene "  nothing listening" 3
    scene "  parec" 3 parec -d @DEFAULT_MONITOR@ --latency-msec=10 --format=float32le --rate=48000 --channels=2
    scene "  the capture" 3 "$probe" $((seconds + 4))
    scene "  the capture, ours playing" 3 "$probe" $((seconds + 4)) own
    [ -z "$app" ] || scene "  the application, idle" 15 app
  done
done
