# Records sorted by two keys: a department number first, then a name. The
# records are tuples built in a loop and sorted on a key of both.
import os
import time


def sort_records(n):
    t0 = time.perf_counter()
    records = []
    for k in range(1, n + 1):
        records.append((k, 'n%.5d' % (k * 7919 % 49999), k * 31 % 17 + 1))
    ordered = sorted(records, key=lambda r: (r[2], r[1]))
    seconds = time.perf_counter() - t0
    total = 0
    for k, r in enumerate(ordered, 1):
        total += k * r[0] % 1000003
    first, last = ordered[0], ordered[-1]
    print('%d %.6f %d %s %s %d' % (n, seconds, first[2], first[1], last[1], total))


n = int(os.environ['KX_BENCH_N'])
for size in (n, 2 * n, 4 * n):
    sort_records(size)
