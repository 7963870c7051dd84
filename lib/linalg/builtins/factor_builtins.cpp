// The factorisation builtins: lu, chol, qr, hess, schur, householder,
// householderapply and balance. Thin wrappers over the kernels: they check
// sizes, allocate the extra outputs, take work space at the far end of the
// free data space, transform the matrix argument in place (it becomes one
// of the results) and bring the results into output order.
#include <algorithm>
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/linalg/builtins/linalg_args.h"
#include "lib/linalg/builtins/linalg_builtins.h"

namespace kx {

namespace {

int32_t Smaller(int32_t a, int32_t b) { return a < b ? a : b; }

// Pushes a rows x cols matrix holding the first `rows` rows of the matrix
// at `position` (both parts), for results trimmed to their leading rows.
Status PushLeadingRows(InterpreterContext* ctx, int position, int32_t rows) {
  MatrixArg a;
  Status status = ReadMatrix(ctx, position, &a);
  if (status != 0) return status;
  double* re = nullptr;
  double* im = nullptr;
  status = AllocMatrix(ctx, rows, a.cols, &re, a.complex() ? &im : nullptr);
  if (status == 0) status = ReadMatrix(ctx, position + 1, &a);
  if (status != 0 || re == nullptr) return status;
  const size_t bytes = static_cast<size_t>(int64_t{rows} * a.cols) * sizeof(double);
  std::memcpy(re, a.re, bytes);
  if (im != nullptr) std::memcpy(im, a.im, bytes);
  return kOk;
}

// Replaces the matrix at `position` (below the `above` values on top of it,
// which it precedes in output order) by its first `rows` rows.
Status TrimToLeadingRows(InterpreterContext* ctx, int position, int32_t rows) {
  Status status = PushLeadingRows(ctx, position, rows);
  if (status == 0) status = DropBelowResults(ctx, position + 1, 1);
  if (status != 0) return status;
  // The trimmed copy is on top; it goes back below the `position` values
  // that were above the original.
  RollValues(ctx, position + 1, position);
  return kOk;
}

// --- lu -------------------------------------------------------------------------------------

// Moves the multipliers of the factored A (m x n) into L (m x k): row i of
// A goes to row target(i) of L with a unit diagonal, and A keeps U.
void SplitLuFactors(MatrixArg& a, double* lre, double* lim, int32_t k, const int32_t* perm,
                    bool permuteRows) {
  const int32_t m = a.rows;
  const int32_t n = a.cols;
  for (int32_t i = 0; i < m; ++i) {
    const int64_t target = permuteRows ? perm[i] : i;
    double* lRow = lre + target * k;
    double* lRowIm = lim != nullptr ? lim + target * k : nullptr;
    double* aRow = a.re + int64_t{i} * n;
    double* aRowIm = a.im != nullptr ? a.im + int64_t{i} * n : nullptr;
    const int32_t below = Smaller(i, n);
    for (int32_t j = 0; j < k; ++j) {
      double re = 0;
      double im = 0;
      if (j < below) {
        re = aRow[j];
        aRow[j] = 0;
        if (aRowIm != nullptr) {
          im = aRowIm[j];
          aRowIm[j] = 0;
        }
      } else if (j == i) {
        re = 1;
      }
      lRow[j] = re;
      if (lRowIm != nullptr) lRowIm[j] = im;
    }
  }
}

// --- qr -------------------------------------------------------------------------------------

// The permutation output E of [Q, R, E] = qr(A): the n x n matrix with
// E(p[i], i) = 1, or the row of indices p[i] + 1 in the economy form.
void FillColumnPermutation(double* e, int32_t n, const int32_t* perm, bool economy) {
  if (economy) {
    for (int32_t i = 0; i < n; ++i) e[i] = perm[i] + 1.0;
    return;
  }
  std::memset(e, 0, static_cast<size_t>(int64_t{n} * n) * sizeof(double));
  for (int32_t i = 0; i < n; ++i) e[int64_t{perm[i]} * n + i] = 1.0;
}

// --- householderapply --------------------------------------------------------------------

// X = H·X (left) or X·H (right) for the part x of A with a real reflector.
void ApplyRealReflector(double* x, int32_t rows, int32_t cols, const double* v, double beta,
                        bool left) {
  if (left) {
    HouseholderApplyLeftReal(x, cols, cols, rows, v, 1, beta);
  } else {
    HouseholderApplyRightReal(rows, x, cols, cols, v, beta);
  }
}

}  // namespace

// Y = lu(A), [L, U] = lu(A), [L, U, P] = lu(A).
Status lu(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)userData;
  MatrixArg a;
  Status status = ReadMatrixArgument(ctx, 0, &a);
  if (status != 0) return status;
  const int32_t m = a.rows;
  const int32_t n = a.cols;
  const int32_t k = Smaller(m, n);
  const bool complex = a.complex();
  double* lre = nullptr;
  double* lim = nullptr;
  double* p = nullptr;
  if (nargout >= 2) status = AllocMatrix(ctx, m, k, &lre, complex ? &lim : nullptr);
  if (status == 0 && nargout >= 3) status = AllocMatrix(ctx, m, m, &p, nullptr);
  if (status != 0) return status;
  const int above = nargout >= 3 ? 2 : (nargout == 2 ? 1 : 0);
  double* permCells = nullptr;
  status = ReserveScratchCells(ctx, m, &permCells);
  if (status == 0) status = ReadMatrix(ctx, above, &a);
  if (status != 0) return status;
  int32_t* perm = reinterpret_cast<int32_t*>(permCells);
  if (complex) {
    LuDecomposeComplex(a.re, a.im, m, n, perm);
  } else {
    LuDecomposeReal(a.re, m, n, perm);
  }
  if (nargout < 2) return kOk;
  if (k > 0) SplitLuFactors(a, lre, lim, k, perm, nargout == 2);
  if (nargout >= 3) {
    std::memset(p, 0, static_cast<size_t>(int64_t{m} * m) * sizeof(double));
    for (int32_t i = 0; i < m; ++i) p[int64_t{i} * m + perm[i]] = 1.0;
    RollValues(ctx, 3, 2);  // A, L, P -> P, U (= A), L
  }
  if (n < m) return TrimToLeadingRows(ctx, 1, n);
  return kOk;
}

