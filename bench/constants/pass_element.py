# A field or a cell element passed to a builtin, against a variable (the
# twin of pass_element.zpa: a dict entry and a list element to np.size).
import time
import numpy as np
K = 100000
chk = 0
for n in (10, 1000, 100000):
    v = np.mod(np.arange(1, n + 1) * 0.6180339887, 1)
    s = {'data': v, 'name': 'x'}
    c = [v]
    best = [float('inf')] * 4
    for r in range(3):
        t0 = time.perf_counter()
        for k in range(K): y = np.size(v)
        best[0] = min(best[0], time.perf_counter() - t0)
        t0 = time.perf_counter()
        for k in range(K): y = np.size(s['data'])
        best[1] = min(best[1], time.perf_counter() - t0)
        t0 = time.perf_counter()
        for k in range(K): y = np.size(c[0])
        best[2] = min(best[2], time.perf_counter() - t0)
        t0 = time.perf_counter()
        for k in range(K): y = np.shape(c[0])[0]
        best[3] = min(best[3], time.perf_counter() - t0)
    chk += y
    print('numel_variable_%d %.9f %d' % (n, best[0] / K, n))
    print('numel_field_%d %.9f %d' % (n, best[1] / K, n))
    print('numel_cell_%d %.9f %d' % (n, best[2] / K, n))
    print('size_cell_%d %.9f %d' % (n, best[3] / K, chk))
