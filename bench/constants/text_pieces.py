# The twin of text_pieces.zpa: str.split, float of a list's element and of
# a str, and a slice of an element.
import time
K = 100000
l = '12345,item17,45.123,3'
p = l.split(',')
q = p[2]


def empty():
    for k in range(K): pass
    return 0


def split():
    for k in range(K): pieces = l.split(',')
    return len(pieces)


def number_of_element():
    for k in range(K): v = float(p[2])
    return v


def number_of_text():
    for k in range(K): v = float(q)
    return v


def tail_of_element():
    for k in range(K): g = p[1][4:]
    return ord(g[0]) + ord(g[1])


rows = [('empty_loop', empty, '%d'), ('split', split, '%d'),
        ('number_of_element', number_of_element, '%.6f'),
        ('number_of_text', number_of_text, '%.6f'), ('text_to_number', number_of_text, '%.6f'),
        ('tail_of_element', tail_of_element, '%d')]
for name, f, form in rows:
    best = float('inf')
    for r in range(3):
        t0 = time.perf_counter()
        value = f()
        best = min(best, time.perf_counter() - t0)
    print(('%s %.9f ' + form) % (name, best / K, value))
