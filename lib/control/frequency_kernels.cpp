// Default frequency ranges from poles or eigenvalues, and the state-space
// response at one point through one complex right division.
#include "lib/control/frequency_kernels.h"

#include <algorithm>
#include <cmath>

#include "lib/linalg/dense_kernels.h"

namespace kx {

namespace {

constexpr double kMachineEpsilon = 2.220446049250313e-16;

// Steps 3 and 4 of the default range: from the extreme squared moduli of
// the poles.
void RangeFromPoles(const double* re, const double* im, int32_t n, double* wmin, double* wmax) {
  double smallest = 1e30;
  double largest = 0;
  for (int32_t k = 0; k < n; ++k) {
    const double m2 = re[k] * re[k] + im[k] * im[k];
    if (m2 < smallest) smallest = m2;
    if (m2 > largest) largest = m2;
  }
  if (largest == 0) {
    *wmax = 10;
    *wmin = smallest;
  } else if (n > 6 && largest > 1e12) {
    *wmax = 1e6;
    *wmin = 0;
  } else {
    *wmin = std::sqrt(smallest) / 10;
    *wmax = std::sqrt(largest) * 10;
  }
}

// Step 5: at most four decades on a logarithmic axis; a linear axis that
// spans more than a decade starts at 0.
void LimitDecades(bool logAxis, double* wmin, double* wmax) {
  const double ratio = std::fabs(*wmax / *wmin);
  if (logAxis) {
    if (ratio > 1e4) *wmin = *wmax / 1e4;
  } else if (ratio > 10) {
    *wmin = 0;
  }
}

// M = sI − A as one split-complex block of 2n² and X = C (imaginary part
// 0) as one block of 2·ny·n; then X ← C·M⁻¹.
void SolveResolventRows(const double* A, const double* C, int32_t n, int32_t ny, double sRe,
                        double sIm, double* M, double* X, int32_t* perm) {
  const int64_t nn = int64_t{n} * n;
  for (int64_t k = 0; k < nn; ++k) {
    M[k] = -A[k];
    M[nn + k] = 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    M[int64_t{i} * n + i] += sRe;
    M[nn + int64_t{i} * n + i] = sIm;
  }
  const int64_t cn = int64_t{ny} * n;
  for (int64_t k = 0; k < cn; ++k) {
    X[k] = C[k];
    X[cn + k] = 0;
  }
  SolveRightComplex(X, M, n, ny, perm);
}

}  // namespace

void DefaultFreqRangeTf(const double* den, int32_t denDegree, bool logAxis, double* scratch,
                        double* wmin, double* wmax) {
  if (denDegree <= 0) {
    *wmin = 1;
    *wmax = 10;
  } else {
    double* re = scratch;
    double* im = scratch + denDegree;
    double* copy = scratch + 2 * int64_t{denDegree};
    std::copy(den, den + denDegree + 1, copy);
    PolyRootsLaguerre(denDegree, copy, re, im);
    RangeFromPoles(re, im, denDegree, wmin, wmax);
  }
  LimitDecades(logAxis, wmin, wmax);
}

int64_t DefaultFreqRangeTfWorkSize(int32_t denDegree) {
  return 3 * int64_t{std::max(denDegree, 0)} + 1;
}

void DefaultFreqRangeSs(const double* A, int32_t n, bool logAxis, double* scratch, double* wmin,
                        double* wmax) {
  *wmin = 1;
  *wmax = 10;
  if (n > 0) {
    double* re = scratch;
    double* im = scratch + n;
    int32_t* perm = reinterpret_cast<int32_t*>(scratch + 2 * int64_t{n});
    double* H = scratch + 3 * int64_t{n};
    std::copy(A, A + int64_t{n} * n, H);
    HessenbergReduce(n, H, perm);
    if (!HessenbergQrEig(n, H, re, im, kMachineEpsilon)) return;
    RangeFromPoles(re, im, n, wmin, wmax);
  }
  LimitDecades(logAxis, wmin, wmax);
}

int64_t DefaultFreqRangeSsWorkSize(int32_t n) {
  const int64_t m = std::max(n, 0);
  return m * m + 3 * m;
}

void EvalStateSpaceResponse(const double* A, const double* B, const double* C, const double* D,
                            int32_t n, int32_t ny, double sRe, double sIm, double* re,
                            double* im, double* work) {
  double* M = work;
  double* X = M + 2 * int64_t{n} * n;
  int32_t* perm = reinterpret_cast<int32_t*>(X + 2 * int64_t{ny} * n);
  SolveResolventRows(A, C, n, ny, sRe, sIm, M, X, perm);
  const double* Xim = X + int64_t{ny} * n;
  for (int32_t j = 0; j < ny; ++j) {
    const double* xr = X + int64_t{j} * n;
    const double* xi = Xim + int64_t{j} * n;
    double sumRe = D != nullptr ? D[j] : 0.0;
    double sumIm = 0;
    for (int32_t k = 0; k < n; ++k) {
      sumRe += xr[k] * B[k];
      sumIm += xi[k] * B[k];
    }
    re[j] = sumRe;
    im[j] = sumIm;
  }
}

int64_t EvalStateSpaceResponseWorkSize(int32_t n, int32_t ny) {
  const int64_t nn = std::max(n, 0);
  return 2 * nn * nn + 2 * int64_t{std::max(ny, 0)} * nn + nn;
}

bool StateSpaceSingularValues(const double* A, const double* B, const double* C, const double* D,
                              int32_t n, int32_t ny, int32_t nu, double sRe, double sIm,
                              double* sv, double* work) {
  const int64_t front = 2 * std::max(int64_t{ny} * nu, int64_t{n} * n);
  double* M = work;
  double* X = work + front;
  double* tail = X + 2 * int64_t{ny} * n;
  SolveResolventRows(A, C, n, ny, sRe, sIm, M, X, reinterpret_cast<int32_t*>(tail));
  // G = X·B + D over the start of the work (M is no longer needed).
  const double* Xim = X + int64_t{ny} * n;
  double* Gre = work;
  double* Gim = work + int64_t{ny} * nu;
  for (int32_t j = 0; j < ny; ++j) {
    for (int32_t k = 0; k < nu; ++k) {
      double sumRe = D != nullptr ? D[int64_t{j} * nu + k] : 0.0;
      double sumIm = 0;
      for (int32_t l = 0; l < n; ++l) {
        const double b = B[int64_t{l} * nu + k];
        sumRe += X[int64_t{j} * n + l] * b;
        sumIm += Xim[int64_t{j} * n + l] * b;
      }
      Gre[int64_t{j} * nu + k] = sumRe;
      Gim[int64_t{j} * nu + k] = sumIm;
    }
  }
  return SingularValuesComplex(Gre, Gim, ny, nu, sv, tail);
}

int64_t StateSpaceSingularValuesWorkSize(int32_t n, int32_t ny, int32_t nu) {
  const int64_t front = 2 * std::max(int64_t{ny} * nu, int64_t{n} * n);
  return front + 2 * int64_t{ny} * n +
         std::max<int64_t>(n, SingularValuesComplexWorkSize(ny, nu));
}

}  // namespace kx
