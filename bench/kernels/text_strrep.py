# Two replacements on a text of about 10 MB (str.replace).
import time
N = 1200000
text = ''.join('w%d ' % ((k * 48271) % 1000003) for k in range(1, N + 1))
t0 = time.perf_counter()
r = text.replace('7 ', 'XYZ').replace('w1', '')
t = time.perf_counter() - t0
print('T %.6f\nCHK %.10g' % (t, len(r) + r.count('X')))
