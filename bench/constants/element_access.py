# The twin of element_access.zpa: a list of dicts, a list, a dict and a
# list of floats.
import time
m = 2000
K = 1000000
p = [{'x': 0.0, 'v': 1.0} for _ in range(m)]
c = [0.0] * m
s = {'x': 0.0, 'v': 1.0}
x = [0.0] * m


def loop_with_j():
    for k in range(1, K + 1): j = k % m
    return j + 1


def struct_array_field_read():
    for k in range(1, K + 1): j = k % m; a = p[j]['x']
    return p[0]['v']


def struct_array_field_write():
    for k in range(1, K + 1): j = k % m; p[j]['x'] = k
    return p[1]['x'] - p[0]['x']


def cell_element_read():
    for k in range(1, K + 1): j = k % m; a = c[j]
    return len(c)


def cell_element_write():
    for k in range(1, K + 1): j = k % m; c[j] = k
    return c[1] - c[0]


def struct_field_read():
    for k in range(1, K + 1): j = k % m; a = s['x']
    return s['v']


def struct_field_write():
    for k in range(1, K + 1): j = k % m; s['x'] = k
    return s['x'] == K


def matrix_element_read():
    for k in range(1, K + 1): j = k % m; a = x[j]
    return x[j]


rows = [loop_with_j, struct_array_field_read, struct_array_field_write, cell_element_read,
        cell_element_write, struct_field_read, struct_field_write, matrix_element_read]
for f in rows:
    best = float('inf')
    for r in range(3):
        t0 = time.perf_counter()
        value = f()
        best = min(best, time.perf_counter() - t0)
    print('%s %.9f %d' % (f.__name__, best / K, value))
