#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer and UndefinedBehaviorSanitizer)
# in build-test/ and runs every test through CTest (those labelled gui under
# xvfb-run, with GDK_BACKEND=x11), then fuzzes the
# context-image reader for a minute and the compiler, the regular
# expressions, the printf/scanf formats, the XML parser, the wiki markup,
# the TeX converter with the formula layout, the figure renderer over
# hostile display lists, the figure interaction over such lists, the
# application compiler and the application dump reader for 20 seconds each
# (scripts/fuzz.sh: only the fuzz targets, built with clang in build-fuzz/).
# KX_SKIP_FUZZ=1 skips the fuzzing; KX_FUZZ_SECONDS sets the image
# fuzzer's length, KX_TEXT_FUZZ_SECONDS that of each of the others. The
# fuzzers start from a fixed seed (KX_FUZZ_SEED, default 1), so that a test
# run repeats the inputs of the last one; scripts/fuzz.sh alone explores
# with a fresh seed each time.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
kx_install_missing

jobs=$(nproc)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_SANITIZE=ON
cmake --build build-test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The tests that need a display (label gui) run on a virtual X server.
# -noreset: by default the server resets when its last client leaves, and
# a program that connects meanwhile is dropped and finds no display.
ctest --test-dir build-test --output-on-failure -j "$jobs" -LE gui "$@"
GDK_BACKEND=x11 xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir build-test --output-on-failure -L gui "$@"

if [ "${KX_SKIP_FUZZ:-0}" = 1 ]; then
  echo "fuzzing skipped (KX_SKIP_FUZZ=1)"
elif ! command -v clang >/dev/null 2>&1; then
  echo "fuzzing skipped: clang is not installed"
else
  export KX_FUZZ_SEED="${KX_FUZZ_SEED:-1}"
  scripts/fuzz.sh "${KX_FUZZ_SECONDS:-60}" image
  scripts/fuzz.sh "${KX_TEXT_FUZZ_SECONDS:-20}" compile regexp format xml markup tex render interact app dump \
    settings exchange
fi
