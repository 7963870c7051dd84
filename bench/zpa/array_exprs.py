# Whole arrays: elementwise expressions over 10^7 doubles, several
# statements in a row (NumPy).
import numpy as np
n = 10000000
b = np.arange(1, n + 1) / n
c = 1 - b
d = 2 * b
a = b * c + np.sin(d)
e = a * a - b / (c + 1)
f = np.exp(-b) + np.sqrt(d) * c
g = np.abs(e - f) + b ** 2
print("%.3f %.3f %.3f" % (a.sum(), e.sum(), g.sum()))
