# NumPy on the data of bench/reduction_kernels_bench.cpp, row for row: the
# median and the best processor time of each call over KX_BENCH_RUNS runs
# (default 50), in ms. Run it pinned to one core with one BLAS thread and glibc's memory kept
# (so that the result of a call reuses warm pages rather than fresh ones from
# the system), as the kernels run:
#
#   OPENBLAS_NUM_THREADS=1 MALLOC_MMAP_THRESHOLD_=2147483647 \
#   MALLOC_TRIM_THRESHOLD_=2147483647 taskset -c 2 /usr/bin/python3 \
#   bench/reduction_kernels_numpy.py
#
# and beside it `taskset -c 2 build/bin/kx_bench
# --benchmark_filter=Vector\|Find --benchmark_repetitions=20` (the CPU
# column). KX_NUMPY_ROWS limits the rows (names separated by spaces).
import os
import time

import numpy as np

runs = int(os.environ.get("KX_BENCH_RUNS", "50"))
rows = os.environ.get("KX_NUMPY_ROWS", "").split()
n = 10_000_000


def sequence(count):
    # the scrambled sequence of the C++ benchmark, in [-0.5, 0.5)
    k = np.arange(1, count + 1, dtype=np.float64)
    x = np.mod(k * 0.6180339887498949, 1)
    return np.mod(x * 7919 + k * 0.7548776662466927, 1) - 0.5


def times(f):
    result = []
    for _ in range(runs):
        start = time.process_time()
        f()
        result.append(time.process_time() - start)
    return sorted(result)


def row(name, f):
    if rows and name not in rows:
        return
    f()  # the first call maps its result's pages
    t = times(f)
    print(f"{name:24s} median {1e3 * t[len(t) // 2]:8.2f} ms  best {1e3 * t[0]:8.2f} ms",
          flush=True)


v = sequence(n)
w = -v
hundred = 100 * v
row("SumVector", lambda: v.sum())
row("MeanVector", lambda: v.mean())
row("MaxVector", lambda: v.max())
row("MaxVectorWithPosition", lambda: (v.max(), v.argmax()))
row("MinVector", lambda: v.min())
row("DotVector", lambda: np.dot(v, w))
row("NormVector", lambda: np.linalg.norm(v))
row("RoundVector", lambda: np.round(hundred))
row("FloorVector", lambda: np.floor(hundred))
row("FindVector", lambda L=v > 0.25: np.flatnonzero(L))
for permille in (1000, 500, 10):
    threshold = -1.0 if permille >= 1000 else 0.5 - permille / 1000
    kept = np.where(v > threshold, v, 0.0)
    row(f"FindDouble/{permille}", lambda x=kept: np.flatnonzero(x))
    row(f"FindLogical/{permille}", lambda L=v > threshold: np.flatnonzero(L))
