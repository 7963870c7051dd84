# Whole arrays: sin over 10^7 doubles (NumPy).
import numpy as np
d = 2 * np.arange(1, 10**7 + 1) / 1e7
s = np.sin(d)
print('%.3f' % s.sum())
