# Structure field updates in a loop: a damped oscillator kept in four
# fields of a structure, two million steps.
class Point:
    pass


def oscillate(n):
    p = Point()
    p.x = 1.0
    p.v = 0.0
    p.k = 0.25
    p.steps = 0
    for i in range(1, n + 1):
        p.v = p.v - p.k * p.x * 1e-3
        p.x = p.x + p.v * 1e-3
        p.steps = p.steps + 1
    return p


p = oscillate(2000000)
print("%.9f %.9f %d" % (p.x, p.v, p.steps))
