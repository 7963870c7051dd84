#!/usr/bin/env bash
# fft of long real rows side by side with GNU Octave (FFTW) and NumPy
# (pocketfft): a power of two (2^20), a prime (1000003, the chirp
# transform) and a length of mixed factors (10^6 = 2^6 5^6), and with
# --complex the same lengths of complex rows. Each program builds its row,
# then times three transforms inside itself (tic/toc, perf_counter); a row
# of the table is the best of N runs of each program, run in rounds that
# run every program once, so that a burst of load from elsewhere falls on
# all alike. The checksums (sum of the magnitudes of the last result) must
# agree. Ratios say how many times ZPA's time is the peer's and the faster
# peer's (below 1: ZPA is faster).
#
# usage: bench/run_fft_bench.sh [--runs N] [--build-dir DIR] [--complex] [LENGTH...]
#   --runs N         best of N runs (default 5)
#   --build-dir DIR  the release build folder (default build/); configured
#                    and built with CMAKE_BUILD_TYPE=Release when its zpa is
#                    missing
#   --complex        complex rows (x + i·cos(k)) instead of real ones
#   LENGTH           lengths to run instead of 1048576 1000003 1000000
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/peers.sh
runs=5
build_dir=build
complex=0
bench_option() {
  bench_taken=0
  case "$1" in
    --complex) complex=1; bench_taken=1 ;;
  esac
}
bench_read_options "$@"
lengths=("${bench_words[@]}")
((${#lengths[@]})) || lengths=(1048576 1000003 1000000)
bench_console || bench_build_release zpa
# Debian's numpy (python3-numpy) lives with /usr/bin/python3.
python=/usr/bin/python3
bench_find_peers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

imag_zpa=""; imag_py=""
if ((complex)); then imag_zpa=" + 1i * cos(1:N)"; imag_py=" + 1j * np.cos(k)"; fi
write_programs() {  # N
  cat > "$work/fft_$1.zpa" <<EOF
N = $1;
x = sin((1:N) * 0.001) + mod((1:N) * 0.6180339887, 1)$imag_zpa;
tic;
for r = 1:3
  X = fft(x);
end
t = toc;
fprintf('T %.6f\nCHK %.10g\n', t, sum(abs(X)));
EOF
  cp "$work/fft_$1.zpa" "$work/fft_$1.m"
  cat > "$work/fft_$1.py" <<EOF
import time
import numpy as np
N = $1
k = np.arange(1, N + 1)
x = np.sin(k * 0.001) + np.mod(k * 0.6180339887, 1)$imag_py
t0 = time.perf_counter()
for r in range(3):
    X = np.fft.fft(x)
t = time.perf_counter() - t0
print('T %.6f\nCHK %.10g' % (t, np.abs(X).sum()))
EOF
}

for n in "${lengths[@]}"; do
  write_programs "$n"
  for ((r = 0; r < runs; ++r)); do
    bench_record "zpa $n" "$("$zpa" "$work/fft_$n.zpa")"
    if ((have_octave)); then
      bench_record "octave $n" "$(cd "$work" && octave --no-gui -q "fft_$n.m" 2> /dev/null)"
    fi
    if ((have_numpy)); then bench_record "numpy $n" "$("$python" "$work/fft_$n.py")"; fi
  done
done

printf 'fft of %s rows, three transforms, best of %d runs (seconds)\n' \
  "$( ((complex)) && echo complex || echo real)" "$runs"
printf '%-9s %9s %9s %9s %8s %8s %8s  %s\n' length zpa octave numpy /octave /numpy /faster checksums
for n in "${lengths[@]}"; do
  bench_peer_row 9 "$n"
done
