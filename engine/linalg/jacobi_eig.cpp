// Cyclic Jacobi: sweeps over the strict upper triangle, rotating every pair
// (p, q) whose element exceeds the threshold (0.2·Σ|A(p, q)|/n² in the
// first four sweeps, 0 later) and, from sweep 5 on, zeroing elements that
// are negligible beside both diagonal values. The diagonal updates of a
// sweep gather in z and are added to the sweep's starting values at its
// end. While the sweeps run, V holds the transpose of the eigenvector
// matrix, so that a rotation updates two contiguous rows; it is transposed
// once at the end (the arithmetic is the same).
#include "engine/linalg/jacobi_eig.h"

#include <cmath>

#include "engine/linalg/matrix_product.h"
#include "engine/status/kernel_stop.h"

namespace kx {

namespace {

constexpr int32_t kSweeps = 50;
constexpr int32_t kThresholdSweeps = 4;   // sweeps 0 … 3 use a threshold
constexpr int32_t kFirstSkippingSweep = 5;

inline void Rotate(double& a, double& b, double s, double tau) {
  const double g = a;
  const double h = b;
  a = g - s * (h + tau * g);
  b = h + s * (g - tau * h);
}

double UpperAbsSum(const double* A, int32_t n) {
  double sm = 0.0;
  for (int32_t p = 0; p + 1 < n; ++p) {
    const double* row = A + int64_t{p} * n;
    for (int32_t q = p + 1; q < n; ++q) sm += std::fabs(row[q]);
  }
  return sm;
}

// The rotation that annihilates A(p, q), applied to the upper triangle and
// to the rows p and q of Vᵀ.
void RotatePair(double* A, int32_t n, int32_t p, int32_t q, double* d, double* z, double* Vt,
                double g) {
  double* rowP = A + int64_t{p} * n;
  double* rowQ = A + int64_t{q} * n;
  const double apq = rowP[q];
  double h = d[q] - d[p];
  double t = 0.0;
  if (std::fabs(h) + g == std::fabs(h)) {
    t = apq / h;
  } else {
    const double theta = 0.5 * h / apq;
    t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
    if (theta < 0) t = -t;
  }
  const double c = 1.0 / std::sqrt(1.0 + t * t);
  const double s = t * c;
  const double tau = s / (1.0 + c);
  h = t * apq;
  z[p] -= h;
  z[q] += h;
  d[p] -= h;
  d[q] += h;
  rowP[q] = 0.0;
  for (int32_t j = 0; j < p; ++j) Rotate(A[int64_t{j} * n + p], A[int64_t{j} * n + q], s, tau);
  for (int32_t j = p + 1; j < q; ++j) Rotate(rowP[j], A[int64_t{j} * n + q], s, tau);
  for (int32_t j = q + 1; j < n; ++j) Rotate(rowP[j], rowQ[j], s, tau);
  if (Vt) {
    double* vp = Vt + int64_t{p} * n;
    double* vq = Vt + int64_t{q} * n;
    for (int32_t j = 0; j < n; ++j) Rotate(vp[j], vq[j], s, tau);
  }
}

}  // namespace

void JacobiEigSymmetric(int32_t n, double* A, double* d, double* V, double* work) {
  if (n <= 0) return;
  double* b = work;
  double* z = work + n;
  if (V) {
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; j < n; ++j) V[int64_t{i} * n + j] = i == j ? 1.0 : 0.0;
    }
  }
  for (int32_t k = 0; k < n; ++k) {
    d[k] = A[int64_t{k} * n + k];
    b[k] = d[k];
    z[k] = 0.0;
  }
  if (n <= 1) return;
  const double nn = static_cast<double>(n) * static_cast<double>(n);
  for (int32_t sweep = 0; sweep < kSweeps; ++sweep) {
    const double sm = UpperAbsSum(A, n);
    if (sm == 0) break;
    const double thresh = sweep < kThresholdSweeps ? 0.2 * sm / nn : 0.0;
    for (int32_t p = 0; p + 1 < n; ++p) {
      if ((p & 3) == 3 && KernelShouldStop()) return;
      for (int32_t q = p + 1; q < n; ++q) {
        double& apq = A[int64_t{p} * n + q];
        const double g = 100.0 * std::fabs(apq);
        if (sweep >= kFirstSkippingSweep && std::fabs(d[p]) + g == std::fabs(d[p]) &&
            std::fabs(d[q]) + g == std::fabs(d[q])) {
          apq = 0.0;
        } else if (std::fabs(apq) > thresh) {
          RotatePair(A, n, p, q, d, z, V, g);
        }
      }
    }
    for (int32_t p = 0; p < n; ++p) {
      b[p] += z[p];
      d[p] = b[p];
      z[p] = 0.0;
    }
  }
  if (V) TransposeSquareInPlace(V, n);
}

}  // namespace kx
