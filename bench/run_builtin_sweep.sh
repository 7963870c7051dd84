#!/usr/bin/env bash
# The builtin sweep: times the rows of bench/sweep/builtins.zpa (common
# builtins at realistic sizes: statistics, reductions along dimension 1,
# norms, decompositions, find, round, unique, fft2, conv, conv2, texts read
# by cellfun, loops over cell arrays, a stencil and a normalisation written
# with slices, values passed on to calls and assignments) with the release
# console (build/bin/zpa) and, beside it, bench/sweep/builtins.py with
# NumPy/SciPy and bench/sweep/builtins.m with GNU Octave when they are
# installed (a missing peer is skipped). Every program builds the same data
# and prints "row seconds checksum": the best wall time of a few runs
# inside the program, so start-up and data building are left out. The
# table gives each time, the ratios of ZPA's time to each peer's (below 1:
# ZPA is faster) and "ok" when the peers' checksums agree with ZPA's to
# 1e-6 relative (rounding apart, the same result), else the checksums.
#
# Every program runs with the same BLAS and LAPACK on one thread
# (OPENBLAS_NUM_THREADS=1, OMP_NUM_THREADS=1): the system's (whatever
# libblas.so.3 and liblapack.so.3 point to), or with --openblas the OpenBLAS
# of Debian's libopenblas0-pthread for all of them, through
# LD_LIBRARY_PATH in their commands alone. OPENBLAS_CORETYPE and
# OPENBLAS_L2_SIZE, where set, are left out of those commands (OpenBLAS
# then picks the kernel for the processor); the kernel that NumPy's
# OpenBLAS runs is printed first.
#
# With ZPA_BASELINE set to another zpa program (a release build of an
# earlier commit), that program runs the sweep too, in its own column.
#
# usage: bench/run_builtin_sweep.sh [--runs N] [--openblas] [--build-dir DIR] [ROW...]
#   --runs N         best of N runs (default 3)
#   --openblas       all programs on OpenBLAS (see above)
#   --build-dir DIR  the release build folder (default build/)
#   ROW              rows to run (default all): cov mtimes norm svd eig_sym
#                    svd_vectors pinv sum1 mean1 sum2 prod1 any1 all1 dot
#                    norm_vector find round floor unique fft2 conv
#                    cellfun_sscanf str2double cell_index_4 cell_for_4
#                    cell_index_5 cell_for_5 cell_index_6 cell_for_6
#                    cellfun_4 map_outputs_4 cellfun_5 map_outputs_5
#                    cellfun_6 map_outputs_6
#                    conv2_small conv2_50_3 conv2_50_5 conv2_201_5
#                    conv2_500_3 conv2_500_5 conv2_2000_3 conv2_2000_5
#                    conv2_201_3_full conv2_201_3_valid conv2_2000_5_full
#                    conv2_2000_5_valid stencil_201 stencil_201_inline
#                    normalise_100 normalise_100_inline sum_vector
#                    values passed on, at 10^3, 10^5 and 10^7 elements
#                    (_3, _5, _7): assign assign_field assign_cell
#                    assign_struct pass_numel pass_size pass_isempty
#                    pass_class pass_function pass_anon pass_handle
#                    pass_return pass_struct pass_field pass_cell
#                    pass_field_function pass_cell_function pass_written
#                    objective_capture; mean_vector; solvers whose
#                    objective captured 10^6 points: fzero_capture_6
#                    fminsearch_capture_6; results grown in a loop at
#                    10^4 and 10^5 elements (_4, _5): grow_end
#                    (x(end+1) = k) grow_cell (c{k} = k) grow_cell_end
#                    (c{end+1} = k) grow_struct (s(k).a = k) grow_join
#                    (j = [j p{k} ','])
#
# A program that fails is named on standard error with its exit status;
# the others still run, the table shows the rows gathered (a row a program
# did not reach shows "-") and the script then exits 1.
# environment:
#   ZPA_BASELINE     a second zpa program timed beside the first
#   PYTHON           the CPython program (default /usr/bin/python3)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/peers.sh

runs=3
openblas=0
build_dir=build
bench_option() {
  bench_taken=0
  case "$1" in
    --openblas) openblas=1; bench_taken=1 ;;
  esac
}
bench_read_options "$@"
rows=("${bench_words[@]}")

bench_console ||
  bench_stop "no release console $zpa: build it with cmake --build $build_dir --target zpa"
bench_baseline || bench_stop "ZPA_BASELINE: no program $baseline"
python=${PYTHON:-/usr/bin/python3}
bench_find_peers numpy scipy

