#!/usr/bin/env bash
# Configures and builds one build folder.
#   scripts/build.sh <build-dir> <build-type> [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
build_type=${2:-Release}
shift $(( $# > 2 ? 2 : $# ))

# Let a fresh clone in any folder reuse the compiler cache of an earlier one, also for the units
# that include the precompiled framework headers (the cache needs pch_defines for them).
export CCACHE_BASEDIR="$PWD"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_NOHASHDIR=1

# A folder configured already, of this build type and without new cmake arguments, is only
# built: Ninja configures it again itself when a CMake file changed, and a configure with other
# cache folders (another HOME or XDG_CACHE_HOME) would otherwise find things elsewhere.
configured_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)
if [ $# -gt 0 ] || [ ! -f "$build_dir/build.ninja" ] || [ "$configured_type" != "$build_type" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "$@" >/dev/null
fi
# ORBANTIS_BUILD_TARGET may name several targets, separated by spaces.
cmake --build "$build_dir" ${ORBANTIS_BUILD_TARGET:+--target $ORBANTIS_BUILD_TARGET}
