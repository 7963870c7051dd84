#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Sourced by the run and test scripts; safe to run again.
set -euo pipefail

# LAPACK and BLAS: the reference libraries, and lapack.h (the Fortran
# prototypes) from liblapacke-dev. OpenBLAS (libopenblas0-pthread) is
# optional: update-alternatives makes it the default when it is installed,
# and the tests of the library lapack then run under both.
kx_packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev
             libbenchmark-dev zlib1g-dev clang liblapack-dev libblas-dev
             # Tests of the special functions compare with Boost.Math (headers
             # only); the FFT benchmark runs FFTW and NumPy beside ours, the
             # XML benchmark libxml2, and the XML differential test lxml.
             libboost-dev libfftw3-dev python3-numpy libxml2-dev python3-lxml
             # Prototypes of the Fortran LAPACK routines the lapack library calls.
             liblapacke-dev
             # The vector kernels of sin, cos, exp and log (loaded at run time),
             # and MPFR, the correctly rounded reference their test compares with.
             libsleef3 libmpfr-dev
             # The figure drawing back end (cairo, Pango) and the fonts its
             # tests pin; rsvg-convert and pdftoppm rasterise exports in the
             # tests; matplotlib is the drawing benchmark's peer.
             libcairo2-dev libpango1.0-dev fonts-liberation2 librsvg2-bin
             poppler-utils python3-matplotlib
             # The window mode on GTK 3, and its smoke test on a virtual X
             # server: xdotool drives it, import (ImageMagick) takes the
             # screenshots, xclip reads the clipboard.
             libgtk-3-dev xvfb xdotool xclip imagemagick
             # The runtime's settings and desktop registration (GLib key
             # files; the MIME and desktop databases refreshed after a
             # registration).
             libglib2.0-dev shared-mime-info desktop-file-utils
             # The formatting check of changed lines (scripts/check_format.sh).
             clang-format)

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
