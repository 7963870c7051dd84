# A word count: a text of n words from a vocabulary of about 2000, split at
# its blanks, each word counted in a dictionary.
import os
import time


def word_count(n):
    text = ' '.join('w%d' % ((k * 7919 + k // 7) % 2003) for k in range(1, n + 1))
    t0 = time.perf_counter()
    counts = {}
    for w in text.split(' '):
        if w in counts:
            counts[w] += 1
        else:
            counts[w] = 1
    seconds = time.perf_counter() - t0
    weighted = sum(i * c for i, c in enumerate(counts.values(), 1))
    print('%d %.6f %d %d' % (n, seconds, len(counts), weighted))


n = int(os.environ['KX_BENCH_N'])
for size in (n, 2 * n, 4 * n):
    word_count(size)
