# sorted and sorted(set) of 10^5 short texts.
import time
N = 100000
c = ['key%d' % ((k * 48271) % 30011) for k in range(1, N + 1)]
t0 = time.perf_counter()
s = sorted(c)
u = sorted(set(c))
t = time.perf_counter() - t0
print('T %.6f\nCHK %.10g' % (t, len(u) + len(s[0]) + len(s[-1]) + len(u[-1])))
