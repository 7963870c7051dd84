#!/usr/bin/env bash
# Times the set, text and regexp kernels of bench/kernels/ (ismember of 10^6
# doubles, strrep and regexp over a 10 MB text, sort and unique of 10^5
# texts) with the release build of the console (build/bin/zpa), side by side
# with their twins in GNU Octave (.m) and CPython with NumPy (.py), in one
# run. Each program times its own kernel and prints "T seconds" and
# "CHK checksum"; the figures are the best of N rounds, each round running
# every language once, so that a burst of load falls on all alike. The
# ratios say how many times ZPA's time is the peer's (below 1: ZPA is
# faster). A checksum that differs from ZPA's is marked with "!".
#
# With ZPA_BASELINE set to another zpa program (for example a release build
# of an earlier commit) that program runs each ZPA program too, in the same
# rounds, as the "before" column, and "gain" is its time over ZPA's.
#
# usage: bench/run_kernels_bench.sh [--runs N] [--build-dir DIR] [PROGRAM...]
#   --runs N         best of N rounds (default 3)
#   --build-dir DIR  the release build folder (default build/)
#   PROGRAM          names of programs in bench/kernels/ without extension
#                    (default: all)
# environment:
#   ZPA_BASELINE     a second zpa program timed beside the first
#   PYTHON           a CPython with NumPy (default /usr/bin/python3)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/peers.sh

runs=3
build_dir=build
bench_read_options "$@"
programs=("${bench_words[@]}")
if ((${#programs[@]} == 0)); then
  for f in bench/kernels/*.zpa; do programs+=("$(basename "$f" .zpa)"); done
fi

bench_console || bench_stop "no $zpa: build the release configuration first" \
  "(cmake -S . -B $build_dir -G Ninja -DCMAKE_BUILD_TYPE=Release; ninja -C $build_dir zpa)"
bench_baseline || bench_stop "ZPA_BASELINE: no program $baseline"
python=${PYTHON:-/usr/bin/python3}
bench_find_peers
((have_numpy)) || echo "no CPython with NumPy at $python: no Python column"
((have_octave)) || echo "octave not installed: no Octave column"

export OPENBLAS_NUM_THREADS=1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Runs one language on one program and appends "T CHK" to its file; a run
# that fails or prints no time leaves "- -".
run_one() {
  local out=$1; shift
  local text
  if text=$("$@" 2> /dev/null); then
    awk '$1 == "T" { t = $2 } $1 == "CHK" { c = $2 } END { print (t == "" ? "-" : t), (c == "" ? "-" : c) }' \
      <<< "$text" >> "$out"
  else
    echo "- -" >> "$out"
  fi
}

languages=()
[ -n "$baseline" ] && languages+=(before)
languages+=(zpa)
((have_octave)) && languages+=(octave)
((have_numpy)) && languages+=(python)

for ((r = 1; r <= runs; r++)); do
  for p in "${programs[@]}"; do
    for l in "${languages[@]}"; do
      case "$l" in
        before) run_one "$tmp/$p.$l" "$baseline" "bench/kernels/$p.zpa" ;;
        zpa) run_one "$tmp/$p.$l" "$zpa" "bench/kernels/$p.zpa" ;;
        octave) run_one "$tmp/$p.$l" octave --no-gui --norc --quiet "bench/kernels/$p.m" ;;
        python) run_one "$tmp/$p.$l" "$python" "bench/kernels/$p.py" ;;
      esac
    done
  done
done

# The best time of each language, then the table.
best() {
  awk '$1 != "-" && (b == "" || $1 + 0 < b + 0) { b = $1; c = $2 } END { print (b == "" ? "-" : b), (c == "" ? "-" : c) }' "$1"
}
echo "best of $runs rounds, seconds; ratios: zpa time over the peer's"
header=$(printf '%-14s' program)
for l in "${languages[@]}"; do header+=$(printf ' %10s' "$l"); done
((have_octave)) && header+=$(printf ' %10s' zpa/octave)
((have_numpy)) && header+=$(printf ' %10s' zpa/python)
[ -n "$baseline" ] && header+=$(printf ' %8s' gain)
echo "$header"
for p in "${programs[@]}"; do
  declare -A t=() c=()
  for l in "${languages[@]}"; do
    read -r t[$l] c[$l] < <(best "$tmp/$p.$l")
  done
  line=$(printf '%-14s' "$p")
  for l in "${languages[@]}"; do
    mark=""
    [ "$l" != zpa ] && [ "${c[$l]}" != "${c[zpa]}" ] && mark="!"
    line+=$(printf ' %10s' "${t[$l]}$mark")
  done
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
  ((have_octave)) && line+=$(printf ' %10s' "$(ratio "${t[zpa]}" "${t[octave]}")")
  ((have_numpy)) && line+=$(printf ' %10s' "$(ratio "${t[zpa]}" "${t[python]}")")
  [ -n "$baseline" ] && line+=$(printf ' %8s' "$(ratio "${t[before]}" "${t[zpa]}")")
  echo "$line"
  unset t c
done
