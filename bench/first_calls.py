# First calls against later calls (NumPy): each operation runs once on fresh
# memory and again, at the same size, after its first result is deleted.
# Prints "operation first later" in seconds (bench/run_zpa_bench.sh
# --first-calls).
import time

import numpy as np

n = 10000000
b = np.random.rand(n)
c = np.random.rand(n)
x = np.random.rand(100003)
A = np.random.rand(1000, 1000)
B = np.random.rand(1000, 1000)
s = np.random.rand(2000000)
operations = [
    ("fft_prime", lambda: np.fft.fft(x)),
    ("sort", lambda: np.sort(s)),
    ("product", lambda: A @ B),
    ("linspace", lambda: np.linspace(0, 1, n)),
    ("zeros", lambda: np.zeros(n) + 0),  # + 0 touches the pages, as zeros does in the block
    ("rand", lambda: np.random.rand(n)),
    ("times", lambda: b * c),
    ("sin", lambda: np.sin(b)),
]
for name, operation in operations:
    times = []
    for _ in range(2):
        start = time.perf_counter()
        r = operation()
        times.append(time.perf_counter() - start)
        del r
    print("%s %.4f %.4f" % (name, times[0], times[1]))
