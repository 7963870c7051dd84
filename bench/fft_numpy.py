"""NumPy's FFT (pocketfft) on the data sizes of the numeric benchmark.

Prints one JSON object: for each "complex" and "real" and each length, the
best time in milliseconds of numpy.fft.fft over the same kind of data as
bench/numeric_bench.cpp (uniform values in [-1, 1); a real input gives the
full complex output, as fft does). Run it with Debian's python3, whose numpy
is python3-numpy.
"""
import json
import sys
import timeit

import numpy as np

LENGTHS = [1 << 10, 1 << 16, 1 << 20, 3 << 14, 1000, 10007, 100003]


def best_ms(data, repeat=5):
    number = max(1, int(2e6 // len(data)))
    times = timeit.repeat(lambda: np.fft.fft(data), number=number, repeat=repeat)
    return min(times) / number * 1e3


def main():
    rng = np.random.default_rng(1)
    result = {"numpy": np.__version__, "complex": {}, "real": {}}
    for n in LENGTHS:
        real = rng.uniform(-1.0, 1.0, n)
        cplx = real + 1j * rng.uniform(-1.0, 1.0, n)
        result["complex"][str(n)] = best_ms(cplx)
        result["real"][str(n)] = best_ms(real)
    json.dump(result, sys.stdout)
    print()


if __name__ == "__main__":
    main()
