# Nested containers grown element by element: a list of lists, and a list
# in a dictionary's entry.
import os
import time


def nested_cells(n):
    t0 = time.perf_counter()
    c = []
    s = {'f': []}
    for k in range(1, n + 1):
        c.append([])
        for j in range(1, 4):
            c[k - 1].append(k * j)
        s['f'].append('%d' % k)
    seconds = time.perf_counter() - t0
    total = 0
    for k in range(n):
        total += c[k][2] + len(s['f'][k])
    print('%d %.6f %d %d %d' % (n, seconds, len(c), len(s['f']), total))


n = int(os.environ['KX_BENCH_N'])
for size in (n, 2 * n, 4 * n):
    nested_cells(size)