// R = chol(A).
Status chol(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  MatrixArg a;
  const Status status = ReadSquareMatrixArgument(ctx, 0, &a);
  if (status != 0) return status;
  const bool ok = a.complex() ? CholeskyComplex(a.re, a.im, a.rows) : CholeskyReal(a.rows, a.re);
  return ok ? kOk : RaiseWithMessage(ctx, kErrBadArg, "Matrix is not positive definite");
}

// R = qr(A), [Q, R] = qr(A), [Q, R, E] = qr(A), and the economy forms.
Status qr(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  bool economy = false;
  Status status = kOk;
  if (nargin == 2) {
    bool full = true;
    status = PopBoolean(ctx, &full);
    if (status != 0) return status;
    economy = !full;
  }
  MatrixArg a;
  status = ReadMatrix(ctx, 0, &a);
  if (status != 0) return status;
  const int32_t m = a.rows;
  const int32_t n = a.cols;
  const bool complex = a.complex();
  const int32_t k = economy && n < m ? n : m;
  const bool pivoting = nargout >= 3;
  double* qre = nullptr;
  double* qim = nullptr;
  double* e = nullptr;
  if (nargout >= 2) status = AllocMatrix(ctx, m, k, &qre, complex ? &qim : nullptr);
  if (status == 0 && pivoting) status = AllocMatrix(ctx, economy ? 1 : n, n, &e, nullptr);
  if (status != 0) return status;
  // The reflector factors, the kernel's work, then the column permutation.
  const int32_t reflectors = Smaller(m, n);
  const int64_t work = QrWorkSize(m, n, pivoting, complex);
  const int64_t stated = (complex ? 2 * int64_t{m} + k + n : int64_t{k} + m + n) + (pivoting ? n : 0);
  const int64_t needed = reflectors + work + (pivoting ? n : 0);
  double* scratch = nullptr;
  status = ReserveScratchCells(ctx, std::max(stated, needed), &scratch);
  const int above = pivoting ? 2 : (nargout == 2 ? 1 : 0);
  if (status == 0) status = ReadMatrix(ctx, above, &a);
  if (status != 0) return status;
  double* beta = scratch;
  double* kernelWork = beta + reflectors;
  int32_t* perm = pivoting ? reinterpret_cast<int32_t*>(kernelWork + work) : nullptr;
  // A pivoted factorisation stops early on exactly zero columns and leaves
  // the factors of the steps it did not take unwritten: they must read 0.
  std::fill(beta, beta + reflectors, 0.0);
  if (complex) {
    QrHouseholderComplex(n, a.re, a.im, m, beta, perm, kernelWork);
    if (qre != nullptr) QrFormQComplex(m, k, a.re, a.im, n, beta, qre, qim);
    ZeroBelowDiagonal(a.im, n, m);
  } else {
    QrHouseholderReal(n, a.re, m, beta, perm, kernelWork);
    if (qre != nullptr) QrFormQReal(m, k, qre, a.re, n, beta);
  }
  ZeroBelowDiagonal(a.re, n, m);
  if (nargout < 2) return kOk;
  if (pivoting) {
    FillColumnPermutation(e, n, perm, economy);
    RollValues(ctx, 3, 2);  // A, Q, E -> E, R (= A), Q
  }
  // The economy R has the k rows that match the k columns of Q.
  if (k < m) return TrimToLeadingRows(ctx, 1, k);
  return kOk;
}

