# The twin of fields_by_name.zpa: a dict of 10, 1000 and 4000 keys, the
# last one added: w in d, d[w] and d[w] = k.
import time
K = 20000
for F in (10, 1000, 4000):
    s = {}
    for j in range(1, F + 1): s['w%d' % j] = j
    w = 'w%d' % F
    best = [float('inf')] * 3
    for r in range(3):
        t0 = time.perf_counter()
        for k in range(K): t = w in s
        best[0] = min(best[0], time.perf_counter() - t0)
        t0 = time.perf_counter()
        for k in range(K): v = s[w]
        best[1] = min(best[1], time.perf_counter() - t0)
        t0 = time.perf_counter()
        for k in range(1, K + 1): s[w] = k
        best[2] = min(best[2], time.perf_counter() - t0)
    print('isfield_%d %.9f %d' % (F, best[0] / K, t))
    print('field_read_%d %.9f %d' % (F, best[1] / K, v == F or v == K))
    print('field_write_%d %.9f %d' % (F, best[2] / K, s[w] == K))
