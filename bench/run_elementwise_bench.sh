#!/usr/bin/env bash
# Elementwise expressions over 10^7 doubles side by side with GNU Octave
# and NumPy: what a fresh process pays for its first large results and
# what the same operations cost once their pages are in use.
#   cold      exp(-x) .* sin(3 * x) + x .^ 2.5, the first expression of a
#             fresh process, and nnz(y > 0.3)
#   warm      the same expression again in the same process (best of 5)
#   plus      y = x + 1, the 2nd to 6th time in one process (best)
#   power     a = x .^ 2.5 once warm (best of 4)
#   cumdiff   c = cumsum(x); d = diff(c), three times (a script named
#             cumsum would hide Octave's function)
# Each program builds x = mod((1:N) * 0.6180339887, 1) and times itself
# (tic/toc, perf_counter); a row of the table is the best of N runs of each
# program, run in rounds that run every program once, so that a burst of
# load from elsewhere falls on all alike. The checksums must agree (Octave
# and NumPy print fewer digits). Ratios say how many times ZPA's time is the
# peer's and the faster peer's (below 1: ZPA is faster).
#
# usage: bench/run_elementwise_bench.sh [--runs N] [--build-dir DIR] [NAME...]
#   --runs N         best of N runs (default 5)
#   --build-dir DIR  the release build folder (default build/); configured
#                    and built with CMAKE_BUILD_TYPE=Release when its zpa is
#                    missing
#   NAME             programs to run instead of cold warm plus power cumdiff
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/peers.sh
runs=5
build_dir=build
bench_read_options "$@"
names=("${bench_words[@]}")
((${#names[@]})) || names=(cold warm plus power cumdiff)
bench_console || bench_build_release zpa
# Debian's numpy (python3-numpy) lives with /usr/bin/python3.
python=/usr/bin/python3
bench_find_peers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The ZPA text of each program (Octave runs the same text); the NumPy one.
zpa_program() {
  echo 'N = 10000000; x = mod((1:N) * 0.6180339887, 1);'
  case "$1" in
    cold) echo 'tic; y = exp(-x) .* sin(3 * x) + x .^ 2.5; m = nnz(y > 0.3); t = toc; c = sum(y) + m;' ;;
    warm) echo 't = inf; for r = 1:6; tic; y = exp(-x) .* sin(3 * x) + x .^ 2.5; s = toc;' \
               'if r > 1; t = min(t, s); end; end; c = sum(y);' ;;
    plus) echo 't = inf; for r = 1:6; tic; y = x + 1; s = toc; if r > 1; t = min(t, s); end; end;' \
               'c = sum(y);' ;;
    power) echo 't = inf; for r = 1:4; tic; a = x .^ 2.5; t = min(t, toc); end; c = sum(a);' ;;
    cumdiff) echo 'tic; c = 0; for r = 1:3; s = cumsum(x); d = diff(s); c = c + s(end) + sum(d); end;' \
                 't = toc;' ;;
  esac
  echo "fprintf('T %.6f\nCHK %.10g\n', t, c);"
}
numpy_program() {
  echo 'import time'
  echo 'import numpy as np'
  echo 'N = 10000000; x = np.mod(np.arange(1, N + 1) * 0.6180339887, 1)'
  echo 'clock = time.perf_counter'
  case "$1" in
    cold) echo 't0 = clock(); y = np.exp(-x) * np.sin(3 * x) + x ** 2.5; m = (y > 0.3).sum()'
          echo 't = clock() - t0; c = y.sum() + m' ;;
    warm) echo 't = 9'
          echo 'for r in range(6):'
          echo '    t0 = clock(); y = np.exp(-x) * np.sin(3 * x) + x ** 2.5; s = clock() - t0'
          echo '    t = min(t, s) if r > 0 else t'
          echo 'c = y.sum()' ;;
    plus) echo 't = 9'
          echo 'for r in range(6):'
          echo '    t0 = clock(); y = x + 1; s = clock() - t0'
          echo '    t = min(t, s) if r > 0 else t'
          echo 'c = y.sum()' ;;
    power) echo 't = 9'
           echo 'for r in range(4):'
           echo '    t0 = clock(); a = x ** 2.5; t = min(t, clock() - t0)'
           echo 'c = a.sum()' ;;
    cumdiff) echo 't0 = clock(); c = 0.0'
            echo 'for r in range(3):'
            echo '    s = np.cumsum(x); d = np.diff(s); c += s[-1] + d.sum()'
            echo 't = clock() - t0' ;;
  esac
  echo "print('T %.6f\nCHK %.10g' % (t, c))"
}

for n in "${names[@]}"; do
  zpa_program "$n" > "$work/$n.zpa"
  cp "$work/$n.zpa" "$work/$n.m"
  numpy_program "$n" > "$work/$n.py"
done
for ((r = 0; r < runs; ++r)); do
  for n in "${names[@]}"; do
    bench_record "zpa $n" "$("$zpa" "$work/$n.zpa")"
    if ((have_octave)); then
      bench_record "octave $n" "$(cd "$work" && octave --no-gui -q "$n.m" 2> /dev/null)"
    fi
    if ((have_numpy)); then bench_record "numpy $n" "$("$python" "$work/$n.py")"; fi
  done
done

printf 'elementwise operations on 10^7 doubles, best of %d runs (seconds)\n' "$runs"
printf '%-8s %9s %9s %9s %8s %8s %8s  %s\n' program zpa octave numpy /octave /numpy /faster checksums
for n in "${names[@]}"; do
  bench_peer_row 8 "$n"
done
