#!/usr/bin/env bash
# The application's own CPU use and start time, as a user's desktop would see them: the Release
# build on a private X server (Xvfb with openbox, where installed) with a private PulseAudio
# server (tests/support/pulse-test-server.sh, suspending idle sinks as a desktop's does) and
# private settings, each scene started afresh:
#   idle      the mascot alone, system audio on, nothing playing, the pointer away from it (in
#             the screen's top left corner, as a user who works elsewhere leaves it);
#   playing   the same with a programme playing into the server;
#   strip     the minimal strip with its ten live meters (opened by a click on the mascot), a
#             programme playing into the server, which system audio captures;
#   cards     the ten cards floating and expanded (the strip mode off in the settings: a click
#             on the mascot docks the column, each card, found where the window draws it, is
#             dragged out onto a grid and clicked open; the scene fails unless ten are then out
#             and open), the same programme playing;
#   start     start to first painted frame: from the exec to the mascot's window mapped with its
#             centre painted (bench/app/first-frame.c), cold (the program and its libraries
#             dropped from the page cache first) and warm (started again at once), without and
#             with a JACK server running (jackd's dummy driver, a private server name), where
#             jackd is installed.
# A CPU scene prints the share of one core (user + system time of the process and all its
# threads, from /proc, over 60 s after 10 s to settle); each line ends with the load average
# when it was taken. The programme plays again and again for as long as its scene lasts, and the
# sink's monitor is listened to while a scene measures: a scene during which it was silent for
# more than 2 s (a player held back on a busy machine) fails without a figure. With
# CPU_LOAD_SCREENSHOTS=<folder> it also saves what the screen showed before the measurement, as
# <scene>.png there; with CPU_LOAD_THREADS=1 it also prints each thread's share (threads of one
# name summed). CPU_LOAD_SECONDS and CPU_LOAD_SETTLE change the window and the settling time,
# CPU_LOAD_ROUNDS repeats every scene (default once), CPU_LOAD_APP names another binary of the
# application to measure (a copy of an earlier build, say) and CPU_LOAD_DISPLAY the X display to
# use (default: the first free one from :60 on).
#   bench/app/cpu-load.sh [build folder] [scene...]   (default: build, idle cards start)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build}
shift || true
scenes=("$@")
[ ${#scenes[@]} -gt 0 ] || scenes=(idle cards start)

app=${CPU_LOAD_APP:-"$build/ORBANTIS_artefacts/Release/Standalone/ORBANTIS"}
[ -x "$app" ] || { echo "no application at $app (build Release first)" >&2; exit 2; }
app=$(realpath "$app")

seconds=${CPU_LOAD_SECONDS:-60}
settle=${CPU_LOAD_SETTLE:-10}
rounds=${CPU_LOAD_ROUNDS:-1}
work=$(mktemp -d /tmp/orbantis-cpu-load.XXXXXX)
. tests/support/stop-server.sh

cleanup() {
  stop_server "$work/app.pid"
  stop_server "$work/player.pid"
  stop_server "$work/listener.pid"
  stop_server "$work/jackd.pid"
  stop_server "$work/wm.pid"
  tests/support/pulse-test-server.sh stop "$work/pulse" >/dev/null 2>&1 || true
  stop_server "$work/x.pid"
  rm -rf "$work"
}
trap cleanup EXIT

# A private X server on the first free display from 60 on (or the one asked for).
displays=$(seq 60 89)
[ -z "${CPU_LOAD_DISPLAY:-}" ] || displays=${CPU_LOAD_DISPLAY#:}
for n in $displays; do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset </dev/null >"$work/x.log" 2>&1 &
  echo $! >"$work/x.pid"
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && xdpyinfo -display ":$n" >/dev/null 2>&1 && break
    sleep 0.05
  done
  if xdpyinfo -display ":$n" >/dev/null 2>&1; then export DISPLAY=":$n"; break; fi
  stop_server "$work/x.pid"
done
[ -n "${DISPLAY:-}" ] || { echo "no free X display" >&2; exit 1; }

# A window manager, as on a desktop, where one is installed.
if command -v openbox >/dev/null; then
  openbox --sm-disable </dev/null >"$work/wm.log" 2>&1 &
  echo $! >"$work/wm.pid"
  sleep 1
fi

# The server suspends a sink idle for 5 s, as a desktop's does (module-suspend-on-idle).
ORBANTIS_PULSE_SUSPEND_AFTER_SECONDS=5 tests/support/pulse-test-server.sh start "$work/pulse" >/dev/null
export PULSE_CLIENTCONFIG="$work/pulse/client.conf"
unset PULSE_SERVER

# Two minutes of a mixed programme: two tones, a sweep and a little noise, slowly changing level.
ffmpeg -v error -f lavfi -i "aevalsrc=0.25*(0.7+0.3*sin(0.7*t))*(sin(2*PI*220*t)+0.5*sin(2*PI*(200+3000*mod(t\,4))*t))+0.01*(random(0)-0.5)|0.25*(0.7+0.3*sin(0.7*t))*(sin(2*PI*330*t)+0.4*sin(2*PI*(200+3000*mod(t\,4))*t))+0.01*(random(1)-0.5):s=48000:d=120" \
  -c:a pcm_s16le "$work/programme.wav"

ticks=$(getconf CLK_TCK)

load_average() {
  cut -d ' ' -f 1-3 /proc/loadavg
}

cpu_ticks() { # <pid>: user + system time of the process and its threads, in clock ticks
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}

thread_ticks() { # <pid>: one line per thread, "<ticks> <name>"
  local task rest
  for task in /proc/"$1"/task/*; do
    rest=$(sed -E 's/^.*\) //' "$task/stat" 2>/dev/null) || continue
    awk -v name="$(cat "$task/comm" 2>/dev/null)" '{ print $12 + $13, name }' <<<"$rest"
  done
}

# Plays the programme again and again until stopped (TERM): a scene that takes long to set up
# on a busy machine still measures it playing.
keep_playing() { # <file>
  local child=""
  trap 'kill "$child" 2>/dev/null; exit 0' TERM
  while :; do
    paplay "$1" </dev/null >/dev/null 2>&1 &
    child=$!
    wait "$child" || true
  done
}

# Listens to the sink's monitor (8 kHz, mono, 16 bit) until silent_seconds.
start_listening() {
  parec -d @DEFAULT_MONITOR@ --format=s16le --rate=8000 --channels=1 --latency-msec=100 </dev/null >"$work/heard.raw" 2>/dev/null &
  echo $! >"$work/listener.pid"
}

# Stops listening and prints "<silent seconds> <seconds heard>": the tenths of a second whose
# samples all stay below -60 dBFS.
silent_seconds() {
  stop_server "$work/listener.pid"
  /usr/bin/python3 - "$work/heard.raw" <<'PY'
import array, sys
data = open(sys.argv[1], "rb").read()
samples = array.array("h")
samples.frombytes(data[: len(data) // 2 * 2])
window = 800
silent = sum(1 for i in range(0, len(samples) - window + 1, window) if max(abs(x) for x in samples[i : i + window]) < 33)
print("%.1f %.1f" % (silent * window / 8000, len(samples) / 8000))
PY
}

run_scene() {
  local scene=$1
  local home="$work/home-$scene"
  mkdir -p "$home/config/ORBANTIS" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"

  if [ "$scene" = cards ]; then
    cat >"$home/config/ORBANTIS/ORBANTIS.settings" <<'SETTINGS'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="minimalStripModeEnabled" val="0"/>
</PROPERTIES>
SETTINGS
  fi

  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
    setsid "$app" </dev/null >"$work/app-$scene.log" 2>&1 &
  echo $! >"$work/app.pid"
  local pid
  pid=$(cat "$work/app.pid")

  local window=""
  for _ in $(seq 1 200); do
    window=$(xdotool search --pid "$pid" --onlyvisible --name . 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "$scene: the application showed no window" >&2; cat "$work/app-$scene.log" >&2; return 1; }
  # The pointer stays where the scene before left it unless moved: the mascot keeps a faster
  # pace while the pointer is near it.
  [ "$scene" != idle ] && [ "$scene" != playing ] || xdotool mousemove 0 0
  sleep 2

  if [ "$scene" != idle ]; then
    keep_playing "$work/programme.wav" &
    echo $! >"$work/player.pid"
  fi

  if [ "$scene" = strip ] || [ "$scene" = cards ]; then
    # A click on the mascot opens the strip.
    eval "$(xdotool getwindowgeometry --shell "$window")"
    click_at $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    sleep 5
    if [ "$scene" = cards ] && ! float_cards "$window"; then
      stop_server "$work/player.pid"
      stop_server "$work/app.pid"
      return 1
    fi
  fi

  sleep "$settle"

  if [ -n "${CPU_LOAD_SCREENSHOTS:-}" ]; then
    mkdir -p "$CPU_LOAD_SCREENSHOTS"
    ffmpeg -v error -y -f x11grab -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 "$CPU_LOAD_SCREENSHOTS/$scene.png" </dev/null
  fi

  local before after silence
  [ "$scene" = idle ] || start_listening
  before=$(cpu_ticks "$pid")
  [ -z "${CPU_LOAD_THREADS:-}" ] || thread_ticks "$pid" >"$work/threads-before"
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  [ -z "${CPU_LOAD_THREADS:-}" ] || thread_ticks "$pid" >"$work/threads-after"

  if [ "$scene" != idle ]; then
    silence=$(silent_seconds)
    if awk -v s="${silence% *}" -v h="${silence#* }" -v want="$seconds" 'BEGIN { exit !(s > 2 || h < want - 5) }'; then
      echo "$scene: the programme was silent for ${silence% *} s of the ${silence#* } s heard while measuring; no figure   (load $(load_average))" >&2
      stop_server "$work/player.pid"
      stop_server "$work/app.pid"
      return 1
    fi
  fi
  awk -v t=$((after - before)) -v hz="$ticks" -v s="$seconds" -v n="$scene" -v load="$(load_average)" \
    'BEGIN { printf "%-7s %5.1f %% of one core over %d s   (load %s)\n", n, 100 * t / hz / s, s, load }'

  if [ -n "${CPU_LOAD_THREADS:-}" ]; then
    awk -v hz="$ticks" -v s="$seconds" '
      { t = $1; $1 = ""; name = substr ($0, 2) }
      FNR == NR { before[name] += t; next }
      { after[name] += t }
      END { for (name in after) { d = after[name] - before[name]; if (d > 0) printf "  %5.1f %%  %s\n", 100 * d / hz / s, name } }
    ' "$work/threads-before" "$work/threads-after" | sort -rn
  fi

  stop_server "$work/player.pid"
  stop_server "$work/app.pid"
}

# A click the application takes as one (xdotool's own click is too short for it).
click_at() {
  xdotool mousemove "$1" "$2"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.15
  xdotool mouseup 1
}

# What the main window takes presses on, as connected parts in screen coordinates, one
# "<x> <y> <width> <height>" a line (bench/app/input-parts.c): the window's input region is what
# its editor draws and takes presses on, so each card shows there as a part of its own, its body
# (the card less its 8 px left and top margin): 212 x 48 while collapsed, taller once open.
input_parts_tool() {
  [ -x "$work/input-parts" ] || cc -O2 -o "$work/input-parts" bench/app/input-parts.c -lX11 -lXext
  echo "$work/input-parts"
}

# The docked column is taken apart from the top, each card found where the window draws it:
# the topmost collapsed card still in the column (the column's cards share its left edge) is
# dragged by its header onto the next place of a 4 x 3 grid left of the mascot (far enough apart
# that no two snap together, open or not) and clicked open. The grid ends left of the docked
# column: a card dropped over it met the column's cards (and the opened card above), snapped to
# them or was held short when it opened. Fails unless ten cards are then out and open.
float_cards() {
  local tries
  for tries in $(seq 1 150); do  # until the intro has ended in the docked column
    eval "$(xdotool getwindowgeometry --shell "$1")"
    [ "$WIDTH" = 540 ] && break
    sleep 0.1
  done
  [ "$WIDTH" = 540 ] || { echo "cards: the docked column did not open" >&2; return 1; }
  sleep 3
  local parts column_x card x y w h from_x from_y to_x to_y target=0
  parts=$("$(input_parts_tool)" "$1")
  column_x=$(awk '$3 == 212 && $4 == 48 { print $1; exit }' <<<"$parts")
  [ -n "$column_x" ] || { echo "cards: no docked card found; the window takes presses on:" >&2; echo "$parts" >&2; return 1; }
  while [ "$target" -lt 12 ]; do
    card=$("$(input_parts_tool)" "$1" | awk -v x="$column_x" '$1 == x && $3 == 212 && $4 == 48 { print; exit }')
    [ -n "$card" ] || break
    read -r x y w h <<<"$card"
    from_x=$((x + w / 2))
    from_y=$((y + 20))
    to_x=$((130 + 230 * (target % 4)))
    to_y=$((50 + 340 * (target / 4)))
    xdotool mousemove "$from_x" "$from_y"
    sleep 0.4  # the window takes clicks once its tick has seen the pointer over the card
    xdotool mousedown 1
    sleep 0.1
    xdotool mousemove $((from_x - 20)) "$from_y"
    sleep 0.1
    xdotool mousemove "$to_x" "$to_y"
    sleep 0.2
    xdotool mouseup 1
    sleep 0.3
    click_at "$to_x" "$to_y"
    sleep 0.5
    target=$((target + 1))
  done
  xdotool mousemove 1900 1060
  sleep 1
  # Ten cards out and open: ten parts as wide as a card and taller than a collapsed one, none
  # of them in the column.
  parts=$("$(input_parts_tool)" "$1")
  local open
  open=$(awk -v x="$column_x" '$3 >= 212 && $4 > 48 && $1 != x { n++ } END { print n + 0 }' <<<"$parts")
  if [ "$open" != 10 ]; then
    echo "cards: $open of ten cards are out and open; the window takes presses on:" >&2
    echo "$parts" >&2
    return 1
  fi
}

# Start to first painted frame (milliseconds), cold and warm, without and with a JACK server.
first_frame_tool() {
  [ -x "$work/first-frame" ] || cc -O2 -o "$work/first-frame" bench/app/first-frame.c -lX11
  echo "$work/first-frame"
}

drop_from_page_cache() { # <file...>
  /usr/bin/python3 - "$@" <<'PY'
import os, sys
for name in sys.argv[1:]:
    try:
        fd = os.open(name, os.O_RDONLY)
    except OSError:
        continue
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)
PY
}

start_once() { # <home> <label>: one start, its time printed
  local home=$1 label=$2 result
  result=$(HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
    "$(first_frame_tool)" 30 "$app" </dev/null 2>"$work/app-start.log") || true
  echo "${result##* }" >"$work/app.pid"
  printf "%-20s mapped %5s ms, painted %5s ms   (load %s)\n" "$label" "$(cut -d ' ' -f 1 <<<"$result")" \
    "$(cut -d ' ' -f 2 <<<"$result")" "$(load_average)"
  sleep 1
  stop_server "$work/app.pid"
}

run_start() {
  local jack home libraries
  libraries=$(ldd "$app" | awk '$3 ~ /^\// { print $3 }')
  for jack in without with; do
    if [ "$jack" = with ]; then
      command -v jackd >/dev/null || { echo "start, with JACK: jackd is not installed" >&2; continue; }
      export JACK_DEFAULT_SERVER="orbantis-cpu-load-$$"
      JACK_NO_AUDIO_RESERVATION=1 jackd -r -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 </dev/null >"$work/jackd.log" 2>&1 &
      echo $! >"$work/jackd.pid"
      for _ in $(seq 1 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
    fi
    home="$work/home-start-$jack"
    rm -rf "$home"
    mkdir -p "$home/config" "$home/cache" "$home/runtime"
    chmod 700 "$home/runtime"
    start_once "$home" "first start ($jack JACK)" >/dev/null  # writes the settings a user's start finds
    # shellcheck disable=SC2086
    drop_from_page_cache "$app" $libraries
    start_once "$home" "cold, $jack JACK"
    start_once "$home" "warm, $jack JACK"
    if [ "$jack" = with ]; then
      stop_server "$work/jackd.pid"
      unset JACK_DEFAULT_SERVER
    fi
  done
}

for round in $(seq 1 "$rounds"); do
  [ "$rounds" = 1 ] || echo "round $round"
  for scene in "${scenes[@]}"; do
    if [ "$scene" = start ]; then run_start; else run_scene "$scene"; fi
  done
done
