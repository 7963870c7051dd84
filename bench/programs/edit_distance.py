# The edit distance of a text of n characters and one of 200, by the table
# of distances between their prefixes (a list of lists), filled cell by
# cell.
import os
import time


def edit_distance(n):
    m = 200
    a = ''.join(chr(97 + (i * i * 7 + i) % 26) for i in range(1, n + 1))
    b = ''.join(chr(97 + (j * j * 5 + 3 * j) % 26) for j in range(1, m + 1))
    t0 = time.perf_counter()
    d = [[0] * (m + 1) for i in range(n + 1)]
    for i in range(n + 1):
        d[i][0] = i
    for j in range(m + 1):
        d[0][j] = j
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            cost = a[i - 1] != b[j - 1]
            d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost)
    seconds = time.perf_counter() - t0
    print('%d %.6f %d %d' % (n, seconds, d[n][m], sum(d[n])))


n = int(os.environ['KX_BENCH_N'])
for size in (n, 2 * n, 4 * n):
    edit_distance(size)
