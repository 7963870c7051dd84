#!/usr/bin/python3
"""matplotlib's Agg back end as the peer of one mouse move of the drag
benchmark: a line of 10,000 points at 640 x 480 pixels, one point moved,
set_data and canvas.draw(). Prints the mean milliseconds per move.
"""
import math
import sys
import time

import matplotlib

matplotlib.use("Agg")
matplotlib.rcParams["path.simplify"] = False
import matplotlib.pyplot as plt  # noqa: E402


def main():
    moves = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    n = 10000
    x = [i * 0.001 for i in range(n)]
    y = [math.sin(i * 0.007) for i in range(n)]
    fig = plt.figure(figsize=(6.4, 4.8), dpi=100)
    ax = fig.add_axes([80 / 640, 40 / 480, 540 / 640, 420 / 480])
    (line,) = ax.plot(x, y, "-", linewidth=1.5 * 0.72)
    ax.set_xlim(0, n * 0.001)
    ax.set_ylim(-1.5, 1.5)
    ax.grid(True)
    fig.canvas.draw()
    start = time.perf_counter()
    for k in range(moves):
        y[5000] = math.sin(5000 * 0.007) + ((k % 40) - 20) * 0.01
        line.set_data(x, y)
        fig.canvas.draw()
    ms = (time.perf_counter() - start) * 1000 / moves
    print(f"matplotlib {matplotlib.__version__}")
    print(f"move_ms {ms:.3f}")


main()
