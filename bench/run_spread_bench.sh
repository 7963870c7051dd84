#!/usr/bin/env bash
# A command that runs short of room runs again: what that costs for a
# spread of many values, t = [c{:}] with c = num2cell(1:N). The script
# writes the start of each of its runs to standard error (a time, so that
# every run shows) and how long its own run took; the wall time of the
# whole program, less that of a program that does nothing (the start),
# over the time of its last run is what running again cost: 1 for a
# command that ran once.
# Run with the console's default block (the whole limit, split again when
# an area runs short) and from a small first block that grows (-m 64M),
# and beside GNU Octave's time for the same spread.
#
# usage: bench/run_spread_bench.sh [--build-dir DIR] [N...]   (default N: 400000 1000000)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
if [ "${1:-}" = "--build-dir" ]; then
  build="$2"
  shift 2
fi
sizes="${*:-400000 1000000}"
zpa="$build/bin/zpa"
[ -x "$zpa" ] || { echo "no release console at $zpa (cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release; ninja -C build zpa)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }

printf '%-9s %-12s %6s %8s %9s %8s %8s\n' N start runs growths work_s run_s work/run
echo "1;" > "$work/empty.zpa"
for n in $sizes; do
  cat > "$work/spread.zpa" <<EOF
fprintf(2, 'run started %.6f\n', posixtime());
t0 = tic;
c = num2cell(1:$n);
t = [c{:}];
fprintf(2, 'run took %.6f s\n', toc(t0));
fprintf('%d values\n', numel(t));
EOF
  for start in default "-m 64M"; do
    options=()
    [ "$start" = default ] || read -r -a options <<< "$start"
    t0=$(now)
    "$zpa" "${options[@]}" "$work/empty.zpa" > /dev/null
    t1=$(now)
    "$zpa" "${options[@]}" "$work/spread.zpa" > "$work/out" 2> "$work/err"
    t2=$(now)
    runs=$(grep -c 'run started' "$work/err" || true)
    growths=$(grep -c 'KX memory expanded' "$work/err" || true)
    last=$(grep 'run took' "$work/err" | tail -1 | awk '{print $3}')
    wall=$(echo "($t2 - $t1) - ($t1 - $t0)" | bc -l)
    printf '%-9s %-12s %6d %8d %9.3f %8.3f %8.2f\n' "$n" "$start" "$runs" "$growths" "$wall" \
      "$last" "$(echo "$wall / $last" | bc -l)"
  done
  if command -v octave > /dev/null; then
    octave --no-gui -q --eval "t0 = tic; c = num2cell(1:$n); t = [c{:}]; fprintf('%-9d %-12s %6d %8s %9s %8.3f\n', $n, 'octave', 1, '-', '-', toc(t0))" 2> /dev/null
  fi
done
