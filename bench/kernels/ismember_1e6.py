# ismember of 10^6 doubles in 10^6 doubles (NumPy isin).
import time
import numpy as np
N = 1000000
k = np.arange(1, N + 1, dtype=np.float64)
a = np.mod(k * 48271, 1000003); b = np.mod(k * 16807, 2000003)
t0 = time.perf_counter()
m = np.isin(a, b)
t = time.perf_counter() - t0
print('T %.6f\nCHK %.10g' % (t, m.sum()))
