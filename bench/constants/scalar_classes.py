# The twin of scalar_classes.zpa: a character of a str and an element of a
# list read, two one-character strs and two floats compared, a bool added
# to a float.
import time
K = 1000000
a = 'acgt'; b = [float(ord(ch)) for ch in a]; x = 'c'; y = 'g'; p = 99.0; q = 103.0; t = True


def timed(f):
    t0 = time.perf_counter()
    value = f()
    return time.perf_counter() - t0, value


def empty():
    for k in range(K): pass
    return 0


def char_element():
    for k in range(K): c = a[1]
    return ord(c)


def double_element():
    for k in range(K): c = b[1]
    return c


def char_compare():
    for k in range(K): v = x != y
    return int(v)


def double_compare():
    for k in range(K): v = p != q
    return int(v)


def plus_logical():
    s = 0.0
    for k in range(K): s = s + t
    return s / K


def plus_one():
    s = 0.0
    for k in range(K): s = s + 1
    return s / K


rows = [('empty_loop', empty), ('char_element', char_element), ('double_element', double_element),
        ('char_compare', char_compare), ('double_compare', double_compare),
        ('plus_logical', plus_logical), ('plus_one', plus_one)]
for name, f in rows:
    best = float('inf')
    for r in range(3):
        spent, value = timed(f)
        best = min(best, spent)
    print('%s %.9f %d' % (name, best / K, value))
