# A list of complex numbers grown one value at a time by append (the
# peer of the matrix languages' z = [z v]).
import os
import time


def complex_row(n):
    t0 = time.perf_counter()
    z = []
    for k in range(1, n + 1):
        z.append(complex(k % 7, k % 5))
    seconds = time.perf_counter() - t0
    print('%d %.6f %d %d %d' % (n, seconds, len(z), sum(v.real for v in z), sum(v.imag for v in z)))


n = int(os.environ['KX_BENCH_N'])
for size in (n, 2 * n, 4 * n):
    complex_row(size)
