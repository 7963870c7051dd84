#!/usr/bin/env bash
# The control response generators beside GNU Octave's control package, on
# the same machine in one run: Bode magnitude of a 10th-order transfer
# function and of a 20-state model on 200 frequencies, the step response of
# the 20-state model, and the root locus of a 6th-order loop. Prints the
# microseconds per call of both and how many times faster the runtime is.
#
# usage: bench/control/run_control_bench.sh [--build-dir DIR]
#   --build-dir DIR  the release build folder (default build/), configured
#                    and built with CMAKE_BUILD_TYPE=Release when needed
# Octave and its control package (Debian octave, octave-control) are used
# when installed; without them only the runtime's figures are printed.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=build
if [ "${1:-}" = "--build-dir" ]; then build_dir=$2; fi

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build "$build_dir" --target kx_bench > /dev/null

ours=$("$build_dir/bin/kx_bench" --benchmark_filter='BM_(BodeMag|Step|Rlocus)' \
         --benchmark_min_time=1 --benchmark_format=csv 2> /dev/null |
       awk -F, '/^"BM_/ { gsub(/"/, "", $1); unit = $5; t = $3;
                          if (unit == "ns") t /= 1000; else if (unit == "ms") t *= 1000;
                          print $1, t }')
declare -A octave
if command -v octave > /dev/null && octave --no-gui -q --eval "pkg load control" > /dev/null 2>&1; then
  while read -r name us; do octave[$name]=$us; done < <(octave --no-gui -q bench/control/octave_responses.m 2> /dev/null)
fi

printf '%-34s %14s %14s %9s\n' "response" "runtime (us)" "Octave (us)" "faster"
while read -r name us; do
  case "$name" in
    BM_BodeMagTf10) key=bode_tf10; label="Bode magnitude, 10th-order tf" ;;
    BM_BodeMagSs20) key=bode_ss20; label="Bode magnitude, 20 states" ;;
    BM_StepSs20) key=step_ss20; label="step, 20 states" ;;
    BM_RlocusTf6) key=rlocus_tf6; label="root locus, 6th-order loop" ;;
    *) continue ;;
  esac
  peer=${octave[$key]:-}
  if [ -n "$peer" ]; then
    printf '%-34s %14.1f %14.1f %8.0fx\n' "$label" "$us" "$peer" "$(echo "$peer / $us" | bc -l)"
  else
    printf '%-34s %14.1f %14s %9s\n' "$label" "$us" "-" "-"
  fi
done <<< "$ours"
