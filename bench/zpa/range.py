# Whole arrays: the range 1..10^7 in fresh memory (NumPy).
import numpy as np
k = np.arange(1, 10**7 + 1, dtype=float)
print('%d' % k[-1])
