# The rows of bench/sweep/builtins.zpa with NumPy/SciPy on the same data:
# one line "row seconds checksum" per row, the best wall time of
# KX_BENCH_RUNS runs (default 3). KX_SWEEP_ROWS limits the rows. Arrays
# are filled row by row as ZPA's reshape fills them; dimension 1 is axis 0.
import os
import time

import numpy as np
import scipy.signal

runs = int(os.environ.get("KX_BENCH_RUNS", "3"))
rows = os.environ.get("KX_SWEEP_ROWS", "").split()


def wanted(*names):
    return not rows or any(name in rows for name in names)


def sequence(n):
    k = np.arange(1, n + 1, dtype=np.float64)
    x = np.mod(k * 0.6180339887498949, 1)
    return np.mod(x * 7919 + k * 0.7548776662466927, 1) - 0.5


def matrix(n, m):
    # filled row by row, as ZPA's reshape fills
    return sequence(n * m).reshape((n, m))


def timed(f):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - start)
    return best


def report(name, seconds, checksum):
    print(f"{name} {seconds:.6f} {checksum:.10g}", flush=True)


if wanted("cov"):
    X = matrix(10000, 1000)
    report("cov", timed(lambda: np.cov(X, rowvar=False)), np.abs(np.cov(X, rowvar=False)).sum())
    del X

if wanted("norm", "eig_sym", "svd", "svd_vectors", "pinv", "mtimes"):
    A = matrix(1000, 1000)
    S = A + A.T
    if wanted("mtimes"):
        report("mtimes", timed(lambda: A @ A), np.abs(A @ A).sum())
    if wanted("norm"):
        report("norm", timed(lambda: np.linalg.norm(A, 2)), np.linalg.norm(A, 2))
    if wanted("svd"):
        report("svd", timed(lambda: np.linalg.svd(A, compute_uv=False)),
               np.linalg.svd(A, compute_uv=False).sum())
    if wanted("eig_sym"):
        report("eig_sym", timed(lambda: np.linalg.eigvalsh(S)), np.abs(np.linalg.eigvalsh(S)).sum())
    if wanted("svd_vectors"):
        U, D, Vt = np.linalg.svd(A)
        report("svd_vectors", timed(lambda: np.linalg.svd(A)), np.abs(U).sum() + np.abs(Vt).sum())
    if wanted("pinv"):
        report("pinv", timed(lambda: np.linalg.pinv(A)), np.abs(np.linalg.pinv(A)).sum())
    del A, S

if wanted("sum1", "mean1", "prod1", "sum2", "any1", "all1"):
    M = matrix(4000, 4000)
    if wanted("sum1"):
        report("sum1", timed(lambda: M.sum(axis=0)), np.abs(M.sum(axis=0)).sum())
    if wanted("mean1"):
        report("mean1", timed(lambda: M.mean(axis=0)), np.abs(M.mean(axis=0)).sum())
    if wanted("sum2"):
        report("sum2", timed(lambda: M.sum(axis=1)), np.abs(M.sum(axis=1)).sum())
    if wanted("prod1"):
        P = 1 + M / 1000
        report("prod1", timed(lambda: P.prod(axis=0)), P.prod(axis=0).sum())
        del P
    if wanted("any1"):
        L = M > 0.4999
        report("any1", timed(lambda: L.any(axis=0)), L.any(axis=0).sum())
        del L
    if wanted("all1"):
        L = M > -0.4999
        report("all1", timed(lambda: L.all(axis=0)), L.all(axis=0).sum())
        del L
    del M

if wanted("dot", "norm_vector", "find", "round", "floor", "unique"):
    v = sequence(10000000)
    if wanted("dot"):
        w = v[::-1].copy()
        report("dot", timed(lambda: np.dot(v, w)), np.dot(v, w))
        del w
    if wanted("norm_vector"):
        report("norm_vector", timed(lambda: np.linalg.norm(v)), np.linalg.norm(v))
    if wanted("find"):
        L = v > 0.25
        report("find", timed(lambda: np.flatnonzero(L)), (np.flatnonzero(L) + 1).sum())
        del L
    w = v * 100
    if wanted("round"):
        # ZPA and Octave round halves away from zero; np.round rounds them to even
        report("round", timed(lambda: np.round(w)), np.abs(np.round(w)).sum())
    if wanted("floor"):
        report("floor", timed(lambda: np.floor(w)), np.abs(np.floor(w)).sum())
    if wanted("unique"):
        u = np.round(v * 1e6)
        report("unique", timed(lambda: np.unique(u)), np.abs(np.unique(u)).sum() + np.unique(u).size)
        del u
    del v, w

if wanted("fft2"):
    F = matrix(2048, 2048)
    report("fft2", timed(lambda: np.fft.fft2(F)), np.abs(np.fft.fft2(F)).sum())
    del F

if wanted("conv"):
    a = sequence(100000)
    b = sequence(1007)[7:]
    report("conv", timed(lambda: np.convolve(a, b)), np.abs(np.convolve(a, b)).sum())