multiarch=$(gcc -print-multiarch 2> /dev/null || echo x86_64-linux-gnu)
blas_path=""
if ((openblas)); then
  blas_path="/usr/lib/$multiarch/openblas-pthread"
  if [ ! -e "$blas_path/libblas.so.3" ]; then
    echo "--openblas: no $blas_path/libblas.so.3 (Debian package libopenblas0-pthread)" >&2
    exit 2
  fi
fi

# Runs a command with the sweep's environment: the chosen BLAS on one
# thread, the rows asked for, no OpenBLAS kernel settings.
run_peer() {
  env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 \
    KX_BENCH_RUNS="$runs" KX_SWEEP_ROWS="${rows[*]:-}" \
    LD_LIBRARY_PATH="$blas_path${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$@"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if ((have_numpy)); then
  run_peer "$python" -c '
import ctypes, ctypes.util, numpy
try:
    lib = ctypes.CDLL("libopenblas.so.0")
    lib.openblas_get_corename.restype = ctypes.c_char_p
    print("BLAS: OpenBLAS, kernel", lib.openblas_get_corename().decode())
except (OSError, AttributeError):
    print("BLAS: the system library (not OpenBLAS)")' || true
fi

failed=0
# Runs one program of the sweep into its file; a failure is named with
# the end of what the program wrote on standard error (kept out of sight
# otherwise: Octave writes a harmless message at exit), and the sweep goes
# on.
sweep() {
  local name=$1 out=$2
  shift 2
  local status=0
  run_peer "$@" > "$out" 2> "$out.err" || status=$?
  if ((status != 0)); then
    echo "$name: the sweep program failed (exit $status):" >&2
    tail -n 5 "$out.err" >&2
    failed=1
  fi
}

files=()
headers=()
sweep zpa "$tmp/zpa" "$zpa" bench/sweep/builtins.zpa
files+=("$tmp/zpa"); headers+=("zpa")
if [ -n "$baseline" ]; then
  sweep before "$tmp/baseline" "$baseline" bench/sweep/builtins.zpa
  files+=("$tmp/baseline"); headers+=("before")
fi
if ((have_numpy)); then
  sweep numpy "$tmp/numpy" "$python" bench/sweep/builtins.py
  files+=("$tmp/numpy"); headers+=("numpy")
else
  echo "python3-numpy or python3-scipy missing: no NumPy column"
fi
if ((have_octave)); then
  sweep octave "$tmp/octave" octave --no-gui --norc --quiet bench/sweep/builtins.m
  files+=("$tmp/octave"); headers+=("octave")
else
  echo "octave not installed: no Octave column"
fi

# One row per operation, in the order the programs first report them
# (a program that failed may have stopped early): the times, zpa/peer
# ratios for every peer column, and the checksum check against zpa's.
awk -v headers="${headers[*]}" '
  BEGIN {
    split(headers, header, " ")
    files = ARGC - 1
    for (i = 1; i < ARGC; i++) column[ARGV[i]] = i
  }
  {
    f = column[FILENAME]; t[f, $1] = $2; c[f, $1] = $3
    if (!($1 in seen)) { seen[$1] = 1; order[++count] = $1 }
  }
  function agree(x, y) {
    return x == y || (x - y) * (x - y) <= 1e-12 * (x * x + y * y)
  }
  END {
    printf "%-22s", "row"
    for (f = 1; f <= files; f++) printf " %10s", header[f]
    for (f = 2; f <= files; f++) if (header[f] != "before") printf " %9s", "/" header[f]
    printf "  check\n"
    for (i = 1; i <= count; i++) {
      op = order[i]; printf "%-22s", op
      for (f = 1; f <= files; f++) printf " %10s", ((f, op) in t ? t[f, op] : "-")
      for (f = 2; f <= files; f++) {
        if (header[f] == "before") continue
        if ((1, op) in t && (f, op) in t && t[f, op] > 0) printf " %9.2f", t[1, op] / t[f, op]
        else printf " %9s", "-"
      }
      check = "ok"
      if (!((1, op) in c)) check = "-"
      for (f = 2; f <= files && (1, op) in c; f++) {
        if ((f, op) in c && !agree(c[1, op], c[f, op])) {
          check = "differ: " c[1, op]
          for (g = 2; g <= files; g++) check = check " " header[g] " " c[g, op]
        }
      }
      printf "  %s\n", check
    }
  }' "${files[@]}"
exit "$failed"
