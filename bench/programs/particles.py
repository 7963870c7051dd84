# Particles in a list of dictionaries: each holds a position and a velocity,
# moved for ten steps of a spring and turned back at the walls.
import os
import time


def particles(n):
    t0 = time.perf_counter()
    p = []
    for j in range(1, n + 1):
        p.append({'x': j * 37 % 101 / 101 - 0.5, 'v': j * 53 % 97 / 97 - 0.5})
    dt = 0.01
    for step in range(10):
        for q in p:
            q['v'] = q['v'] - dt * q['x']
            q['x'] = q['x'] + dt * q['v']
            if abs(q['x']) > 0.45:
                q['v'] = -q['v']
    seconds = time.perf_counter() - t0
    sx = 0
    sv = 0
    for q in p:
        sx += q['x']
        sv += abs(q['v'])
    print('%d %.6f %.9f %.9f' % (n, seconds, sx, sv))


n = int(os.environ['KX_BENCH_N'])
for size in (n, 2 * n, 4 * n):
    particles(size)
