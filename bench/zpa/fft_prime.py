# Whole arrays: the first fft of a prime length (100003) in fresh memory (NumPy).
import numpy as np
y = np.fft.fft(np.random.rand(100003))
print('%d' % y.size)
