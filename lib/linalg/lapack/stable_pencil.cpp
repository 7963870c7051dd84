// dare's ordered generalised Schur form on LAPACK: DGGES sorting the
// eigenvalues inside the unit circle to the front (it reorders with
// DTGSEN), the right Schur vectors returned row by row.
#include <cmath>
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/linalg/builtins/stable_pencil.h"
#include "lib/linalg/lapack/lapack_library.h"
#include "lib/linalg/lapack/lapack_routines.h"

namespace kx::lapack {

namespace {

// |α| < |β|: a finite eigenvalue strictly inside the unit circle.
lapack_logical InsideUnitCircle(const double* alphaRe, const double* alphaIm, const double* beta) {
  return std::hypot(*alphaRe, *alphaIm) < std::fabs(*beta) ? 1 : 0;
}

void ToColumnMajor(int32_t n, const double* rows, double* columns) {
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) columns[int64_t{j} * n + i] = rows[int64_t{i} * n + j];
  }
}

}  // namespace

Status OrderedStablePencil(int32_t order, const double* m, const double* l, double* z,
                           double* eigRe, double* eigIm, int32_t* stable, double* work) {
  if (!LapackReady()) return kErrNotSupported;
  const lapack_int n = order;
  const int64_t nn = int64_t{n} * n;
  double* a = work;
  double* b = a + nn;
  double* vsr = b + nn;
  double* alphaRe = vsr + nn;
  double* alphaIm = alphaRe + n;
  double* beta = alphaIm + n;
  auto* bwork = reinterpret_cast<lapack_logical*>(beta + n);
  double* driverWork = beta + 2 * int64_t{n};
  const lapack_int lwork = static_cast<lapack_int>(8 * int64_t{n} + 16);
  ToColumnMajor(n, m, a);
  ToColumnMajor(n, l, b);
  lapack_int sdim = 0;
  lapack_int info = 0;
  double unusedLeft = 0;
  const lapack_int one = 1;
  LAPACK_dgges("N", "V", "S", &InsideUnitCircle, &n, a, &n, b, &n, &sdim, alphaRe, alphaIm, beta,
               &unusedLeft, &one, vsr, &n, driverWork, &lwork, bwork, &info);
  if (info < 0) return kErrIllegal;
  // n + 2, n + 3: eigenvalues on or at rounding distance from the unit
  // circle could not be ordered; below, the QZ iteration did not converge.
  if (info > n + 1) return kErrBadArg;
  if (info != 0) return kErrNoConvergence;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) z[int64_t{i} * n + j] = vsr[int64_t{j} * n + i];
    if (beta[i] == 0) {
      eigRe[i] = INFINITY;
      eigIm[i] = 0;
    } else {
      eigRe[i] = alphaRe[i] / beta[i];
      eigIm[i] = alphaIm[i] / beta[i];
    }
  }
  *stable = sdim;
  return kOk;
}

}  // namespace kx::lapack
