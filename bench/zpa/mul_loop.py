# A scalar loop inside a function: ten million steps of s = s + i*0.5.
def accumulate(n):
    s = 0.0
    for i in range(1, n + 1):
        s = s + i * 0.5
    return s

print("%.1f" % accumulate(10000000))
