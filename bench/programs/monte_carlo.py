# A scalar Monte Carlo loop: pi from the share of random points of the unit
# square that fall inside the quarter circle. The three languages draw from
# generators of their own, so the checksum says whether the estimate lies
# within six standard deviations of pi.
import math
import os
import random
import time


def monte_carlo(n):
    t0 = time.perf_counter()
    hits = 0
    for k in range(n):
        x = random.random()
        y = random.random()
        if x * x + y * y <= 1:
            hits += 1
    seconds = time.perf_counter() - t0
    estimate = 4 * hits / n
    print('%d %.6f %d %d' % (n, seconds, n, abs(estimate - math.pi) < 10 / math.sqrt(n)))


n = int(os.environ['KX_BENCH_N'])
for size in (n, 2 * n, 4 * n):
    monte_carlo(size)
