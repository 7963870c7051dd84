# Table rows collected in a list, one tuple per row, then printed to a file
# line by line with the % operator.
import os
import time


def table_rows(n):
    t0 = time.perf_counter()
    rows = []
    for k in range(1, n + 1):
        name = 'item%d' % (k * 7919 % 10007)
        rows.append((k, name, k * 37 % 1000 / 8))
    chars = 0
    total = 0
    with open('rows.txt', 'w') as f:
        for row in rows:
            line = '%6d  %-10s %10.3f\n' % row
            chars += len(line)
            total += row[2]
            f.write(line)
    seconds = time.perf_counter() - t0
    print('%d %.6f %d %d %.3f' % (n, seconds, len(rows), chars, total))


n = int(os.environ['KX_BENCH_N'])
for size in (n, 2 * n, 4 * n):
    table_rows(size)
