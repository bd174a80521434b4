#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need.
# Safe to run again: packages already present are skipped.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config ccache git
  # framework and its Linux dependencies
  juce-modules-source
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxext-dev libxi-dev libxcomposite-dev libxcursor-dev libxinerama-dev libxrandr-dev libxrender-dev
  libgl-dev libcurl4-openssl-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  # signal processing (libsoxr: the denoiser's resampler)
  libfftw3-dev libsoxr-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libebur128-dev
  # speech for the denoiser's quality tests
  espeak-ng
  xvfb xauth x11-utils libxtst-dev
  # a nested X server with two displays side by side (tests/support/two-display-x-server.sh)
  xserver-xephyr
  # a desktop to test the windows, the tray icon and the file choosers on: window manager,
  # panel with a system tray, two compositors, the desktop's file dialog and an input driver
  openbox tint2 picom xcompmgr zenity xdotool
  # system audio and video audio; ALSA's pulse plug-in carries the hardware input through the
  # sound server where one runs
  libpulse-dev pulseaudio pulseaudio-utils libasound2-plugins
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev ffmpeg
  # showing files and folders to the user (started without a shell); gio gives a saved
  # project's folder its icon
  xdg-utils libglib2.0-bin
  # fonts: the interface's sans face (Inter), mono, CJK and the symbols the interface uses
  fonts-inter fonts-dejavu-core fonts-noto-cjk fonts-symbola fontconfig
  # plug-ins the host is tested on (LV2 sets; Debian ships no VST3 packages), and lv2apply, the
  # reference renderer the LV2 renders are compared with
  lsp-plugins-lv2 lv2-examples x42-plugins swh-lv2 lilv-utils
  # fetching the inference runtime; stand-in models for the denoiser's tests
  ca-certificates python3-onnx
)
# npm may come with a Node.js that is not Debian's; only ask for Debian's when there is none.
if ! command -v npm >/dev/null 2>&1; then packages+=(nodejs npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The denoiser's runtime is fetched by the build's first configure (scripts/fetch-onnxruntime.sh),
# not here: a build that has it already needs nothing from the user's cache folder.
