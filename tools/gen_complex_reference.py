#!/usr/bin/env python3
"""Writes the reference values of the complex elementary functions over a
grid of the plane (tests/lib/array/complex_reference.inc), computed with
mpmath (Debian's python3-mpmath) and rounded once to doubles.

The grid is every x + iy with x and y from the signed values of MAGNITUDES:
both zeros, a subnormal, tiny and huge moduli, the neighbours of 1 (so the
points near ±1 and ±i and on the branch cuts), and values past the
overflow of e^x; then the points around the branch points ±1 and ±i at
the distances of NEAR_DISTANCES in eight directions, and the points of
NEAR_EXPM1_ZEROS, next to the curve e^x cos y = 1 where the real part of
expm1 vanishes. Each value is computed at two precisions, and again at
higher ones until the doubles agree.

A zero part of an argument on a branch cut stands for the side of the
cut its sign names: it is replaced by a nonzero part of that sign far below
any double (1e-600), so that the value is the limit from that side. asin
and acos of x ± 0i with x > 1 take the other side (the language's real
functions). The inverse reciprocal functions are f(1/z), with 1/(x ± 0i) =
1/x ± 0i and 1/(±0 + iy) = ±0 − i/y; at z = 0 they are left to the
special values, as are the poles.
Zero parts of the values are compared without their signs (the special
values' table checks those).

Run: tools/gen_complex_reference.py > tests/lib/array/complex_reference.inc
"""
import sys

import mpmath
from mpmath import mp, mpc, mpf

MAGNITUDES = [0.0, 4e-320, 1e-300, 1e-20, 1e-5, 0.5, 1 - 2.0**-53, 1.0, 1 + 2.0**-52, 2.0,
              30.0, 711.0, 1e8, 1e20, 1e300]

NEAR_DISTANCES = [1e-3, 1e-9, 2.0**-40]

# x = -log(cos y) rounded, for y from small to huge.
NEAR_EXPM1_ZEROS = [(5.00000083325524e-07, 0.001), (0.13058424044372266, 0.5),
                    (1.0151232831406596, 1.2), (2.648783653978435, 1.5),
                    (2.2204460492503136e-16, -2e-08), (0.14813015527508458, 100.0),
                    (0.023690798202798485, 6.5), (1.8012162376768925, 1000000001234567.0)]

FUNCTIONS = ['exp', 'expm1', 'log', 'log2', 'log10', 'log1p', 'sqrt',
             'sin', 'cos', 'tan', 'sec', 'csc', 'cot',
             'sinh', 'cosh', 'tanh', 'sech', 'csch', 'coth',
             'asin', 'acos', 'atan', 'asec', 'acsc', 'acot',
             'asinh', 'acosh', 'atanh', 'asech', 'acsch', 'acoth']

RECIPROCAL_OF = {'asec': 'acos', 'acsc': 'asin', 'acot': 'atan',
                 'asech': 'acosh', 'acsch': 'asinh', 'acoth': 'atanh'}

SIDE = mpf('1e-600')

# Where each function has its cuts: on the real axis (x beyond the bounds)
# or on the imaginary axis (y beyond them).
REAL_AXIS_CUTS = {'log': (None, 0), 'log2': (None, 0), 'log10': (None, 0), 'sqrt': (None, 0),
                  'log1p': (None, -1), 'asin': (1, -1), 'acos': (1, -1), 'acosh': (None, 1),
                  'atanh': (1, -1)}
IMAGINARY_AXIS_CUTS = {'atan': (1, -1), 'asinh': (1, -1)}


def cut_side(name, x, y):
    """The zero part ('x' or 'y') that puts x + iy on a cut of name, or None."""
    for cuts, along, zero, which in ((REAL_AXIS_CUTS, x, y, 'y'), (IMAGINARY_AXIS_CUTS, y, x, 'x')):
        if name in cuts and isinstance(zero, float) and zero == 0:
            above, below = cuts[name]
            if (above is not None and along > above) or (below is not None and along < below):
                return which
    return None


def grid():
    values = []
    for m in MAGNITUDES:
        values += [m, -m]
    points = [(x, y) for x in values for y in values]
    for bx, by in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        for d in NEAR_DISTANCES:
            for k in range(8):
                angle = mpmath.pi * k / 4
                points.append((float(bx + d * mpmath.cos(angle)), float(by + d * mpmath.sin(angle))))
    return points + NEAR_EXPM1_ZEROS


def side(v):
    """A zero part as the side of the cut its sign names."""
    return SIDE if str(v)[0] != '-' else -SIDE


def base(name, z):
    if name == 'log2':
        return mpmath.log(z) / mpmath.log(2)
    if name == 'log10':
        return mpmath.log(z) / mpmath.log(10)
    if name == 'expm1':
        return mpmath.expm1(z)
    if name == 'log1p':
        return mpmath.log1p(z)
    return getattr(mpmath, name)(z)


def exact(name, x, y):
    """The value for doubles x, y at the current precision."""
    if name in RECIPROCAL_OF:
        inner = RECIPROCAL_OF[name]
        if y == 0:
            u, v = mpf(1) / mpf(x), y
        elif x == 0:
            u, v = x, -mpf(1) / mpf(y)
        else:
            w = mpf(1) / mpc(x, y)
            u, v = w.real, w.imag
        return value(inner, u, v)
    return value(name, x, y)


def value(name, x, y):
    xs, ys = mpf(x), mpf(y)
    which = cut_side(name, x, y)
    if which == 'y':
        ys = side(y)
        if name in ('asin', 'acos') and xs > 1:
            ys = -ys
    elif which == 'x':
        xs = side(x)
    return base(name, mpc(xs, ys))


def to_double(v):
    try:
        return float(v)
    except OverflowError:
        return float('inf') if v > 0 else float('-inf')


def reference(name, x, y):
    last = None
    for digits in (800, 1000, 2000):
        mp.dps = digits
        try:
            v = exact(name, x, y)
        except (ZeroDivisionError, ValueError):
            return None  # a pole
        if v is None or not (mpmath.isfinite(v.real) and mpmath.isfinite(v.imag)):
            return None
        pair = (to_double(v.real), to_double(v.imag))
        if pair == last:
            return pair
        last = pair
    sys.exit('no agreement for %s(%r, %r)' % (name, x, y))


def literal(v):
    if v != v:
        return 'kNaN'
    if v in (float('inf'), float('-inf')):
        return 'kInf' if v > 0 else '-kInf'
    return v.hex()


def main():
    points = grid()
    out = sys.stdout
    out.write('// Generated by tools/gen_complex_reference.py: do not edit.\n')
    out.write('// Grid points (x, y), then for each function its value at every point\n')
    out.write('// ({kNaN, kNaN} where the value is left to the special values).\n')
    out.write('inline constexpr int kReferencePointCount = %d;\n' % len(points))
    out.write('inline constexpr double kReferencePoints[][2] = {\n')
    for x, y in points:
        out.write('    {%s, %s},\n' % (literal(x), literal(y)))
    out.write('};\n')
    out.write('inline constexpr const char* kReferenceFunctions[] = {\n')
    out.write('    %s};\n' % ', '.join('"%s"' % f for f in FUNCTIONS))
    out.write('inline constexpr double kReferenceValues[][%d][2] = {\n' % len(points))
    for name in FUNCTIONS:
        out.write('    {  // %s\n' % name)
        for x, y in points:
            r = reference(name, x, y)
            if r is None:
                r = (float('nan'), float('nan'))
            out.write('        {%s, %s},\n' % (literal(r[0]), literal(r[1])))
        out.write('    },\n')
    out.write('};\n')


if __name__ == '__main__':
    main()
