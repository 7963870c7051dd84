#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Sourced by the run and test scripts; safe to run again.
set -euo pipefail

kx_packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev
             libbenchmark-dev zlib1g-dev clang liblapack-dev libblas-dev
             # Tests of the special functions compare with Boost.Math (headers
             # only); the FFT benchmark runs FFTW and NumPy beside ours, the
             # XML benchmark libxml2, and the XML differential test lxml.
             libboost-dev libfftw3-dev python3-numpy libxml2-dev python3-lxml)

kx_install_missing() {
  local missing=()
  local p
  for p in "${kx_packages[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}