# conv2 of an n x n grid with a k x k kernel ('same'; 'full' and 'valid' at
# two sizes), calls times in one loop; the stencil and the normalisation
# through their functions and in line; sum of 10^7 values.
conv2_rows = [("conv2_small", 201, 3, "same", 1000), ("conv2_50_3", 50, 3, "same", 1000),
              ("conv2_50_5", 50, 5, "same", 1000), ("conv2_201_5", 201, 5, "same", 200),
              ("conv2_500_3", 500, 3, "same", 100), ("conv2_500_5", 500, 5, "same", 40),
              ("conv2_2000_3", 2000, 3, "same", 3), ("conv2_2000_5", 2000, 5, "same", 2),
              ("conv2_201_3_full", 201, 3, "full", 1000),
              ("conv2_201_3_valid", 201, 3, "valid", 1000),
              ("conv2_2000_5_full", 2000, 5, "full", 2), ("conv2_2000_5_valid", 2000, 5, "valid", 2)]
for name, n, k, shape, calls in conv2_rows:
    if wanted(name):
        A = matrix(n, n)
        B = matrix(k, k)

        def conv2_calls():
            for _ in range(calls):
                C = scipy.signal.convolve2d(A, B, shape)
            return C

        report(name, timed(conv2_calls), np.abs(conv2_calls()).sum())


def step_of(T, r):
    # a function of ZPA or Octave gets its own copy of T
    T = T.copy()
    T[1:-1, 1:-1] = T[1:-1, 1:-1] + r * (T[:-2, 1:-1] + T[2:, 1:-1] + T[1:-1, :-2] + T[1:-1, 2:]
                                         - 4 * T[1:-1, 1:-1])
    return T


def normalise_of(A):
    return (A - A.mean()) / A.std(ddof=1)


if wanted("stencil_201", "stencil_201_inline"):
    T0 = np.zeros((201, 201))
    T0[100, 100] = 1000
    T0[0, :] = 1
    state = {}

    def stencil():
        T = T0.copy()
        for _ in range(1000):
            T = step_of(T, 0.2)
        state["T"] = T

    def stencil_inline():
        T = T0.copy()
        for _ in range(1000):
            T[1:-1, 1:-1] = T[1:-1, 1:-1] + 0.2 * (T[:-2, 1:-1] + T[2:, 1:-1] + T[1:-1, :-2]
                                                   + T[1:-1, 2:] - 4 * T[1:-1, 1:-1])
        state["T"] = T

    if wanted("stencil_201"):
        report("stencil_201", timed(stencil), state["T"].sum())
    if wanted("stencil_201_inline"):
        report("stencil_201_inline", timed(stencil_inline), state["T"].sum())

if wanted("normalise_100", "normalise_100_inline"):
    A0 = matrix(1000, 1000)
    state = {}

    def normalise(inline):
        A = A0.copy()
        acc = 0.0
        for f in range(1, 101):
            A[0, 0] = f / 1000
            if inline:
                B = (A - A.mean()) / A.std(ddof=1)
            else:
                B = normalise_of(A)
            acc += B[4, 4]
        state["acc"] = acc

    if wanted("normalise_100"):
        report("normalise_100", timed(lambda: normalise(False)), state["acc"])
    if wanted("normalise_100_inline"):
        report("normalise_100_inline", timed(lambda: normalise(True)), state["acc"])

if wanted("sum_vector"):
    v = sequence(10000000)
    report("sum_vector", timed(lambda: v.sum()), v.sum())
    del v

if wanted("cellfun_sscanf", "str2double"):
    texts = ",".join("%.6f" % x for x in sequence(100000)).split(",")
    if wanted("cellfun_sscanf"):
        # a call for each text, as cellfun makes
        report("cellfun_sscanf", timed(lambda: np.array([float(s) for s in texts])),
               np.array([float(s) for s in texts]).sum())
    if wanted("str2double"):
        report("str2double", timed(lambda: np.array(texts, dtype=np.float64)),
               np.array(texts, dtype=np.float64).sum())
    del texts

for n in (10**4, 10**5, 10**6):
    digits = len(str(n)) - 1
    index, over = f"cell_index_{digits}", f"cell_for_{digits}"
    each, pairs = f"cellfun_{digits}", f"map_outputs_{digits}"
    if wanted(index, over, each, pairs):
        c = list(sequence(n))

        def doubled():
            return np.array([2 * x for x in c])

        def pairs_of():
            # a value and its index, one pair per element
            a, b = zip(*[(x, 1) for x in c])
            return list(a), list(b)

        if wanted(each):
            report(each, timed(doubled), doubled().sum())
        if wanted(pairs):
            a, b = pairs_of()
            report(pairs, timed(pairs_of), sum(a) + sum(b))

        def by_index():
            s = 0.0
            for k in range(n):
                s += c[k]
            return s

        def by_element():
            s = 0.0
            for x in c:
                s += x
            return s

        if wanted(index):
            report(index, timed(by_index), by_index())
        if wanted(over):
            report(over, timed(by_element), by_element())
        del c

