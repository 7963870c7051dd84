#!/usr/bin/env bash
# Builds the fuzz target of the context-image reader (clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz/, writes its
# seed corpus, and fuzzes for the given number of seconds (default 60).
# Exits non-zero when the fuzzer finds a crash, a leak or a sanitizer report;
# the input that caused it is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
source scripts/deps.sh
kx_install_missing clang

# libFuzzer's runtime ships with clang's runtime package of the same version.
runtime_dir=$(clang --print-runtime-dir)
if [ ! -e "$runtime_dir/libclang_rt.fuzzer-x86_64.a" ] &&
   [ ! -e "$runtime_dir/libclang_rt.fuzzer.a" ]; then
  major=$(clang -dumpversion | cut -d. -f1)
  kx_install_missing "libclang-rt-${major}-dev"
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKX_BUILD_FUZZ=ON -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$(nproc)" --target restore_image_fuzz restore_image_seeds

corpus=build-fuzz/corpus/restore_image
rm -rf "$corpus"
mkdir -p "$corpus" build-fuzz/artifacts
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build-fuzz/bin/restore_image_seeds "$corpus"
build-fuzz/bin/restore_image_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix=build-fuzz/artifacts/ -print_final_stats=1 "$corpus"
