#!/usr/bin/env bash
# Builds the release configuration in build/ (programs in build/bin/) and runs
# the demonstration of what the runtime does so far.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kx_install_missing

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)"
exec build/bin/kxdemo "$@"
