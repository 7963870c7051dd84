# A 5 x 5 binomial filter run three times over an image of n rows and 1024
# columns with SciPy's convolve2d, rounded down to whole levels after each
# pass.
import os
import time

import numpy as np
from scipy.signal import convolve2d


def conv2_filter(n):
    w = 1024
    i = np.arange(1, n + 1).reshape(-1, 1)
    j = np.arange(1, w + 1)
    img = ((i * 31 + j * 17 + i * j) % 256).astype(float)
    kernel = np.outer([1, 4, 6, 4, 1], [1, 4, 6, 4, 1]).astype(float)
    t0 = time.perf_counter()
    for p in range(3):
        img = np.floor(convolve2d(img, kernel, mode='same') / 256)
    seconds = time.perf_counter() - t0
    print('%d %.6f %d %d' % (n, seconds, img.sum(), img[n // 2 - 1, w // 2 - 1]))


n = int(os.environ['KX_BENCH_N'])
for size in (n, 2 * n, 4 * n):
    conv2_filter(size)
