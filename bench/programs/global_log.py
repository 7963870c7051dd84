# A global log: a function called in a loop appends each value it is given
# to a global list.
import os
import time

LOG = []


def record(value):
    LOG.append(value)


def global_log(n):
    global LOG
    LOG = []
    t0 = time.perf_counter()
    for k in range(1, n + 1):
        record(k * 7 % 11)
    seconds = time.perf_counter() - t0
    print('%d %.6f %d %d' % (n, seconds, len(LOG), sum(LOG)))


n = int(os.environ['KX_BENCH_N'])
for size in (n, 2 * n, 4 * n):
    global_log(size)
