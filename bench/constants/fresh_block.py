# The twin of fresh_block.zpa with NumPy.
import time
import numpy as np
N = 10000000
x = np.mod(np.arange(1, N + 1) * 0.6180339887, 1)
t0 = time.perf_counter()
y = np.exp(-x) * np.sin(3 * x) + x ** 2.5
m = (y > 0.3).sum()
first = time.perf_counter() - t0
chk = y.sum() + m
warm = float('inf')
for r in range(3):
    t0 = time.perf_counter()
    y = np.exp(-x) * np.sin(3 * x) + x ** 2.5
    m = (y > 0.3).sum()
    warm = min(warm, time.perf_counter() - t0)
t0 = time.perf_counter(); z = x + 1; first_plus = time.perf_counter() - t0
warm_plus = float('inf')
for r in range(3):
    t0 = time.perf_counter(); z = x + 1; warm_plus = min(warm_plus, time.perf_counter() - t0)
print('first_expression %.6f %.10g' % (first, chk))
print('warm_expression %.6f %.10g' % (warm, y.sum() + m))
print('first_plus %.6f %.10g' % (first_plus, z.sum()))
print('warm_plus %.6f %.10g' % (warm_plus, z.sum()))
