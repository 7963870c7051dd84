# The twin of struct_write.zpa: a dict holding a NumPy array, written in
# place (Python passes the same object; nothing is copied).
import time
import numpy as np
def record(s, k):
    s['data'][k - 1] = k
    s['count'] += 1
    return s
N = 20000
s = {'data': np.zeros(100000), 'count': 0}
t0 = time.perf_counter()
for k in range(1, N + 1):
    s = record(s, k)
t = time.perf_counter() - t0
print('struct_write %.6f %.10g' % (t, s['data'].sum() + s['count']))
