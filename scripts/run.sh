#!/usr/bin/env bash
# Builds the release configuration in build/ (the programs the guide names,
# in build/bin/), packs the demo application examples/demo.kx into a
# program of its own with the packer and starts it: in a window when a
# display is available, else headless with its event script
# examples/demo.events, printing the transcript. With arguments, runs
# build/bin/zpa with them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kx_install_missing

# Every program the guide names; the guide's runnable blocks are tested
# with these programs alone on the PATH (tests/docs reads this line).
programs="zpa kestrix kxpack kxmarkup kxformula"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)" --target $programs
if [ $# -gt 0 ]; then
  exec build/bin/zpa "$@"
fi
# The program goes to a folder of its own: the runtime loads the extension
# libraries beside it, and a dump restores only with the builtin tables it
# was made with.
mkdir -p build/packed
build/bin/kxpack examples/demo.kx -o build/packed/demo > /dev/null
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/packed/demo
fi
exec build/packed/demo --headless --echo --events examples/demo.events
