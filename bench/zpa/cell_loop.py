# Cell arrays read element by element: loops over Python lists of 10^4,
# 10^5 and 10^6 numbers reading every element once each (c[k]), then every
# element of the 10^5 one as a one-element slice (c[k:k+1]).
def brace_sum(c):
    s = 0.0
    for k in range(len(c)):
        s = s + c[k]
    return s


def paren_sum(c):
    s = 0.0
    for k in range(len(c)):
        x = c[k:k + 1]
        s = s + x[0]
    return s


for n in (10**4, 10**5, 10**6):
    print('%d %.0f' % (n, brace_sum([float(v) for v in range(1, n + 1)])))
print('%.0f' % paren_sum([float(v) for v in range(1, 10**5 + 1)]))
