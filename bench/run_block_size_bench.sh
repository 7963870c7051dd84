#!/usr/bin/env bash
# Times builtins on small values with the release console (build/bin/zpa) in
# a small memory block (-M 64M) and in the default one (the whole limit:
# half the physical memory, at most 2047 MiB), side by side. A builtin's
# cost must follow its data, not the size of the block: the ratio (default
# over 64 MiB) should stay at most 1.1.
#
# Each figure is the best of a few runs of the time per call, measured inside
# the program with tic and toc over a loop (after a few warm-up calls), so
# that the start-up, which maps the block, is not counted.
#
# usage: bench/run_block_size_bench.sh [--runs N] [--calls N] [--build-dir DIR]
#   --runs N         best of N runs (default 5)
#   --calls N        calls per timed loop (default 2000)
#   --build-dir DIR  the release build folder (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
calls=2000
build_dir=build
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --calls) calls=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    -h|--help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
zpa="$build_dir/bin/zpa"
if [[ ! -x "$zpa" ]]; then
  echo "no $zpa: build the release configuration first (scripts/run.sh builds it)" >&2
  exit 2
fi
export OPENBLAS_NUM_THREADS=1

# The statements timed: the builtins named by the cost rule, then others
# that take buffers of the free space.
statements=(
  "s = dumpvar(3);"
  "s = dumpvar('x', {1, 'ab'});"
  "s = sprintf('%d', 3);"
  "s = sprintf('%.17g', pi);"
  "s = regexp('abcabc', 'b');"
  "s = strrep('abcabc', 'b', 'x');"
  "s = base64encode('abc');"
  "s = md5('abc');"
  "s = sscanf('1 2 3', '%g');"
  "s = mathml(1);"
)

# Microseconds per call, the best of the runs.
time_statement() {
  local statement=$1 memory=$2 best=""
  local program="n = $calls; for k = 1:10; $statement end; tic; for k = 1:n; $statement end; fprintf('%.4f\\n', toc / n * 1e6);"
  for ((r = 0; r < runs; ++r)); do
    local t
    # shellcheck disable=SC2086
    t=$("$zpa" $memory -e "$program" | tail -n 1)
    if [[ -z "$best" ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

printf '%-34s %12s %12s %7s\n' "statement" "64M (us)" "default (us)" "ratio"
for statement in "${statements[@]}"; do
  small=$(time_statement "$statement" "-M 64M")
  large=$(time_statement "$statement" "")
  ratio=$(awk -v a="$small" -v b="$large" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }')
  printf '%-34s %12s %12s %7s\n' "$statement" "$small" "$large" "$ratio"
done
