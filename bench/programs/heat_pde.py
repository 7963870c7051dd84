# The explicit heat equation on 1000 points by NumPy slices: every step
# updates the inner points from the slices of their neighbours. n is the
# number of steps.
import os
import time

import numpy as np


def heat_pde(steps):
    m = 1000
    x = np.arange(m) / (m - 1)
    u = x * (1 - x)
    u[m // 2 - 1] = 1
    r = 0.4
    t0 = time.perf_counter()
    for s in range(steps):
        u[1:-1] = u[1:-1] + r * (u[:-2] - 2 * u[1:-1] + u[2:])
    seconds = time.perf_counter() - t0
    print('%d %.6f %.9f %.12f' % (steps, seconds, u.sum(), u[m // 4 - 1]))


n = int(os.environ['KX_BENCH_N'])
for size in (n, 2 * n, 4 * n):
    heat_pde(size)