# Values passed on (the rows pass_*, assign*, objective_capture_*,
# mean_vector and the solvers that capture 10^6 points of builtins.zpa): the NumPy
# counterparts (x.size, Python functions and lambdas, a dict and a list for
# the structure and the cell; first_written copies as value semantics ask).
import scipy.optimize


def first_of(v):
    return v[0]


def first_written(v):
    v = v.copy()
    v[1] = 0
    return v[0]


def identity_of(v):
    return v


def field_first(s):
    return s["data"][0]


def repeated(f, count=100):
    def calls():
        y = None
        for _ in range(count):
            y = f()
        return y
    return calls


for n in (10**3, 10**5, 10**7):
    e = "_%d" % round(np.log10(n))
    v = sequence(n)
    s = {"data": v, "name": "x"}
    c = [v]
    g = lambda: v[4]
    fa = lambda u: u[0]
    cases = [("assign" + e, lambda: v, lambda y: y[0]),
             ("assign_field" + e, lambda: s["data"], lambda y: y[0]),
             ("assign_cell" + e, lambda: c[0], lambda y: y[0]),
             ("assign_struct" + e, lambda: dict(s), lambda y: y["data"][0]),
             ("pass_numel" + e, lambda: v.size, lambda y: y),
             ("pass_size" + e, lambda: v.shape, lambda y: y[0]),
             ("pass_isempty" + e, lambda: v.size == 0, lambda y: int(y)),
             ("pass_class" + e, lambda: str(v.dtype), lambda y: 6),
             ("pass_function" + e, lambda: first_of(v), lambda y: y),
             ("pass_anon" + e, lambda: fa(v), lambda y: y),
             ("pass_handle" + e, lambda: g(), lambda y: y),
             ("pass_return" + e, lambda: identity_of(v), lambda y: y[0]),
             ("pass_struct" + e, lambda: field_first(s), lambda y: y),
             ("pass_field" + e, lambda: s["data"].size, lambda y: y),
             ("pass_cell" + e, lambda: c[0].size, lambda y: y),
             ("pass_field_function" + e, lambda: first_of(s["data"]), lambda y: y),
             ("pass_cell_function" + e, lambda: first_of(c[0]), lambda y: y),
             ("pass_written" + e, lambda: first_written(v), lambda y: y)]
    for name, f, check in cases:
        if wanted(name):
            calls = repeated(f)
            report(name, timed(calls), check(calls()))
    if wanted("objective_capture" + e):
        objective = lambda q: (q[0] - v[4]) ** 2 + (q[1] - 1) ** 2
        fit = lambda: scipy.optimize.fmin(objective, [1, 0], disp=False)
        report("objective_capture" + e, timed(fit), round(100 * fit().sum()) / 100)
    if n == 10**7 and wanted("mean_vector"):
        report("mean_vector", timed(lambda: v.mean()), v.mean())
    del v, s, c

if wanted("fzero_capture_6", "fminsearch_capture_6"):
    xd = np.linspace(0, 1, 10**6)
    yd = 3 * xd + 0.5
    if wanted("fzero_capture_6"):
        root = lambda: scipy.optimize.brentq(lambda p: np.sum(xd * (yd - p * xd)), 0, 10)
        report("fzero_capture_6", timed(root), root())
    if wanted("fminsearch_capture_6"):
        fit = lambda: scipy.optimize.fmin(lambda q: np.sum((yd - q[0] * xd - q[1]) ** 2), [1, 0],
                                          disp=False)
        report("fminsearch_capture_6", timed(fit), round(100 * fit().sum()) / 100)
    del xd, yd

# Results grown in a loop (the grow_* rows of builtins.zpa): list appends,
# a list of dicts, a text joined by +=.


def grown_end(n):
    x = []
    for k in range(1, n + 1):
        x.append(float(k))
    return x


def grown_struct(n):
    s = []
    for k in range(1, n + 1):
        s.append({"a": float(k)})
    return s


def grown_join(p):
    j = ""
    for q in p:
        j = j + q + ","
    return j


for n in (10**4, 10**5):
    e = "_%d" % round(np.log10(n))
    for name in ("grow_end", "grow_cell", "grow_cell_end"):
        if wanted(name + e):
            x = grown_end(n)
            report(name + e, timed(lambda: grown_end(n)),
                   sum(x) if name == "grow_end" else len(x) + x[-1])
    if wanted("grow_struct" + e):
        g = grown_struct(n)
        report("grow_struct" + e, timed(lambda: grown_struct(n)), len(g) + g[-1]["a"])
    if wanted("grow_join" + e):
        p = ["%d" % k for k in range(1, n + 1)]
        report("grow_join" + e, timed(lambda: grown_join(p)), len(grown_join(p)))
