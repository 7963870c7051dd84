#!/usr/bin/env bash
# The figure renderer on cairo beside matplotlib's Agg back end, on this
# machine in one run: milliseconds per 640 x 480 frame of ten lines of
# 1,000 points with markers, ticks, grid and legend, and of one line of
# 100,000 points, and the ratios (ours / matplotlib's).
#
# usage: bench/figure/run_figure_bench.sh [--build-dir DIR] [--frames N]
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=build
frames=20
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
cmake --build "$build_dir" -j 3 --target kx_figure_bench > /dev/null
export FONTCONFIG_FILE="$PWD/shell/drawing/fonts.conf"
ours=$("$build_dir"/bin/kx_figure_bench --benchmark_min_time=1 --benchmark_format=csv 2>/dev/null)
peer=$(/usr/bin/python3 bench/figure/figure_render_mpl.py "$frames")
echo "$peer" | head -1
ten=$(echo "$ours" | awk -F, '/TenLines/ {print $4}')
long=$(echo "$ours" | awk -F, '/Line100k/ {print $4}')
mten=$(echo "$peer" | awk '/ten_lines_ms/ {print $2}')
mlong=$(echo "$peer" | awk '/line_100k_ms/ {print $2}')
printf '%-28s %10s %12s %8s\n' scene "ours (ms)" "matplotlib" ratio
printf '%-28s %10.3f %12.3f %8.3f\n' "10 lines x 1000, markers" "$ten" "$mten" "$(echo "$ten / $mten" | bc -l)"
printf '%-28s %10.3f %12.3f %8.3f\n' "1 line x 100000" "$long" "$mlong" "$(echo "$long / $mlong" | bc -l)"
