#!/usr/bin/env bash
# A long workbench session in one process (orbantis_audio_doctor_workbench_soak): round after
# round a project with x42's equaliser, x42's peak limiter and LSP's stereo compressor is opened,
# each plug-in's own editor opened and closed, the chain rendered and the project saved; each
# round prints the resident memory, file descriptors and X server connections the process then
# holds, and what each editor left behind once closed. It runs on a private desktop (an X server
# with openbox and tint2, tests/support/desktop-x-server.sh) with private settings and a private
# plug-in catalogue.
#   bench/audio_doctor/workbench/workbench-soak.sh [build folder] [rounds] [milliseconds each editor stays open] [options...]
# The options pick plug-ins and steps (see WorkbenchSoak.cpp): --plugins=x42-dpl --steps=open,editors
set -euo pipefail
cd "$(dirname "$0")/../../.."

build=${1:-build}
rounds=${2:-30}
editor_ms=${3:-1500}
shift $(( $# > 3 ? 3 : $# ))
soak="$build/bench/audio_doctor/workbench/orbantis_audio_doctor_workbench_soak"
[ -x "$soak" ] || { echo "no soak program at $soak (build first)" >&2; exit 2; }
soak=$(realpath "$soak")

work=$(mktemp -d /tmp/orbantis-workbench-soak.XXXXXX)
cleanup() {
  bash tests/support/desktop-x-server.sh stop "$work/desktop" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

bash tests/support/desktop-x-server.sh start "$work/desktop" >/dev/null
mkdir -p "$work/home/config" "$work/home/cache" "$work/home/runtime" "$work/catalog"
chmod 700 "$work/home/runtime"

DISPLAY=$(cat "$work/desktop/display") HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
  XDG_CACHE_HOME="$work/home/cache" XDG_RUNTIME_DIR="$work/home/runtime" KESTRIN_PLUGIN_CATALOG_DIR="$work/catalog" \
  "$soak" "$rounds" "$editor_ms" "$@" </dev/null 2>"$work/soak.log" || { cat "$work/soak.log" >&2; exit 1; }
