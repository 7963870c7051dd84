# Start and end positions of a pattern on a text of about 10 MB (re.finditer).
import time, re
N = 1200000
text = ''.join('w%d ' % ((k * 48271) % 1000003) for k in range(1, N + 1))
t0 = time.perf_counter()
m = [(x.start(), x.end()) for x in re.finditer(r'[0-9]*7 ', text)]
t = time.perf_counter() - t0
print('T %.6f\nCHK %.10g' % (t, len(m) + sum(e - 1 - s for s, e in m)))
