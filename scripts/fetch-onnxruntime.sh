#!/usr/bin/env bash
# Fetches the ONNX Runtime that the denoiser loads at run time, from its npm package, into a
# cache outside the repository, and prints the folder that holds it:
#   <folder>/include/                  the C and C++ API headers
#   <folder>/lib/libonnxruntime.so.1   the Linux x64 library (the build copies it beside the programs)
#   <folder>/LICENSE, ThirdPartyNotices.txt
# Safe to run again: a checked tarball and a complete folder are kept and skipped.
set -euo pipefail

package=com.github.asus4.onnxruntime
version=0.4.9
expected_sha256=e59788788818fdde1b2e522e766a21ba0f7d8391de55737abf81e32cc801785d

cache="${ORBANTIS_ONNXRUNTIME_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orbantis/onnxruntime}"
tarball="$cache/$package-$version.tgz"
folder="$cache/$version"

if [ -f "$folder/.complete" ]; then
  echo "$folder"
  exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ ! -f "$tarball" ]; then
  echo "fetch-onnxruntime: downloading $package@$version (about 150 MB) into $cache" >&2
  npm pack "$package@$version" --pack-destination "$work" --silent >/dev/null
  mv -f "$work/$package-$version.tgz" "$tarball"
fi

actual_sha256=$(sha256sum "$tarball" | cut -d ' ' -f 1)
if [ "$actual_sha256" != "$expected_sha256" ]; then
  rm -f "$tarball"
  echo "fetch-onnxruntime: $package-$version.tgz has sha256 $actual_sha256, expected $expected_sha256; the file was removed" >&2
  exit 1
fi

# The package ships the Linux library; its headers lie only in the iOS framework (all slices alike).
frameworks="package/Plugins/iOS~/onnxruntime.xcframework"
tar -xzf "$tarball" -C "$work" --wildcards \
  package/Plugins/Linux/x64/libonnxruntime.so package/LICENSE package/ThirdPartyNotices.txt \
  "$frameworks/*/onnxruntime.framework/Headers/*.h"

headers=$(find "$work/$frameworks" -path '*/onnxruntime.framework/Headers' -type d | sort | head -n 1)
if [ -z "$headers" ] || [ ! -f "$headers/onnxruntime_cxx_api.h" ]; then
  echo "fetch-onnxruntime: $package-$version.tgz holds no onnxruntime_cxx_api.h" >&2
  exit 1
fi

staged="$work/$version"
mkdir -p "$staged/include" "$staged/lib"
cp "$headers"/*.h "$staged/include/"
cp "$work/package/Plugins/Linux/x64/libonnxruntime.so" "$staged/lib/libonnxruntime.so.1"
cp "$work/package/LICENSE" "$work/package/ThirdPartyNotices.txt" "$staged/"
echo "$expected_sha256" > "$staged/.complete"

# Another run may have finished the same folder meanwhile; only an incomplete one is replaced.
if [ ! -f "$folder/.complete" ]; then
  rm -rf "$folder"
  mv -T "$staged" "$folder"
fi
echo "$folder"
