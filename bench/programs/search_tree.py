# A binary search tree of nested lists, [key, left, right], built by
# recursive insertion of n pseudo-random keys and walked recursively in
# order.
import os
import time


def insert(t, key):
    if not t:
        return [key, [], []]
    if key < t[0]:
        t[1] = insert(t[1], key)
    else:
        t[2] = insert(t[2], key)
    return t


def walk(t, count, total, level):
    if not t:
        return count, total, level - 1
    count, total, left = walk(t[1], count, total, level + 1)
    count += 1
    total += count * (t[0] % 1000)
    count, total, right = walk(t[2], count, total, level + 1)
    return count, total, max(left, right)


def search_tree(n):
    t0 = time.perf_counter()
    tree = []
    key = 12345
    for k in range(n):
        key = key * 16807 % 2147483647
        tree = insert(tree, key)
    count, total, deepest = walk(tree, 0, 0, 1)
    seconds = time.perf_counter() - t0
    print('%d %.6f %d %d %d' % (n, seconds, count, total, deepest))


n = int(os.environ['KX_BENCH_N'])
for size in (n, 2 * n, 4 * n):
    search_tree(size)
