#!/usr/bin/env bash
# A shaded 50 x 50 surface (4,802 triangles) with edges, box, grids and
# axes at 640 x 480 on the cairo table beside matplotlib's plot_surface
# drawn by Agg, on this machine in one run: milliseconds per frame, the
# ratio (ours / matplotlib's), and the painter's comparisons against its
# budget.
#
# usage: bench/figure/run_surface_bench.sh [--build-dir DIR] [--frames N]
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=build
frames=10
while (($#)); do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build "$build_dir" -j 2 --target kx_surface_bench > /dev/null
export FONTCONFIG_FILE="$PWD/shell/drawing/fonts.conf"
# One run per benchmark: the CSV reporter wants the same counters in every row.
bench() {
  "$build_dir"/bin/kx_surface_bench --benchmark_min_time=1 --benchmark_format=csv \
    --benchmark_filter="$1" 2>/dev/null
}
ours=$(bench Surface50WithEdges)
ordering=$(bench Surface50OrderOnly)
peer=$(/usr/bin/python3 bench/figure/surface_render_mpl.py "$frames")
echo "$peer" | head -1
frame=$(echo "$ours" | awk -F, '/Surface50WithEdges/ {print $4}')
order=$(echo "$ordering" | awk -F, '/Surface50OrderOnly/ {print $4}')
mframe=$(echo "$peer" | awk '/surface_50_ms/ {print $2}')
printf '%-34s %10s %12s %8s\n' scene "ours (ms)" "matplotlib" ratio
printf '%-34s %10.3f %12.3f %8.3f\n' "surface 50 x 50, edges, 640 x 480" "$frame" "$mframe" \
  "$(echo "$frame / $mframe" | bc -l)"
printf '%-34s %10.3f\n' "  of which the ordering" "$order"
# The label column of the ordering's row: its triangles and comparisons.
echo "painter: $(echo "$ordering" | grep 'Surface50OrderOnly' | cut -d, -f8 | tr -d '"')"
