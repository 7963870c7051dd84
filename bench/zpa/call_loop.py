# A loop of calls to a two-argument function: three million calls.
def hypot2(x, y):
    return x * x + y * y

def sweep(n):
    s = 0.0
    for i in range(1, n + 1):
        s = s + hypot2(i * 1e-3, 0.5)
    return s

print("%.1f" % sweep(3000000))
