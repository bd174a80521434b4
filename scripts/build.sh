#!/usr/bin/env bash
# Configures and builds one build folder.
#   scripts/build.sh <build-dir> <build-type> [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
build_type=${2:-Release}
shift $(( $# > 2 ? 2 : $# ))

# Let a fresh clone in any folder reuse the compiler cache of an earlier one.
export CCACHE_BASEDIR="$PWD"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_NOHASHDIR=1

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "$@" >/dev/null
# ORBANTIS_BUILD_TARGET may name several targets, separated by spaces.
cmake --build "$build_dir" ${ORBANTIS_BUILD_TARGET:+--target $ORBANTIS_BUILD_TARGET}
