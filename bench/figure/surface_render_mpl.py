#!/usr/bin/python3
"""matplotlib's plot_surface drawn by Agg: the scene of surface_render_bench.cpp.

A 50 x 50 surface (2,401 quadrilateral faces) coloured by height through
viridis, with black edges of 0.5 pixel, the 3-D axes with their panes,
grids, ticks and labels, at 640 x 480 pixels. Prints the mean milliseconds
per frame.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

from figure_render_mpl import frame_ms  # noqa: E402  the same timing as the 2-D scenes


def surface():
    fig = plt.figure(figsize=(6.4, 4.8), dpi=100)
    ax = fig.add_subplot(projection="3d")
    t = np.linspace(-8, 8, 50)
    x, y = np.meshgrid(t, t)
    r2 = x * x + y * y
    z = np.sin(np.sqrt(r2)) * np.exp(-0.05 * r2)
    ax.plot_surface(x, y, z, rstride=1, cstride=1, cmap="viridis", edgecolor="k",
                    linewidth=0.5 * 0.72)
    ax.set_xlabel("x")
    ax.set_ylabel("y")
    ax.set_zlabel("z")
    ax.set_zlim(-1, 1)
    return fig


def main():
    frames = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    print(f"matplotlib {matplotlib.__version__} Agg, plot_surface 50 x 50 with edges")
    print(f"surface_50_ms {frame_ms(surface(), frames):.3f}")


if __name__ == "__main__":
    main()