// H = hess(A), [P, H] = hess(A).
Status hess(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)userData;
  MatrixArg a;
  Status status = ReadSquareMatrixArgument(ctx, 0, &a);
  if (status != 0) return status;
  const int32_t n = a.rows;
  const bool complex = a.complex();
  double* pre = nullptr;
  double* pim = nullptr;
  if (nargout >= 2) status = AllocMatrix(ctx, n, n, &pre, complex ? &pim : nullptr);
  if (status != 0) return status;
  double* work = nullptr;
  status = ReserveScratchCells(ctx, (complex ? 2 : 1) * (int64_t{n} - 1), &work);
  if (status == 0) status = ReadMatrix(ctx, nargout >= 2 ? 1 : 0, &a);
  if (status != 0) return status;
  if (complex) {
    HessenbergHouseholderComplex(n, a.re, a.im, pre, pim, work);
  } else {
    HessenbergHouseholderReal(n, a.re, pre, work);
  }
  return kOk;
}

namespace {

// Divides the Schur form computed from a scaled matrix by the factor.
void UnscaleTriangular(const MatrixArg& t, double scale) {
  if (scale == 1.0) return;
  for (int64_t k = 0; k < t.numel(); ++k) t.re[k] /= scale;
  if (t.im == nullptr) return;
  for (int64_t k = 0; k < t.numel(); ++k) t.im[k] /= scale;
}

}  // namespace

// T = schur(A), [U, T] = schur(A), schur(A, 'r' | 'c').
Status schur(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  bool complexForm = false;
  Status status = kOk;
  if (nargin == 2) {
    char letter = 0;
    status = PopOptionLetter(ctx, &letter);
    if (status != 0) return status;
    if (letter == 'c') {
      complexForm = true;
    } else if (letter != 'r' && letter != 0) {
      return kErrUnknownOpt;
    }
  }
  MatrixArg a;
  status = ReadMatrix(ctx, 0, &a);
  if (status != 0) return status;
  if (!a.square()) return kErrNonSquareSize;
  status = RequireFiniteMatrix(ctx, a);
  if (status != 0) return status;
  const int32_t n = a.rows;
  const bool vectors = nargout >= 2;
  if (n == 0) return vectors ? PushEmptyMatrix(ctx) : kOk;
  double* ure = nullptr;
  double* uim = nullptr;
  if (a.complex()) {
    if (vectors) status = AllocMatrix(ctx, n, n, &ure, &uim);
    double* work = nullptr;
    if (status == 0) status = ReserveScratchCells(ctx, 2 * int64_t{n} - 2, &work);
    if (status == 0) status = ReadMatrix(ctx, vectors ? 1 : 0, &a);
    if (status != 0) return status;
    const double scale = ScaleIntoSafeRange(a);
    if (!SchurComplex(work, a.re, a.im, n, ure, uim)) return kErrNoConvergence;
    UnscaleTriangular(a, scale);
    return kOk;
  }
  if (vectors) status = AllocMatrix(ctx, n, n, &ure, nullptr);
  double* work = nullptr;
  if (status == 0) status = ReserveScratchCells(ctx, int64_t{n} - 1, &work);
  if (status == 0) status = ReadMatrix(ctx, vectors ? 1 : 0, &a);
  if (status != 0) return status;
  uint8_t pairs = 0;
  const double scale = ScaleIntoSafeRange(a);
  if (!SchurReal(work, n, a.re, ure, &pairs)) return kErrNoConvergence;
  UnscaleTriangular(a, scale);
  if (!complexForm || pairs == 0) return kOk;
  return ComplexSchurFromReal(ctx, n, vectors);
}

