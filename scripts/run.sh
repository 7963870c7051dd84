#!/usr/bin/env bash
# Builds the release configuration in build/ (programs in build/bin/), packs
# the reference application examples/counter.kx into a program of its own
# with the packer and runs it headless with its event script, printing the
# transcript. With arguments, runs build/bin/zpa with them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kx_install_missing

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)" --target kestrix kxpack zpa
if [ $# -gt 0 ]; then
  exec build/bin/zpa "$@"
fi
# The program goes to a folder of its own: the runtime loads the extension
# libraries beside it, and a dump restores only with the builtin tables it
# was made with.
mkdir -p build/packed
build/bin/kxpack examples/counter.kx -o build/packed/counter > /dev/null
exec build/packed/counter --headless --echo --events examples/counter.events
