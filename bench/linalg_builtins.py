# The linear-algebra operations of bench/linalg_builtins.zpa with NumPy and
# SciPy on the same kind of seeded n x n matrices: one line "operation
# seconds" per operation, the best of a few runs; then the singular value
# decompositions by SciPy's gesvd driver (the routine the ZPA library
# calls; NumPy uses gesdd). n from KX_BENCH_N, runs from KX_BENCH_RUNS.
import os
import time
import warnings

import numpy as np
import scipy.linalg as sla

n = int(os.environ.get("KX_BENCH_N", "500"))
runs = int(os.environ.get("KX_BENCH_RUNS", "3"))
warnings.simplefilter("ignore")  # det of a random matrix of this size overflows
rng = np.random.default_rng(1)
A = rng.standard_normal((n, n))
B = rng.standard_normal((n, n))
b = rng.standard_normal((n, 1))
S = A.T @ A + n * np.eye(n)

operations = [
    ("mtimes", lambda: A @ B),
    ("mldivide", lambda: np.linalg.solve(A, b)),
    ("inv", lambda: np.linalg.inv(A)),
    ("det", lambda: np.linalg.det(A)),
    ("eig", lambda: np.linalg.eigvals(A)),
    ("svd", lambda: np.linalg.svd(A, compute_uv=False)),
    ("svd_full", lambda: np.linalg.svd(A)),
    ("schur", lambda: sla.schur(A)),
    ("qr", lambda: np.linalg.qr(A)),
    ("chol", lambda: np.linalg.cholesky(S)),
    ("eig_vectors", lambda: np.linalg.eig(A)),
    ("svd_gesvd", lambda: sla.svd(A, compute_uv=False, lapack_driver="gesvd")),
    ("svd_full_gesvd", lambda: sla.svd(A, lapack_driver="gesvd")),
]
for name, run in operations:
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    print(f"{name} {best:.6f}")