// u = householder(x), [u, beta] = householder(x).
Status householder(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)userData;
  MatrixArg x;
  Status status = ReadMatrixArgument(ctx, 0, &x);
  if (status != 0) return status;
  if (x.empty()) return kErrBadSize;
  if (x.cols != 1) return kErrNonColumnVector;
  const int32_t n = x.rows;
  double* ure = nullptr;
  double* uim = nullptr;
  status = AllocMatrix(ctx, n, 1, &ure, x.complex() ? &uim : nullptr);
  if (status == 0) status = ReadMatrix(ctx, 1, &x);
  if (status != 0) return status;
  double beta = 0;
  ure[0] = 1;
  if (uim != nullptr) {
    uim[0] = 0;
    HouseholderVectorComplex(1, x.re, x.im, n, ure + 1, uim + 1, &beta);
  } else {
    HouseholderVectorReal(x.re, 1, n, ure + 1, &beta);
  }
  if (nargout >= 2) {
    status = PushRealScalar(ctx, beta);
    if (status != 0) return status;
    RollValues(ctx, 2, 1);
    return DropBelowResults(ctx, 2, 1);
  }
  return DropBelowResults(ctx, 1, 1);
}

// householderapply(A, u, beta [, side]): (I − β·u·uᴴ)·A or A·(I − β·u·uᴴ).
Status householderapply(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  bool left = true;
  Status status = kOk;
  if (nargin == 4) {
    char letter = 0;
    status = PopOptionLetter(ctx, &letter);
    if (status != 0) return status;
    if (letter == 'r') {
      left = false;
    } else if (letter != 'l' && letter != 0) {
      return kErrUnknownOpt;
    }
  }
  double beta = 0;
  status = PopRealScalar(ctx, &beta);
  MatrixArg u;
  if (status == 0) status = ReadMatrix(ctx, 0, &u);
  if (status != 0) return status;
  if (u.rows == 0) return kErrBadSize;  // no leading element to test
  if (u.cols != 1) return kErrNonColumnVector;
  if (u.re[0] != 1 || (u.im != nullptr && u.im[0] != 0)) return kErrBadArg;
  MatrixArg a;
  status = ReadMatrix(ctx, 1, &a);
  if (status != 0) return status;
  if ((left ? a.rows : a.cols) != u.rows) return kErrIncompSize;
  if (u.complex() && !a.complex()) {
    RollValues(ctx, 2, 1);
    status = MakeTopComplex(ctx, nullptr);
    RollValues(ctx, 2, 1);
    if (status == 0) status = ReadMatrix(ctx, 1, &a);
    if (status == 0) status = ReadMatrix(ctx, 0, &u);
    if (status != 0) return status;
  }
  if (!u.complex()) {
    ApplyRealReflector(a.re, a.rows, a.cols, u.re + 1, beta, left);
    if (a.complex()) ApplyRealReflector(a.im, a.rows, a.cols, u.re + 1, beta, left);
  } else if (left) {
    HouseholderApplyLeftComplex(a.cols, a.im, a.re, a.rows, a.cols, u.re + 1, u.im + 1, 1, beta);
  } else {
    HouseholderApplyRightComplex(a.cols, a.re, a.im, a.rows, a.cols, u.re + 1, u.im + 1, beta);
  }
  PopValues(ctx, 1);
  return kOk;
}

// B = balance(A), [T, B] = balance(A).
Status balance(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)userData;
  MatrixArg a;
  Status status = ReadSquareMatrixArgument(ctx, 0, &a);
  if (status == 0) status = RequireFiniteMatrix(ctx, a);
  if (status != 0) return status;
  const int32_t n = a.rows;
  double* t = nullptr;
  if (nargout >= 2) status = AllocMatrix(ctx, n, n, &t, nullptr);
  double* scale = nullptr;
  if (status == 0) status = ReserveScratchCells(ctx, n, &scale);
  if (status == 0) status = ReadMatrix(ctx, nargout >= 2 ? 1 : 0, &a);
  if (status != 0) return status;
  BalanceMatrix(n, a.re, a.im, scale);
  if (t != nullptr) {
    std::memset(t, 0, static_cast<size_t>(int64_t{n} * n) * sizeof(double));
    for (int32_t i = 0; i < n; ++i) t[int64_t{i} * n + i] = scale[i];
  }
  return kOk;
}

}  // namespace kx
