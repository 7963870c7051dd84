# Whole arrays: 10^7 zeros in fresh memory, every page of them read (NumPy).
import numpy as np
z = np.zeros(10**7)
print('%g' % z.sum())
