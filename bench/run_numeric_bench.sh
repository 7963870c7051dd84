#!/usr/bin/env bash
# The numeric benchmark: the fft builtin side by side with FFTW 3
# (FFTW_ESTIMATE, one thread) and NumPy's pocketfft, for complex and real
# data of the lengths 2^10, 2^16, 2^20, 3 x 2^14, 1000 and the primes 10007
# and 100003, on this
# machine in one run; then interp1 of 10^6 queries on 10^5 points and
# delaunay of 2000 and 10000 points. Prints median times (ms), the ratios
# to FFTW and NumPy, and the relative L2 difference from FFTW's result.
#
# usage: bench/run_numeric_bench.sh [--build-dir DIR] [--repetitions N]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build
repetitions=3
while (($#)); do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --repetitions) repetitions=$2; shift 2 ;;
    -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build_dir" -j 3 --target kx_bench > /dev/null
ours=$(mktemp)
numpy=$(mktemp)
trap 'rm -f "$ours" "$numpy"' EXIT
"$build_dir/bin/kx_bench" --benchmark_filter='BM_Fft|BM_Interp1|BM_Delaunay' \
  --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
  --benchmark_format=json > "$ours"
# Debian's numpy (python3-numpy) lives with /usr/bin/python3.
/usr/bin/python3 bench/fft_numpy.py > "$numpy"
/usr/bin/python3 - "$ours" "$numpy" <<'PY'
import json, sys
ours = json.load(open(sys.argv[1]))["benchmarks"]
numpy = json.load(open(sys.argv[2]))
median = {}
error = {}
for b in ours:
    if b.get("aggregate_name") != "median":
        continue
    name = b["run_name"]
    median[name] = b["real_time"]
    if "relL2_vs_fftw" in b:
        error[name] = b["relL2_vs_fftw"]
print("kind     length    ours ms   FFTW ms  NumPy ms  ours/FFTW  ours/NumPy  relL2 vs FFTW")
for kind, flag in (("complex", 1), ("real", 0)):
    for n in (1024, 65536, 1048576, 49152, 1000, 10007, 100003):
        o = median.get(f"BM_FftOurs/{n}/{flag}")
        f = median.get(f"BM_FftFftw/{n}/{flag}")
        p = numpy[kind][str(n)]
        e = error.get(f"BM_FftOurs/{n}/{flag}", float("nan"))
        print(f"{kind:8} {n:7d} {o:10.4f} {f:9.4f} {p:9.4f} {o / f:10.2f} {o / p:11.2f}  {e:.2e}")
i = median.get("BM_Interp1/100000/1000000")
if i is not None:
    print(f"interp1, 10^6 queries on 10^5 points: {i:.1f} ms")
for n in (2000, 10000):
    d = median.get(f"BM_Delaunay/{n}")
    if d is not None:
        print(f"delaunay of {n} points: {d:.1f} ms")
print(f"(NumPy {numpy['numpy']}; FFTW's real transform writes n/2 + 1 outputs)")
PY
