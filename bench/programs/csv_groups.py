# A CSV file written line by line, read back and summed by group: each line
# holds a group name, a count and an amount; the sums by group are kept in
# dictionaries.
import os
import time


def csv_groups(n):
    t0 = time.perf_counter()
    with open('groups.csv', 'w') as f:
        f.write('group,count,amount\n')
        for k in range(1, n + 1):
            f.write('g%d,%d,%.2f\n' % (k * 37 % 53, k % 10, k * 7919 % 100003 / 100))
    totals = {}
    counts = {}
    with open('groups.csv') as f:
        f.readline()
        for line in f:
            group, count, amount = line.rstrip('\n').split(',')
            if group in totals:
                totals[group] += float(amount)
                counts[group] += int(count)
            else:
                totals[group] = float(amount)
                counts[group] = int(count)
    seconds = time.perf_counter() - t0
    weighted = 0
    for i, group in enumerate(totals, 1):
        weighted += i * totals[group]
    print('%d %.6f %d %d %.2f' % (n, seconds, len(totals), sum(counts.values()), weighted))


n = int(os.environ['KX_BENCH_N'])
for size in (n, 2 * n, 4 * n):
    csv_groups(size)
