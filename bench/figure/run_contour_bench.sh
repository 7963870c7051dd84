#!/usr/bin/env bash
# contour beside GNU Octave's contourc on the same machine in one run:
# checks that the level lines of a smooth 40 x 50 grid are the same point
# sets per level (within 1e-12; start points and order may differ), then
# prints the best time of each on a 500 x 500 grid with 20 explicit levels
# (timed with tic/toc inside each program) and their ratio.
#
# usage: bench/figure/run_contour_bench.sh [--build-dir DIR]
#   --build-dir DIR  the release build folder (default build/), configured
#                    and built with CMAKE_BUILD_TYPE=Release when needed
# Needs Debian's octave for the comparison; without it only the runtime's
# time is printed.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=build
if [ "${1:-}" = "--build-dir" ]; then build_dir=$2; fi
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build "$build_dir" --target zpa > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build_dir/bin/zpa" bench/figure/contour_grid.zpa > "$work/zpa.txt"
ours=$(awk '/^time/ { print $2 }' "$work/zpa.txt")
if ! command -v octave > /dev/null; then
  printf 'contour 500 x 500, 20 levels: %.2f ms (Octave not installed)\n' "$(echo "$ours * 1000" | bc -l)"
  exit 0
fi
octave --no-gui -q bench/figure/contour_grid.m > "$work/octave.txt" 2> /dev/null
peer=$(awk '/^time/ { print $2 }' "$work/octave.txt")

python3 - "$work/zpa.txt" "$work/octave.txt" <<'PY'
import sys
def points(path):
    sets = {}
    for line in open(path):
        if line.startswith('time'):
            continue
        v, x, y = map(float, line.split())
        sets.setdefault(v, []).append((x, y))
    return sets
def unique(ps):
    ps = sorted(ps)
    out = []
    for p in ps:
        if not any(abs(p[0] - q[0]) <= 1e-12 and abs(p[1] - q[1]) <= 1e-12 for q in out[-8:]):
            out.append(p)
    return out
a, b = points(sys.argv[1]), points(sys.argv[2])
ok = sorted(a) == sorted(b)
worst = 0.0
for v in sorted(b):
    pa, pb = unique(a.get(v, [])), unique(b[v])
    if len(pa) != len(pb):
        ok = False
        print('level %g: %d points against %d' % (v, len(pa), len(pb)))
        continue
    for p, q in zip(pa, pb):
        worst = max(worst, abs(p[0] - q[0]), abs(p[1] - q[1]))
print('40 x 50 grid, %d levels: %s (largest difference %.3g)'
      % (len(b), 'same point sets' if ok and worst <= 1e-12 else 'DIFFERENT', worst))
PY
printf '%-40s %12s %12s %8s\n' "contour 500 x 500, 20 levels" "runtime (ms)" "Octave (ms)" "ratio"
printf '%-40s %12.2f %12.2f %8.2f\n' "" "$(echo "$ours * 1000" | bc -l)" \
  "$(echo "$peer * 1000" | bc -l)" "$(echo "$ours / $peer" | bc -l)"
