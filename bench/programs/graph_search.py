# A breadth-first search over adjacency lists: a ring of n nodes with a
# chord from each node, the lists grown by append, then the distances from
# node 1 found with a deque.
import collections
import os
import time


def graph_search(n):
    t0 = time.perf_counter()
    adj = [[] for u in range(n + 1)]
    for u in range(1, n + 1):
        v = u % n + 1
        adj[u].append(v)
        adj[v].append(u)
        w = u * 7919 % n + 1
        if w != u:
            adj[u].append(w)
            adj[w].append(u)
    dist = [-1] * (n + 1)
    dist[1] = 0
    queue = collections.deque([1])
    reached = 1
    while queue:
        u = queue.popleft()
        for v in adj[u]:
            if dist[v] < 0:
                dist[v] = dist[u] + 1
                reached += 1
                queue.append(v)
    seconds = time.perf_counter() - t0
    print('%d %.6f %d %d %d' % (n, seconds, reached, max(dist), sum(dist[1:])))


n = int(os.environ['KX_BENCH_N'])
for size in (n, 2 * n, 4 * n):
    graph_search(size)
