#!/usr/bin/env bash
# Constant factors of the call path and of fresh memory: the programs of
# bench/constants/ with the release console (build/bin/zpa) and, beside it,
# their twins with GNU Octave (.m) and CPython with NumPy (.py) when those
# are installed (a missing peer is skipped).
#   pass_element  a field or a cell element passed to numel and size, at
#                 10, 10^3 and 10^5 elements, against a variable: seconds
#                 per call
#   fresh_block   the first whole-array expression of a fresh process over
#                 10^7 values and the same expression warm; y = x + 1 into
#                 a new variable, first and warm
#   struct_write  s = record(s, k), 2*10^4 calls, where record writes one
#                 element of a field of 10^5 doubles and a counter
#   scalar_classes  a char element read, two chars compared, a logical
#                 added to a double, each beside its doubles: seconds per
#                 iteration
#   fields_by_name  isfield(s, w), s.(w) and s.(w) = k at 10, 1000 and
#                 4000 fields (Python: a dict): seconds per call
#   element_access  p(j).x and c{j} read and written in a structure array
#                 and a cell array of 2000, beside s.x and x(j) (Python:
#                 a list of dicts, a list): seconds per iteration
#   text_pieces   split of a line of four fields, sscanf of a piece and of
#                 a text, the tail of a piece (Octave: strsplit, str2double
#                 for text_to_number; Python: str.split, float, a slice):
#                 seconds per call
# Every program prints "row seconds checksum"; the figure of a row is the
# best over --runs runs of the program (each a fresh process), which for
# pass_element is itself the best of 3 inside the program. The table gives
# each time, the ratios of ZPA's time to the faster and to the slower peer
# (below 1: ZPA is faster), and "ok" when every checksum agrees with ZPA's
# to 1e-6 relative.
#
# With ZPA_BASELINE set to another zpa program (a release build of an
# earlier commit), that program runs every program too, in its own column,
# and the last column is its time over ZPA's.
#
# usage: bench/run_call_constants.sh [--runs N] [--build-dir DIR] [PROGRAM...]
#   --runs N         best of N runs (default 3)
#   --build-dir DIR  the release build folder (default build/)
#   PROGRAM          pass_element fresh_block struct_write scalar_classes fields_by_name
#                    element_access text_pieces (default all)
# environment:
#   ZPA_BASELINE     a second zpa program timed beside the first
#   PYTHON           the CPython program (default /usr/bin/python3)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/peers.sh

runs=3
build_dir=build
bench_read_options "$@"
programs=("${bench_words[@]}")
((${#programs[@]})) ||
  programs=(pass_element fresh_block struct_write scalar_classes fields_by_name element_access
    text_pieces)

bench_console ||
  bench_stop "no release console $zpa: build it with cmake --build $build_dir --target zpa"
bench_baseline || bench_stop "ZPA_BASELINE $baseline is not a program"
python=${PYTHON:-/usr/bin/python3}
bench_find_peers

export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
results=$(mktemp)
trap 'rm -f "$results"' EXIT

# Appends "language row seconds checksum" for every row a run printed; a
# failing run is reported by name and the others go on.
run_one() {
  local language=$1
  shift
  local out
  if ! out=$("$@" 2> /dev/null); then
    echo "$language failed: $*" >&2
    return 0
  fi
  awk -v l="$language" 'NF == 3 { print l, $1, $2, $3 }' <<< "$out" >> "$results"
}

for program in "${programs[@]}"; do
  base=bench/constants/$program
  if [ ! -f "$base.zpa" ]; then
    echo "no program $base.zpa" >&2
    exit 2
  fi
  # Rounds that run every language once, so that load from elsewhere falls
  # on all alike.
  for ((r = 0; r < runs; ++r)); do
    run_one zpa "$zpa" "$base.zpa"
    [ -n "$baseline" ] && run_one before "$baseline" "$base.zpa"
    ((have_octave)) && run_one octave octave --no-gui --norc --quiet "$base.m"
    ((have_numpy)) && run_one numpy "$python" "$base.py"
  done
done

awk -v baseline="${baseline:+1}" '
  function ratio(a, b) { return (a == "" || b == "" || b == 0) ? "-" : sprintf("%.2f", a / b) }
  function show(t) { return t == "" ? "-" : sprintf("%.6g", t) }
  {
    key = $1 SUBSEP $2
    if (!(key in best) || $3 < best[key]) best[key] = $3
    sum[key] = $4
    if (!($2 in seen)) { seen[$2] = 1; order[++rows] = $2 }
  }
  END {
    printf "%-24s %11s %11s %11s %11s %7s %7s %6s", "row", "zpa", "before", "octave", "numpy", "/fast", "/slow", "check"
    if (baseline) printf " %8s", "before/zpa"
    printf "\n"
    for (i = 1; i <= rows; ++i) {
      r = order[i]
      z = best["zpa", r]; b = best["before", r]; o = best["octave", r]; n = best["numpy", r]
      fast = o; slow = n
      if (fast == "" || (n != "" && n < fast)) fast = n
      if (slow == "" || (o != "" && o > slow)) slow = o
      check = "ok"
      split("before octave numpy", langs, " ")
      for (j = 1; j <= 3; ++j) {
        k = langs[j] SUBSEP r
        if (!(k in sum)) continue
        d = sum[k] - sum["zpa", r]; if (d < 0) d = -d
        m = sum["zpa", r]; if (m < 0) m = -m
        if (d > 1e-6 * (m > 1 ? m : 1)) check = "DIFF"
      }
      printf "%-24s %11s %11s %11s %11s %7s %7s %6s", r, show(z), show(b), show(o), show(n), ratio(z, fast), ratio(z, slow), check
      if (baseline) printf " %8s", ratio(b, z)
      printf "\n"
    }
  }' "$results"
