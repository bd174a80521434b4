#!/usr/bin/env bash
# The capture beside many short programs, against parec of the same sink's monitor: for each sink
# (float32 and s16 null sinks at 44.1, 48 and 96 kHz, each on a private PulseAudio server of its
# own logging at info level, tests/support/pulse-test-server.sh), bench/app/core's
# orbantis_capture_series records with the system-audio tap while its previews (noise, speech from
# espeak-ng, a sine) play through its own preview streams and short programs (paplay of 0.6 s
# files, each its own sound) start and end around the previews' starts and stops; parec (no
# device: the default source, the default sink's monitor) records at the same time. Two thirds
# of each sink's programs play on an idle machine, then the default sink is switched to a second
# sink and back while a long program plays; one third plays beside 16 busy loops.
# bench/app/capture-series.py compares each program's sound in the capture with parec's (less our
# preview where its frames landed there) and measures our preview's residue. Prints one JSON
# line a run and the server's log counts a sink.
# A second parec starts once the capture records. The server hands a monitor's frames to its
# recording streams one after another, each up to what the sink has played by the moment that
# stream is served; when a program starts, the sink renders again what it had rendered ahead, and
# a stream served later can keep a frame more of the first rendering. So where the capture
# differs from parec by exactly what the later parec has, the frame is the server's, not ours.
#   bench/app/capture-series.sh [build folder]
# CAPTURE_SERIES_PROGRAMS: programs in all (default 2000); CAPTURE_SERIES_SINKS: the sinks, as
# format:rate words (default all six); CAPTURE_SERIES_KEEP=<folder>: keeps the runs' files there.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
driver="$build/bench/app/core/orbantis_capture_series"
[ -x "$driver" ] || { echo "no driver at $driver (build orbantis_capture_series first)" >&2; exit 2; }
total=${CAPTURE_SERIES_PROGRAMS:-2000}
read -r -a sinks <<<"${CAPTURE_SERIES_SINKS:-float32le:44100 float32le:48000 float32le:96000 s16le:44100 s16le:48000 s16le:96000}"
work=$(mktemp -d /tmp/orbantis-capture-series.XXXXXX)
keep=${CAPTURE_SERIES_KEEP:-}
analyse=bench/app/capture-series.py
. tests/support/stop-server.sh

loops=()
server_folder=""
stop_loops() {
  for pid in ${loops[@]+"${loops[@]}"}; do kill "$pid" 2>/dev/null || true; done
  for pid in ${loops[@]+"${loops[@]}"}; do wait "$pid" 2>/dev/null || true; done
  loops=()
}
cleanup() {
  stop_loops
  stop_server "$work/parec.pid"
  stop_server "$work/parec-late.pid"
  [ -z "$server_folder" ] || tests/support/pulse-test-server.sh stop "$server_folder" >/dev/null 2>&1 || true
  if [ -n "$keep" ]; then mkdir -p "$keep" && cp -r "$work"/. "$keep"/; fi
  rm -rf "$work"
}
trap cleanup EXIT

espeak-ng -w "$work/speech-22050.wav" "Our own preview, taken out."

# run <folder> <rate> <first> <count> <seed> [switch]: one run of the driver beside parec.
run() {
  local folder=$1 rate=$2 first=$3 count=$4 seed=$5 other=()
  [ "${6:-}" != switch ] || other=(series_other "$work/programs/long.wav")
  mkdir -p "$folder"
  parec --format=float32le --rate="$rate" --channels=2 --latency-msec=10 >"$folder/parec.f32" 2>"$folder/parec.err" &
  echo $! >"$work/parec.pid"
  sleep 1
  "$driver" "$folder" "$rate" "$work/programs" "$first" "$count" "$seed" "$work/speech.f32" ${other[@]+"${other[@]}"} \
    >"$folder/driver.out" 2>"$folder/driver.err" &
  local driver_pid=$!
  # The later parec: once the server lists the capture's stream beside parec's (before the
  # driver's first program, half a second after it records).
  for _ in $(seq 1 250); do
    [ "$(pactl list short source-outputs | wc -l)" -lt 2 ] || break
    sleep 0.02
  done
  parec --format=float32le --rate="$rate" --channels=2 --latency-msec=10 >"$folder/parec-late.f32" 2>"$folder/parec-late.err" &
  echo $! >"$work/parec-late.pid"
  wait "$driver_pid" || echo "the driver failed: $(cat "$folder/driver.err")" >&2
  sleep 0.5
  stop_server "$work/parec.pid"
  stop_server "$work/parec-late.pid"
  cat "$folder/driver.out"
  "$analyse" analyse "$folder" "$rate" "$format" "$work/programs"
}

first=0
for index in "${!sinks[@]}"; do
  format=${sinks[$index]%%:*}
  rate=${sinks[$index]##*:}
  count=$(((total * (index + 1)) / ${#sinks[@]} - (total * index) / ${#sinks[@]}))
  idle=$(((count * 2 + 2) / 3))
  echo "== $format $rate Hz: $count programs ($idle idle, $((count - idle)) beside 16 busy loops)"

  rm -rf "$work/programs"
  "$analyse" sounds "$work/programs" "$rate" "$format" "$first" "$count"
  ffmpeg -loglevel error -y -i "$work/speech-22050.wav" -ar "$rate" -ac 2 -c:a pcm_s16le "$work/speech.wav"
  "$analyse" speech "$work/speech.wav" "$work/speech.f32" "$format"

  server_folder="$work/pulse-$format-$rate"
  ORBANTIS_PULSE_LOG_LEVEL=info tests/support/pulse-test-server.sh start "$server_folder" >/dev/null
  export PULSE_CLIENTCONFIG="$server_folder/client.conf"
  for name in series_sink series_other; do
    pactl load-module module-null-sink sink_name=$name format="$format" rate="$rate" channels=2 >/dev/null
  done
  pactl set-default-sink series_sink
  echo "default source: $(pactl get-default-source)"

  run "$work/$format-$rate-idle" "$rate" "$first" "$idle" "$((index * 2 + 1))" switch
  for _ in $(seq 1 16); do
    sh -c 'while :; do :; done' &
    loops+=($!)
  done
  sleep 2
  echo "load $(cut -d' ' -f1 /proc/loadavg)"
  run "$work/$format-$rate-busy" "$rate" "$((first + idle))" "$((count - idle))" "$((index * 2 + 2))"
  echo "load $(cut -d' ' -f1 /proc/loadavg)"
  stop_loops

  server=$(cat "$server_folder/server.pid")
  if kill -0 "$server" 2>/dev/null; then echo "server alive"; else echo "SERVER GONE"; fi
  log="$server_folder/server.log"
  echo "server log: $(grep -c '' "$log") lines, $(grep -c '^W: ' "$log" || true) warnings, $(grep -c '^E: ' "$log" || true) errors," \
    "$(grep -c 'Assertion' "$log" || true) assertions, $(grep -c 'Aborting' "$log" || true) aborts," \
    "$(grep -c 'Cannot send block reference' "$log" || true) 'Cannot send block reference'," \
    "$(grep -ci 'underrun' "$log" || true) underrun lines"
  grep -E '^(W|E): ' "$log" | sed -E 's/^([WE]): \[[^]]*\] /\1: /; s/[0-9]+/N/g' | sort | uniq -c | sort -rn | head -8 || true
  tests/support/pulse-test-server.sh stop "$server_folder" >/dev/null
  server_folder=""
  first=$((first + count))
done
"$analyse" table "$work"
