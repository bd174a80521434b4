#!/usr/bin/env bash
# scripts/fetch-onnxruntime.sh against caches made here: a complete folder is used as it is, a
# tarball with the wrong checksum stops the script with one line and is removed, and a good
# tarball already in the cache is unpacked without asking npm. npm is replaced by a stand-in
# that fails, so nothing here reaches the registry.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/fetch-onnxruntime.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "npm was asked" >&2\nexit 1\n' > "$work/bin/npm"
chmod +x "$work/bin/npm"
export PATH="$work/bin:$PATH"
tarball_name=com.github.asus4.onnxruntime-0.4.9.tgz
failures=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi; }

# 1. A complete folder: printed at once.
mkdir -p "$work/complete/0.4.9" && touch "$work/complete/0.4.9/.complete"
out=$(ORBANTIS_ONNXRUNTIME_CACHE="$work/complete" bash "$script" 2>"$work/err1")
check "a complete folder is used as it is" '[ "$out" = "$work/complete/0.4.9" ] && [ ! -s "$work/err1" ]'

# 2. A wrong checksum: exit 1, one line, the tarball gone.
mkdir -p "$work/wrong" && echo "not the package" > "$work/wrong/$tarball_name"
ORBANTIS_ONNXRUNTIME_CACHE="$work/wrong" bash "$script" >/dev/null 2>"$work/err2"
status=$?
check "a wrong checksum stops the script" '[ "$status" -ne 0 ] && [ "$(wc -l < "$work/err2")" -eq 1 ] && grep -q "expected e5978878" "$work/err2"'
check "the rejected tarball is removed" '[ ! -e "$work/wrong/$tarball_name" ] && [ ! -e "$work/wrong/0.4.9" ]'

# 3. The real tarball, when the user's cache has it: unpacked without npm, then skipped.
real="${XDG_CACHE_HOME:-$HOME/.cache}/orbantis/onnxruntime/$tarball_name"
if [ -f "$real" ]; then
  mkdir -p "$work/fresh" && ln -s "$real" "$work/fresh/$tarball_name"
  out=$(ORBANTIS_ONNXRUNTIME_CACHE="$work/fresh" bash "$script" 2>"$work/err3")
  check "a cached tarball is unpacked" '[ "$out" = "$work/fresh/0.4.9" ] && [ -f "$out/include/onnxruntime_cxx_api.h" ] && [ -f "$out/lib/libonnxruntime.so.1" ] && [ -f "$out/LICENSE" ]'
  again=$(ORBANTIS_ONNXRUNTIME_CACHE="$work/fresh" bash "$script" 2>&1)
  check "a second run skips it" '[ "$again" = "$out" ]'
else
  echo "skipped: no cached $tarball_name"
fi

exit $((failures > 0))
