#!/usr/bin/python3
"""matplotlib's Agg back end drawing the scenes of figure_render_bench.cpp.

Ten lines of 1,000 points with round markers, grid, ticks and a legend,
and one line of 100,000 points, at 640 x 480 pixels with path
simplification off. Prints the mean milliseconds per frame of each scene.
"""
import math
import sys
import time

import matplotlib

matplotlib.use("Agg")
matplotlib.rcParams["path.simplify"] = False
import matplotlib.pyplot as plt  # noqa: E402


def frame_ms(fig, frames):
    fig.canvas.draw()  # fonts and caches before timing
    start = time.perf_counter()
    for _ in range(frames):
        fig.canvas.draw()
    return (time.perf_counter() - start) * 1000 / frames


def ten_lines():
    fig = plt.figure(figsize=(6.4, 4.8), dpi=100)
    ax = fig.add_axes([80 / 640, 40 / 480, 540 / 640, 420 / 480])
    x = [i * 0.01 for i in range(1000)]
    for k in range(10):
        y = [k + 0.5 * math.sin(v * 3 + k) for v in x]
        ax.plot(x, y, "-o", linewidth=1.5 * 0.72, markersize=5 * 0.72, label=f"line {k}")
    ax.set_xlim(0, 10)
    ax.set_ylim(-1.5, 10.5)
    ax.grid(True)
    ax.legend(loc="upper right")
    return fig


def long_line():
    fig = plt.figure(figsize=(6.4, 4.8), dpi=100)
    ax = fig.add_axes([80 / 640, 40 / 480, 540 / 640, 420 / 480])
    n = 100000
    x = [i * 0.001 for i in range(n)]
    y = [math.sin(v * 7) * math.cos(i * 0.0003) for i, v in enumerate(x)]
    ax.plot(x, y, "-", linewidth=1.5 * 0.72)
    ax.set_xlim(0, 100)
    ax.set_ylim(-1.2, 1.2)
    ax.grid(True)
    return fig


def main():
    frames = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    print(f"matplotlib {matplotlib.__version__} Agg, path.simplify off")
    print(f"ten_lines_ms {frame_ms(ten_lines(), frames):.3f}")
    print(f"line_100k_ms {frame_ms(long_line(), frames):.3f}")


if __name__ == "__main__":
    main()
