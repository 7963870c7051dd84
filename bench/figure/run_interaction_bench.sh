#!/usr/bin/env bash
# One mouse move of a drag on a line of 10,000 points (tracking, a handler
# that moves the point, refresh and a 640 x 480 repaint through cairo)
# beside matplotlib's set_data plus canvas.draw(), and the hit test on
# 100,000 points beside a plain loop, on this machine in one run.
#
# usage: bench/figure/run_interaction_bench.sh [--build-dir DIR] [--moves N]
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=build
moves=50
while (($#)); do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --moves) moves=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build "$build_dir" -j 3 --target kx_interaction_bench > /dev/null
export FONTCONFIG_FILE="$PWD/shell/drawing/fonts.conf"
ours=$("$build_dir"/bin/kx_interaction_bench --benchmark_min_time=1 --benchmark_format=csv 2>/dev/null)
peer=$(/usr/bin/python3 bench/figure/figure_interaction_mpl.py "$moves")
echo "$peer" | head -1
move=$(echo "$ours" | awk -F, '/DragMove10kLine/ {print $4}')
hit=$(echo "$ours" | awk -F, '/HitTest100k"/ {print $4}')
loop=$(echo "$ours" | awk -F, '/HitTest100kPlainLoop/ {print $4}')
mmove=$(echo "$peer" | awk '/move_ms/ {print $2}')
printf '%-34s %10s %12s %8s\n' measure ours peer ratio
printf '%-34s %10.3f %12.3f %8.3f\n' "move, 10000 points (ms)" "$move" "$mmove" "$(echo "$move / $mmove" | bc -l)"
printf '%-34s %10.3f %12.3f %8.3f\n' "hit test, 100000 points (us)" "$hit" "$loop" "$(echo "$hit / $loop" | bc -l)"
