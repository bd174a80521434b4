#!/usr/bin/env bash
# The system-audio capture's cost beside parec's, as the sound server and the listener spend it:
# a private PulseAudio server (tests/support/pulse-test-server.sh: a float32 48 kHz null sink)
# with one and with four programs playing noise (paplay in a loop, 40 ms latency, as desktop
# players ask), and in turn nothing listening, `parec --latency-msec=10` of the sink's monitor
# (the capture asks for 10 ms fragments too), the capture alone (bench/app/core's
# orbantis_capture_probe) and the capture while a preview stream of its own process plays
# (silent, as an open preview device between sounds; the capture takes it out). Each scene settles 3 s and measures CAPTURE_CPU_SECONDS
# (default 30): the server's and the listener's CPU time (user + system, all threads) as a share
# of one core, and the listener's context switches a second (how often its threads wake).
#   bench/app/capture-cpu.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
probe="$build/bench/app/core/orbantis_capture_probe"
[ -x "$probe" ] || { echo "no probe at $probe (build orbantis_capture_probe first)" >&2; exit 2; }
seconds=${CAPTURE_CPU_SECONDS:-30}
work=$(mktemp -d /tmp/orbantis-capture-cpu.XXXXXX)
. tests/support/stop-server.sh

players=()
cleanup() {
  for pid in ${players[@]+"${players[@]}"}; do kill -- "-$pid" 2>/dev/null || true; done
  stop_server "$work/listener.pid"
  tests/support/pulse-test-server.sh stop "$work/pulse" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

tests/support/pulse-test-server.sh start "$work/pulse" >/dev/null
export PULSE_CLIENTCONFIG="$work/pulse/client.conf"
server=$(cat "$work/pulse/server.pid")
hz=$(getconf CLK_TCK)
ffmpeg -loglevel error -f lavfi -i "anoisesrc=a=0.2:d=10:r=48000,aformat=channel_layouts=stereo" -c:a pcm_f32le "$work/noise.wav"

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
switches() { awk '/ctxt_switches/ { n += $2 } END { print n }' /proc/"$1"/task/*/status; }
percent() { awk -v t="$1" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f %%", 100 * t / hz / s }'; }

# scene <name> <listener command...>: the server's share, and the listener's share and wake-ups.
scene() {
  local name=$1
  shift
  local listener="" s0 s1 l0=0 l1=0 w0=0 w1=0
  if [ $# -gt 0 ]; then
    "$@" >/dev/null 2>&1 &
    listener=$!
    echo "$listener" >"$work/listener.pid"
  fi
  sleep 3
  s0=$(ticks "$server")
  [ -z "$listener" ] || { l0=$(ticks "$listener"); w0=$(switches "$listener"); }
  sleep "$seconds"
  s1=$(ticks "$server")
  [ -z "$listener" ] || { l1=$(ticks "$listener"); w1=$(switches "$listener"); }
  stop_server "$work/listener.pid"
  printf '%-28s server %s' "$name" "$(percent $((s1 - s0)))"
  [ -z "$listener" ] || printf ', listener %s, %d wake-ups/s' "$(percent $((l1 - l0)))" $(((w1 - w0) / seconds))
  printf ' (load %s)\n' "$(cut -d' ' -f1 /proc/loadavg)"
}

for count in 1 4; do
  while [ ${#players[@]} -lt "$count" ]; do
    setsid bash -c "while :; do paplay --latency-msec=40 '$work/noise.wav'; done" &
    players+=($!)
  done
  sleep 2
  echo "$count program(s) playing:"
  scene "  nothing listening"
  scene "  parec" parec -d @DEFAULT_MONITOR@ --latency-msec=10 --format=float32le --rate=48000 --channels=2
  scene "  the capture" "$probe" $((seconds + 4))
  scene "  the capture, ours playing" "$probe" $((seconds + 4)) own
done
