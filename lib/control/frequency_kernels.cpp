// Default frequency ranges from poles or eigenvalues, and the state-space
// response at one point through one complex right division.
#include "lib/control/frequency_kernels.h"

#include <algorithm>
#include <cmath>

#include "engine/core/builtin_api.h"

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

// Whether A (n x n) is upper Hessenberg: exact zeros below its subdiagonal.
bool IsUpperHessenberg(const double* A, int32_t n) {
  for (int32_t i = 2; i < n; ++i) {
    for (int32_t j = 0; j + 1 < i; ++j) {
      if (A[int64_t{i} * n + j] != 0) return false;
    }
  }
  return true;
}

// X ← X·M⁻¹ for an upper Hessenberg M (split complex, n x n; destroyed) and
// the ny rows of X, in O(n²) per row instead of O(n³): M = P₀E₀⁻¹ … U by
// elimination of the one subdiagonal with adjacent row swaps (the
// multipliers kept in place of the eliminated entries, the swaps in
// `swapped`); then w·U = x by forward substitution and x = w·E·P from the
// last step back.
void SolveRightHessenbergComplex(double* X, double* M, int32_t n, int32_t ny, int32_t* swapped) {
  const int64_t nn = int64_t{n} * n;
  double* Mr = M;
  double* Mi = M + nn;
  auto at = [n](int32_t i, int32_t j) { return int64_t{i} * n + j; };
  for (int32_t k = 0; k + 1 < n; ++k) {
    const double pr = Mr[at(k, k)], pi = Mi[at(k, k)];
    const double br = Mr[at(k + 1, k)], bi = Mi[at(k + 1, k)];
    swapped[k] = std::hypot(br, bi) > std::hypot(pr, pi);
    if (swapped[k]) {
      for (int32_t j = k; j < n; ++j) {
        std::swap(Mr[at(k, j)], Mr[at(k + 1, j)]);
        std::swap(Mi[at(k, j)], Mi[at(k + 1, j)]);
      }
    }
    const double dr = Mr[at(k, k)], di = Mi[at(k, k)];
    const double d2 = dr * dr + di * di;
    if (d2 == 0) {
      Mr[at(k + 1, k)] = 0;
      Mi[at(k + 1, k)] = 0;
      continue;
    }
    // l = M[k+1][k] / M[k][k]
    const double er = Mr[at(k + 1, k)], ei = Mi[at(k + 1, k)];
    const double lr = (er * dr + ei * di) / d2, li = (ei * dr - er * di) / d2;
    for (int32_t j = k + 1; j < n; ++j) {
      const double ur = Mr[at(k, j)], ui = Mi[at(k, j)];
      Mr[at(k + 1, j)] -= lr * ur - li * ui;
      Mi[at(k + 1, j)] -= lr * ui + li * ur;
    }
    Mr[at(k + 1, k)] = lr;
    Mi[at(k + 1, k)] = li;
  }
  if (n > 0) swapped[n - 1] = 0;
  const int64_t cn = int64_t{ny} * n;
  for (int32_t r = 0; r < ny; ++r) {
    double* xr = X + int64_t{r} * n;
    double* xi = X + cn + int64_t{r} * n;
    // w·U = x: w_j = (x_j − Σ_{i<j} w_i·U_ij) / U_jj.
    for (int32_t j = 0; j < n; ++j) {
      double sr = xr[j], si = xi[j];
      for (int32_t i = 0; i < j; ++i) {
        const double ur = Mr[at(i, j)], ui = Mi[at(i, j)];
        sr -= xr[i] * ur - xi[i] * ui;
        si -= xr[i] * ui + xi[i] * ur;
      }
      const double dr = Mr[at(j, j)], di = Mi[at(j, j)];
      const double d2 = dr * dr + di * di;
      xr[j] = (sr * dr + si * di) / d2;
      xi[j] = (si * dr - sr * di) / d2;
    }
    // x = w·E_{n−2}·P_{n−2} ⋯ E₀·P₀, E_k = I − l_k·e_{k+1}·e_kᵀ.
    for (int32_t k = n - 2; k >= 0; --k) {
      const double lr = Mr[at(k + 1, k)], li = Mi[at(k + 1, k)];
      xr[k] -= lr * xr[k + 1] - li * xi[k + 1];
      xi[k] -= lr * xi[k + 1] + li * xr[k + 1];
      if (swapped[k]) {
        std::swap(xr[k], xr[k + 1]);
        std::swap(xi[k], xi[k + 1]);
      }
    }
  }
}

// M = sI − A as one split-complex block of 2n² and X = C (imaginary part
// 0) as one block of 2·ny·n; then X ← C·M⁻¹, by the Hessenberg solve when
// A is upper Hessenberg (the frequency responses reduce it so once).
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
  if (IsUpperHessenberg(A, n)) {
    SolveRightHessenbergComplex(X, M, n, ny, perm);
  } else {
    SolveRightComplex(X, M, n, ny, perm);
  }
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

void EvalStateSpaceResponse(const StateSpaceView& model, double sRe, double sIm, double* re,
                            double* im, double* work) {
  const double* A = model.A;
  const double* B = model.B;
  const double* C = model.C;
  const double* D = model.D;
  const int32_t n = model.n;
  const int32_t ny = model.ny;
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

bool StateSpaceSingularValues(const StateSpaceView& model, double sRe, double sIm, double* sv,
                              double* work) {
  const double* A = model.A;
  const double* B = model.B;
  const double* C = model.C;
  const double* D = model.D;
  const int32_t n = model.n;
  const int32_t ny = model.ny;
  const int32_t nu = model.nu;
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

void ReduceStateSpaceToHessenberg(double* A, double* B, double* C, int32_t n, int32_t nu,
                                  int32_t ny, double* work) {
  if (n < 3) return;  // already Hessenberg
  double* U = work;
  double* t = U + int64_t{n} * n;
  HessenbergHouseholderReal(n, A, U, t);
  // B ← Uᵀ·B, one column at a time.
  for (int32_t k = 0; k < nu; ++k) {
    for (int32_t i = 0; i < n; ++i) {
      double sum = 0;
      for (int32_t l = 0; l < n; ++l) sum += U[int64_t{l} * n + i] * B[int64_t{l} * nu + k];
      t[i] = sum;
    }
    for (int32_t i = 0; i < n; ++i) B[int64_t{i} * nu + k] = t[i];
  }
  // C ← C·U, one row at a time.
  for (int32_t j = 0; j < ny; ++j) {
    double* row = C + int64_t{j} * n;
    for (int32_t i = 0; i < n; ++i) {
      double sum = 0;
      for (int32_t l = 0; l < n; ++l) sum += row[l] * U[int64_t{l} * n + i];
      t[i] = sum;
    }
    std::copy(t, t + n, row);
  }
}

int64_t ReduceStateSpaceToHessenbergWorkSize(int32_t n) {
  const int64_t m = std::max(n, 0);
  return m * m + m;
}

}  // namespace kx
