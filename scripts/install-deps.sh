#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the build and the tests need, and nothing when all are present.
# Usage: scripts/install-deps.sh [build|test|bench|fuzz]   (test adds the X servers and tools the tests use;
# bench and fuzz add only what scripts/bench.sh and scripts/fuzz.sh use)
set -euo pipefail

build_packages=(
  cmake g++ make pkg-config
  qt6-base-dev libjpeg62-turbo-dev libpng-dev libxrandr-dev libx11-dev
  fonts-liberation2
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xserver-xorg-core xserver-xorg-video-dummy xvfb x11-xserver-utils x11-utils xdotool openbox
  mutter xwayland dbus-daemon dbus-x11 weston at-spi2-core python3-pyatspi
  clang libclang-rt-14-dev
  python3 python3-numpy python3-pil python3-matplotlib
  desktop-file-utils libxml2-utils shared-mime-info libglib2.0-bin groff-base
  appstream man-db imagemagick
  debhelper dpkg-dev lintian
  poppler-utils time
  chromium firefox-esr ffmpeg
)

# The benchmarks: Google Benchmark, the Xvfb the start-up benchmark runs on, python3 for the table, and for
# the tools' rows Pillow (their pictures) and GNU time (peak memory).
bench_packages=(libbenchmark-dev xvfb python3 python3-pil time)
# The fuzzers: clang with its libFuzzer and sanitizer runtimes.
fuzz_packages=(clang libclang-rt-14-dev)

wanted=("${build_packages[@]}")
if [[ "${1:-build}" == bench ]]; then wanted+=("${bench_packages[@]}"); fi
if [[ "${1:-build}" == fuzz ]]; then wanted+=("${fuzz_packages[@]}"); fi
if [[ "${1:-build}" == test ]]; then
  wanted+=("${test_packages[@]}")
  # The web page tests run puppeteer-core under node; a node from elsewhere with its own npm is kept.
  if ! command -v npm >/dev/null; then wanted+=(nodejs npm); fi
fi

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} == 0)); then exit 0; fi

echo "Installing: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
