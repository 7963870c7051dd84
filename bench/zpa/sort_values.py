# Sorting: 10^6 doubles in a scrambled order, sorted six times with and six
# times without the index output (NumPy).
import numpy as np
n = 1000000
x = np.mod(np.arange(1, n + 1) * 0.6180339887498949, 1)
t = 0.0
for k in range(1, 7):
    y = np.sort(x + k)
    v = x - k
    i = np.argsort(v, kind="stable")
    z = v[i]
    t = t + y[0] + z[-1] + (i[0] + 1) + (i[-1] + 1)
print("%.6f" % t)
