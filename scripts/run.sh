#!/usr/bin/env bash
# Builds the release configuration in build/ (programs in build/bin/) and runs
# the demonstration script with the zpa console (or, with arguments, zpa
# with those arguments).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kx_install_missing

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)"
if [ $# -eq 0 ]; then
  exec build/bin/zpa examples/demo.zpa
fi
exec build/bin/zpa "$@"
