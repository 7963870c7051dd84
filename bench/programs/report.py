# A report built from texts made with the % operator: a line per item and a
# subtotal after every hundred items, joined at the end.
import os
import time


def report(n):
    t0 = time.perf_counter()
    parts = ['Report of %d items\n' % n]
    subtotal = 0
    for k in range(1, n + 1):
        amount = k * 7919 % 10007 / 4
        subtotal += amount
        code = 'code-%d' % (k * 31 % 997)
        parts.append('  item %6d  %-12s %12.2f\n' % (k, code, amount))
        if k % 100 == 0:
            parts.append('Subtotal after %d items: %.2f\n' % (k, subtotal))
    text = ''.join(parts)
    seconds = time.perf_counter() - t0
    print('%d %.6f %d %d' % (n, seconds, len(text), sum(text.encode())))


n = int(os.environ['KX_BENCH_N'])
for size in (n, 2 * n, 4 * n):
    report(size)
