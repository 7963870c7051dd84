// The eigenvalue and singular-value builtins: eig, svd, rank, cond, pinv,
// orth, null and norm. They transform their matrix argument in place where
// it is consumed anyway, take their work space at the far end of the free
// data space and push their results with the first output on top.
//
// Only min(m, n) of the values a real decomposition delivers are singular
// values: SvdReal yields n of them, the last n − m of which are zeros up to
// rounding when m < n, and those must never count as a rank, a condition
// or a pseudo-inverse term.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/linalg/builtins/linalg_args.h"
#include "lib/linalg/builtins/linalg_builtins.h"

namespace kx {

namespace {

constexpr double kEpsilon = 0x1p-52;

// Default tolerance factors: rank, orth and null take max(m, n)·s0·eps
// (the rule of the library lapack too, so that both give the same rank),
// pinv max(m, n)·s0·5000·2^−52.
constexpr double kRankToleranceFactor = 2.220446049250313e-16;
constexpr double kPinvToleranceFactor = 1.1102230246251565e-12;

int32_t Smaller(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Larger(int32_t a, int32_t b) { return a > b ? a : b; }

void DivideValues(double* values, int64_t count, double scale) {
  if (scale == 1.0) return;
  for (int64_t k = 0; k < count; ++k) values[k] /= scale;
}

// --- singular values -------------------------------------------------------------------

// The singular values of the matrix `a` (destroyed), in descending order, in
// scratch: cols values, of which the first min(rows, cols) are the singular
// values. 9 when the kernel did not converge.
Status SingularValuesInScratch(InterpreterContext* ctx, const MatrixArg& a, double** values) {
  const int32_t m = a.rows;
  const int32_t n = a.cols;
  Status finite = RequireFiniteMatrix(ctx, a);
  if (finite != 0) return finite;
  const double scale = ScaleIntoSafeRange(a);
  double* scratch = nullptr;
  if (!a.complex()) {
    const int64_t stated = 2 * int64_t{n} + n / 2 + 1;
    const int64_t needed = int64_t{n} + SvdRealWorkSize(n, false);
    Status status = ReserveScratchCells(ctx, std::max(stated, needed), &scratch);
    if (status != 0) return status;
    if (!SvdReal(n, a.re, m, scratch, nullptr, scratch + n)) return kErrNoConvergence;
  } else {
    const int64_t cells = int64_t{n} + SingularValuesComplexWorkSize(m, n);
    Status status = ReserveScratchCells(ctx, cells, &scratch);
    if (status != 0) return status;
    if (!SingularValuesComplex(a.re, a.im, m, n, scratch, scratch + n)) return kErrNoConvergence;
  }
  DivideValues(scratch, n, scale);
  *values = scratch;
  return kOk;
}

// svd with one output: the column of the min(m, n) singular values.
Status SingularValueColumn(InterpreterContext* ctx) {
  MatrixArg a;
  Status status = ReadMatrix(ctx, 0, &a);
  if (status != 0) return status;
  const int32_t k = Smaller(a.rows, a.cols);
  double* column = nullptr;
  status = AllocMatrix(ctx, k, 1, &column, nullptr);
  if (status == 0) status = ReadMatrix(ctx, 1, &a);
  if (status != 0) return status;
  if (k > 0) {
    double* values = nullptr;
    status = SingularValuesInScratch(ctx, a, &values);
    if (status != 0) return status;
    std::memcpy(column, values, static_cast<size_t>(k) * sizeof(double));
  }
  return DropBelowResults(ctx, 1, 1);
}

// Zeroes the p x q matrix S and puts the first min(p, q) values on its
// diagonal.
void FillSingularValueMatrix(double* S, int32_t p, int32_t q, const double* values) {
  std::memset(S, 0, static_cast<size_t>(int64_t{p} * q) * sizeof(double));
  const int32_t k = Smaller(p, q);
  for (int32_t i = 0; i < k; ++i) S[int64_t{i} * q + i] = values[i];
}

// The first `cols` columns of a matrix whose rows hold `stride` elements.
void CopyLeadingColumns(double* dest, int32_t rows, int32_t cols, const double* src,
                        int32_t stride) {
  for (int32_t i = 0; i < rows; ++i) {
    std::memcpy(dest + int64_t{i} * cols, src + int64_t{i} * stride,
                static_cast<size_t>(cols) * sizeof(double));
  }
}

// [U, S, V] = svd(A) of a real A on top. The kernel works on a matrix with
// no more rows than columns: a tall A is transposed first and the roles of
// its two factors are exchanged afterwards.
Status FullSvdReal(InterpreterContext* ctx, int32_t m, int32_t n, int32_t p, int32_t q) {
  const bool transposed = m > n;
  if (transposed) {
    const Status status = TransposeTop(ctx);
    if (status != 0) return status;
  }
  const int32_t rowsM = Smaller(m, n);
  const int32_t colsN = Larger(m, n);
  double* v = nullptr;
  double* s = nullptr;
  double* u = nullptr;
  Status status = AllocMatrix(ctx, n, q, &v, nullptr);
  if (status == 0) status = AllocMatrix(ctx, p, q, &s, nullptr);
  if (status == 0) status = AllocMatrix(ctx, m, p, &u, nullptr);
  if (status != 0) return status;
  // The N values, the N x N right vectors, then the kernel's work.
  const int64_t nn = int64_t{colsN} * colsN;
  const int64_t stated = nn + colsN + colsN / 2 + 1;
  const int64_t needed = colsN + nn + SvdRealWorkSize(colsN, true);
  double* scratch = nullptr;
  status = ReserveScratchCells(ctx, std::max(stated, needed), &scratch);
  if (status != 0) return status;
  MatrixArg a;
  status = ReadMatrix(ctx, 3, &a);
  if (status != 0) return status;
  double* values = scratch;
  double* right = scratch + colsN;
  const double scale = ScaleIntoSafeRange(a);
  if (!SvdReal(colsN, a.re, rowsM, values, right, right + nn)) return kErrNoConvergence;
  DivideValues(values, colsN, scale);
  FillSingularValueMatrix(s, p, q, values);
  if (!transposed) {
    CopyLeadingColumns(u, m, p, a.re, colsN);
    CopyLeadingColumns(v, n, q, right, colsN);
  } else {
    CopyLeadingColumns(u, m, p, right, colsN);
    CopyLeadingColumns(v, n, q, a.re, colsN);
  }
  return DropBelowResults(ctx, 3, 1);
}

// [U, S, V] = svd(A) of a complex A on top.
Status FullSvdComplex(InterpreterContext* ctx, int32_t m, int32_t n, int32_t p, int32_t q) {
  double* vre = nullptr;
  double* vim = nullptr;
  double* s = nullptr;
  double* ure = nullptr;
  double* uim = nullptr;
  Status status = AllocMatrix(ctx, n, q, &vre, &vim);
  if (status == 0) status = AllocMatrix(ctx, p, q, &s, nullptr);
  if (status == 0) status = AllocMatrix(ctx, m, p, &ure, &uim);
  if (status != 0) return status;
  const int32_t k = Smaller(p, q);
  double* scratch = nullptr;
  status = ReserveScratchCells(ctx, k + SvdFullWorkSize(m, n, true, true, q), &scratch);
  if (status != 0) return status;
  MatrixArg a;
  status = ReadMatrix(ctx, 3, &a);
  if (status != 0) return status;
  const double scale = ScaleIntoSafeRange(a);
  const ComplexSvdMatrices matrices{.m = m,
                                    .n = n,
                                    .re = a.re,
                                    .im = a.im,
                                    .s = scratch,
                                    .ure = ure,
                                    .uim = uim,
                                    .nu = p,
                                    .vre = vre,
                                    .vim = vim,
                                    .nv = q};
  if (!SvdFull(matrices, scratch + k)) {
    return kErrNoConvergence;
  }
  DivideValues(scratch, k, scale);
  FillSingularValueMatrix(s, p, q, scratch);
  return DropBelowResults(ctx, 3, 1);
}

Status FullSvd(InterpreterContext* ctx, bool economy) {
  MatrixArg a;
  Status status = ReadMatrix(ctx, 0, &a);
  if (status == 0) status = RequireFiniteMatrix(ctx, a);
  if (status != 0) return status;
  const int32_t m = a.rows;
  const int32_t n = a.cols;
  const int32_t k = Smaller(m, n);
  const int32_t p = economy ? k : m;
  const int32_t q = economy ? k : n;
  return a.complex() ? FullSvdComplex(ctx, m, n, p, q) : FullSvdReal(ctx, m, n, p, q);
}

// --- eigenvalues ---------------------------------------------------------------------------

// Rewrites the n x n matrix whose first n cells hold the eigenvalues as the
// diagonal matrix of them: rows from the last to the first, so that no
// value is overwritten before it is read.
void ExpandToDiagonal(double* re, double* im, int32_t n) {
  for (int32_t i = n - 1; i >= 0; --i) {
    const double valueRe = re[i];
    const double valueIm = im != nullptr ? im[i] : 0.0;
    double* rowRe = re + int64_t{i} * n;
    std::memset(rowRe, 0, static_cast<size_t>(n) * sizeof(double));
    rowRe[i] = valueRe;
    if (im != nullptr) {
      double* rowIm = im + int64_t{i} * n;
      std::memset(rowIm, 0, static_cast<size_t>(n) * sizeof(double));
      rowIm[i] = valueIm;
    }
  }
}

// [V, D] = eig(A) for a real or complex A (position 0) that is not exactly
// symmetric: balanced, the Schur form A = U·T·Uᴴ with U (the real one turned complex
// for a real A, so that complex pairs come out as exact conjugates), the
// eigenvectors by back substitution on T, V = U·Y with unit columns, then
// the eigenvalues sorted (by value when all are real, otherwise by modulus)
// with their columns. Leaves D, V with V on top, real for a real A with
// real eigenvalues.
Status EigWithVectors(InterpreterContext* ctx, int32_t n, bool complexInput) {
  if (n == 0) {
    Status status = PushEmptyMatrix(ctx);
    if (status == 0) status = PushEmptyMatrix(ctx);
    if (status != 0) return status;
    return DropBelowResults(ctx, 2, 1);
  }
  const int64_t nn = int64_t{n} * n;
  double* cells = nullptr;
  double* ignored = nullptr;
  // D, T and U above A, then 4n cells of work.
  Status status = AllocMatrix(ctx, n, n, &cells, &ignored);
  if (status == 0) status = AllocMatrix(ctx, n, n, &cells, &ignored);
  if (status == 0) status = AllocMatrix(ctx, n, n, &cells, &ignored);
  double* work = nullptr;
  if (status == 0) status = ReserveScratchCells(ctx, 4 * int64_t{n}, &work);
  MatrixArg a, d, t, u;
  if (status == 0) status = ReadMatrix(ctx, 3, &a);
  if (status == 0) status = ReadMatrix(ctx, 2, &d);
  if (status == 0) status = ReadMatrix(ctx, 1, &t);
  if (status == 0) status = ReadMatrix(ctx, 0, &u);
  if (status != 0) return status;
  std::memcpy(t.re, a.re, static_cast<size_t>(nn) * sizeof(double));
  if (a.im != nullptr) {
    std::memcpy(t.im, a.im, static_cast<size_t>(nn) * sizeof(double));
  } else {
    std::memset(t.im, 0, static_cast<size_t>(nn) * sizeof(double));
  }
  const double scale = ScaleIntoSafeRange(t);
  // Balanced as for the eigenvalues alone: T becomes B⁻¹·A·B, whose
  // eigenvectors B turns back into those of A.
  double* balance = work + 3 * int64_t{n};
  BalanceMatrix(n, t.re, complexInput ? t.im : nullptr, balance);
  double* pairStart = work + 2 * int64_t{n};  // 1 where a conjugate pair begins
  for (int32_t k = 0; k < n; ++k) pairStart[k] = 0.0;
  if (complexInput) {
    if (!SchurComplex(work, t.re, t.im, n, u.re, u.im)) return kErrNoConvergence;
  } else {
    uint8_t pairs = 0;
    if (!SchurReal(work, n, t.re, u.re, &pairs)) return kErrNoConvergence;
    for (int32_t k = 0; k + 1 < n; ++k) pairStart[k] = t.re[(k + 1) * int64_t{n} + k] != 0.0;
    SchurRealToComplex(u.im, t.re, t.im, u.re, n);
  }
  bool real = !complexInput;
  for (int32_t k = 0; k < n; ++k) {
    d.re[k] = t.re[k * int64_t{n} + k];
    d.im[k] = t.im[k * int64_t{n} + k];
    if (!complexInput && k > 0 && pairStart[k - 1] != 0.0 && d.im[k - 1] != 0.0) {
      d.re[k] = d.re[k - 1];
      d.im[k] = -d.im[k - 1];
      t.re[k * int64_t{n} + k] = d.re[k];
      t.im[k * int64_t{n} + k] = d.im[k];
    }
    real = real && d.im[k] == 0.0;
  }
  SchurEigenvectors(n, t.re, t.im, u.re, u.im, work);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t k = 0; k < n; ++k) {
      u.re[i * int64_t{n} + k] *= balance[i];
      u.im[i * int64_t{n} + k] *= balance[i];
    }
  }
  NormaliseEigenvectorColumns(n, u.re, u.im);
  if (!complexInput) {
    // A real matrix: real eigenvalues get real vectors, the second of a
    // pair the conjugate of the first.
    for (int32_t k = 0; k < n; ++k) {
      const bool second = k > 0 && pairStart[k - 1] != 0.0 && d.im[k - 1] != 0.0;
      for (int32_t i = 0; i < n; ++i) {
        const int64_t at = i * int64_t{n} + k;
        if (second) {
          u.re[at] = u.re[at - 1];
          u.im[at] = -u.im[at - 1];
        } else if (d.im[k] == 0.0) {
          u.im[at] = 0.0;
        }
      }
    }
  }
  DivideValues(d.re, n, scale);
  DivideValues(d.im, n, scale);
  // Sort the eigenvalues, carrying their indices, and the columns along.
  double* order = work + 2 * int64_t{n};
  for (int32_t k = 0; k < n; ++k) order[k] = k;
  if (real) {
    ShellSortRealWithIndex(n, d.re, order, 1, 0);
  } else {
    ShellSortComplex(n, order, d.re, d.im, 1, 0);
  }
  for (int32_t i = 0; i < n; ++i) {
    double* rowRe = u.re + i * int64_t{n};
    double* rowIm = u.im + i * int64_t{n};
    for (int32_t k = 0; k < n; ++k) {
      work[k] = rowRe[static_cast<int32_t>(order[k])];
      work[n + k] = rowIm[static_cast<int32_t>(order[k])];
    }
    std::memcpy(rowRe, work, static_cast<size_t>(n) * sizeof(double));
    std::memcpy(rowIm, work + n, static_cast<size_t>(n) * sizeof(double));
  }
  ExpandToDiagonal(d.re, d.im, n);
  status = DropBelowResults(ctx, 1, 1);  // T
  if (status == 0) status = DropBelowResults(ctx, 2, 1);  // A
  if (status != 0 || !real) return status;
  status = DropImaginaryPart(ctx);
  if (status != 0) return status;
  RollValues(ctx, 2, 1);
  status = DropImaginaryPart(ctx);
  RollValues(ctx, 2, 1);
  return status;
}

// A (n x n) and its storage for the eigenvalues D on top: the diagonal of
// a complex Schur form.
Status EigComplex(InterpreterContext* ctx, int32_t n, bool vectors) {
  if (vectors) return EigWithVectors(ctx, n, true);
  double* work = nullptr;
  Status status = ReserveScratchCells(ctx, 2 * int64_t{n} - 2, &work);
  if (status != 0) return status;
  MatrixArg t;
  status = ReadMatrix(ctx, 0, &t);
  if (status != 0) return status;
  const double scale = ScaleIntoSafeRange(t);
  if (!SchurComplex(work, t.re, t.im, n, nullptr, nullptr)) return kErrNoConvergence;
  for (int32_t i = 0; i < n && scale != 1.0; ++i) {
    t.re[int64_t{i} * n + i] /= scale;
    t.im[int64_t{i} * n + i] /= scale;
  }
  double* re = nullptr;
  double* im = nullptr;
  status = AllocMatrix(ctx, n, 1, &re, &im);
  if (status == 0) status = ReadMatrix(ctx, 1, &t);
  if (status != 0) return status;
  for (int32_t i = 0; i < n; ++i) {
    re[i] = t.re[int64_t{i} * n + i];
    im[i] = t.im[int64_t{i} * n + i];
  }
  return DropBelowResults(ctx, 1, 1);
}

// An exactly symmetric real A: Jacobi rotations, eigenvalues unsorted.
Status EigSymmetric(InterpreterContext* ctx, int32_t n, bool vectors) {
  double* d = nullptr;
  double* v = nullptr;
  Status status =
      vectors ? AllocMatrix(ctx, n, n, &d, nullptr) : AllocMatrix(ctx, n, 1, &d, nullptr);
  if (status == 0 && vectors) status = AllocMatrix(ctx, n, n, &v, nullptr);
  if (status != 0) return status;
  double* work = nullptr;
  status = ReserveScratchCells(ctx, 2 * int64_t{n}, &work);
  MatrixArg a;
  if (status == 0) status = ReadMatrix(ctx, vectors ? 2 : 1, &a);
  if (status != 0) return status;
  const double scale = ScaleIntoSafeRange(a);
  JacobiEigSymmetric(n, a.re, d, v, work);
  DivideValues(d, n, scale);
  if (!vectors) return DropBelowResults(ctx, 1, 1);
  ExpandToDiagonal(d, nullptr, n);
  return DropBelowResults(ctx, 2, 1);
}

// Any other real A: elimination to Hessenberg form and shifted QR.
Status EigGeneral(InterpreterContext* ctx, int32_t n, bool vectors) {
  if (vectors) return EigWithVectors(ctx, n, false);
  double* re = nullptr;
  double* im = nullptr;
  Status status = AllocMatrix(ctx, n, 1, &re, &im);
  if (status != 0) return status;
  double* permCells = nullptr;
  status = ReserveScratchCells(ctx, n, &permCells);
  MatrixArg h;
  if (status == 0) status = ReadMatrix(ctx, 1, &h);
  if (status != 0) return status;
  // Balanced first: the deflation test of the iteration compares
  // subdiagonal entries with their neighbours, which fails on matrices
  // whose entries span many orders of magnitude (companion matrices).
  const double scale = ScaleIntoSafeRange(h);
  BalanceMatrix(n, h.re, nullptr, permCells);
  HessenbergReduce(n, h.re, reinterpret_cast<int32_t*>(permCells));
  if (!HessenbergQrEig(n, h.re, re, im, kEpsilon)) return kErrNoConvergence;
  DivideValues(re, n, scale);
  DivideValues(im, n, scale);
  bool real = true;
  for (int32_t i = 0; i < n; ++i) real = real && im[i] == 0;
  status = DropBelowResults(ctx, 1, 1);
  if (status == 0 && real) status = DropImaginaryPart(ctx);
  return status;
}

// --- tolerance-driven counts -----------------------------------------------------------

// The number of leading values above tol among the first k (the count
// stops at the first value that is not above it; NaN never counts).
int32_t LeadingCountAbove(const double* values, int32_t k, int64_t stride, double tol) {
  int32_t r = 0;
  while (r < k && values[r * stride] > tol) ++r;
  return r;
}

// orth and null from the full decomposition of A on top.
Status OrthOrNull(InterpreterContext* ctx, double tol, bool range) {
  Status status = svd(ctx, 1, 3, nullptr);
  if (status != 0) return status;
  MatrixArg s;
  status = ReadMatrix(ctx, 1, &s);
  if (status != 0) return status;
  const int32_t k = Smaller(s.rows, s.cols);
  if (tol == -1 && k > 0) tol = Larger(s.rows, s.cols) * s.re[0] * kRankToleranceFactor;
  const int32_t r = LeadingCountAbove(s.re, k, int64_t{s.cols} + 1, tol);
  if (range) {
    MatrixArg u;
    status = ReadMatrix(ctx, 0, &u);
    if (status != 0) return status;
    double* re = nullptr;
    double* im = nullptr;
    status = AllocMatrix(ctx, u.rows, r, &re, u.complex() ? &im : nullptr);
    if (status == 0) status = ReadMatrix(ctx, 1, &u);
    if (status != 0) return status;
    for (int32_t c = 0; c < r && re != nullptr; ++c) {
      CopyColumn(re + c, im != nullptr ? im + c : nullptr, r, u.re + c,
                 u.im != nullptr ? u.im + c : nullptr, u.cols, u.rows);
    }
    return DropBelowResults(ctx, 1, 3);
  }
  PopValues(ctx, 2);
  MatrixArg v;
  status = ReadMatrix(ctx, 0, &v);
  if (status != 0) return status;
  const int32_t n = v.rows;
  const int32_t width = n - r;
  double* re = nullptr;
  double* im = nullptr;
  status = AllocMatrix(ctx, n, width, &re, v.complex() ? &im : nullptr);
  if (status == 0) status = ReadMatrix(ctx, 1, &v);
  if (status != 0) return status;
  for (int32_t c = 0; c < width && re != nullptr; ++c) {
    CopyColumn(re + c, im != nullptr ? im + c : nullptr, width, v.re + r + c,
               v.im != nullptr ? v.im + r + c : nullptr, v.cols, n);
  }
  return DropBelowResults(ctx, 1, 1);
}

// orth and null after their tolerance arguments; a call with tol= alone
// has no matrix to decompose (kErrWrongArgType).
Status OrthOrNullCall(InterpreterContext* ctx, int nargin, bool range) {
  double tol = -1;
  int inputs = nargin;
  const Status status = TakeToleranceArgs(ctx, &inputs, 1, &tol);
  if (status != 0) return status;
  if (inputs == 0) return kErrWrongArgType;
  return OrthOrNull(ctx, tol, range);
}

// X = V·S⁺·Uᵀ for the real case: U (m x n) and V (n x n) from SvdReal.
void PseudoInverseReal(int32_t m, int32_t n, const double* u, const double* v,
                       const double* reciprocals, int32_t r, double* x) {
  for (int32_t i = 0; i < n; ++i) {
    const double* vRow = v + int64_t{i} * n;
    for (int32_t j = 0; j < m; ++j) {
      const double* uRow = u + int64_t{j} * n;
      double sum = 0;
      for (int32_t l = 0; l < r; ++l) sum += vRow[l] * reciprocals[l] * uRow[l];
      x[int64_t{i} * m + j] = sum;
    }
  }
}

// The singular vectors of a complex m x n matrix: U (m x k) and V (n x k),
// real and imaginary parts apart.
struct ComplexSingularVectors {
  int32_t m;
  int32_t n;
  int32_t k;
  const double* ure;
  const double* uim;
  const double* vre;
  const double* vim;
};

// X = V·S⁺·Uᴴ for the complex case, over the first r reciprocals of S.
void PseudoInverseComplex(const ComplexSingularVectors& vectors, const double* reciprocals,
                          int32_t r, double* xre, double* xim) {
  const int32_t m = vectors.m;
  const int32_t n = vectors.n;
  const int32_t k = vectors.k;
  const double* ure = vectors.ure;
  const double* uim = vectors.uim;
  const double* vre = vectors.vre;
  const double* vim = vectors.vim;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < m; ++j) {
      double sumRe = 0;
      double sumIm = 0;
      for (int32_t l = 0; l < r; ++l) {
        const int64_t vi = int64_t{i} * k + l;
        const int64_t uj = int64_t{j} * k + l;
        const double pr = vre[vi] * reciprocals[l];
        const double pi = vim[vi] * reciprocals[l];
        sumRe += pr * ure[uj] + pi * uim[uj];
        sumIm += pi * ure[uj] - pr * uim[uj];
      }
      xre[int64_t{i} * m + j] = sumRe;
      xim[int64_t{i} * m + j] = sumIm;
    }
  }
}

// Turns the r leading values into their reciprocals.
void InvertLeadingValues(double* values, int32_t r) {
  for (int32_t l = 0; l < r; ++l) values[l] = 1.0 / values[l];
}

Status PseudoInverse(InterpreterContext* ctx, double tol) {
  MatrixArg a;
  Status status = ReadMatrix(ctx, 0, &a);
  if (status != 0) return status;
  const int32_t m = a.rows;
  const int32_t n = a.cols;
  const int32_t k = Smaller(m, n);
  double* xre = nullptr;
  double* xim = nullptr;
  status = AllocMatrix(ctx, n, m, &xre, a.complex() ? &xim : nullptr);
  if (status == 0) status = ReadMatrix(ctx, 1, &a);
  if (status == 0) status = RequireFiniteMatrix(ctx, a);
  if (status != 0) return status;
  if (k == 0) return DropBelowResults(ctx, 1, 1);
  const double scale = ScaleIntoSafeRange(a);
  double* scratch = nullptr;
  if (!a.complex()) {
    const int64_t nn = int64_t{n} * n;
    const int64_t stated = int64_t{n} * (n + 2) + n / 2 + 1;
    const int64_t needed = n + nn + SvdRealWorkSize(n, true);
    status = ReserveScratchCells(ctx, std::max(stated, needed), &scratch);
    if (status != 0) return status;
    double* values = scratch;
    double* v = scratch + n;
    if (!SvdReal(n, a.re, m, values, v, v + nn)) return kErrNoConvergence;
    DivideValues(values, n, scale);
    if (tol < 0) tol = Larger(m, n) * values[0] * kPinvToleranceFactor;
    const int32_t r = LeadingCountAbove(values, k, 1, tol);
    InvertLeadingValues(values, r);
    PseudoInverseReal(m, n, a.re, v, values, r, xre);
    return DropBelowResults(ctx, 1, 1);
  }
  const int64_t uCells = 2 * int64_t{m} * k;
  const int64_t vCells = 2 * int64_t{n} * k;
  status = ReserveScratchCells(ctx, k + uCells + vCells + SvdFullWorkSize(m, n, true, true, k),
                               &scratch);
  if (status != 0) return status;
  double* values = scratch;
  double* ure = scratch + k;
  double* uim = ure + uCells / 2;
  double* vre = ure + uCells;
  double* vim = vre + vCells / 2;
  const ComplexSvdMatrices matrices{.m = m,
                                    .n = n,
                                    .re = a.re,
                                    .im = a.im,
                                    .s = values,
                                    .ure = ure,
                                    .uim = uim,
                                    .nu = k,
                                    .vre = vre,
                                    .vim = vim,
                                    .nv = k};
  if (!SvdFull(matrices, vre + vCells)) {
    return kErrNoConvergence;
  }
  DivideValues(values, k, scale);
  if (tol < 0) tol = Larger(m, n) * values[0] * kPinvToleranceFactor;
  const int32_t r = LeadingCountAbove(values, k, 1, tol);
  InvertLeadingValues(values, r);
  const ComplexSingularVectors vectors{
      .m = m, .n = n, .k = k, .ure = ure, .uim = uim, .vre = vre, .vim = vim};
  PseudoInverseComplex(vectors, values, r, xre, xim);
  return DropBelowResults(ctx, 1, 1);
}

// --- norm -----------------------------------------------------------------------------------

std::atomic<LargestSingularValueRoutine> gLargestSingularValueRoutine{nullptr};

// The 2-norm of a finite matrix with rows and columns: the library's
// values-only decomposition while it is installed, else the core one.
Status LargestSingularValue(InterpreterContext* ctx, const MatrixArg& a, double* largest) {
  const LargestSingularValueRoutine routine = gLargestSingularValueRoutine.load();
  if (routine != nullptr && !a.complex() &&
      FindBuiltinRecord(ctx, "=lapack", nullptr, 0, nullptr) != nullptr) {
    const Status status = routine(ctx, a, largest);
    if (status != kErrNotSupported) return status;
  }
  double* values = nullptr;
  const Status status = SingularValuesInScratch(ctx, a, &values);
  if (status != 0) return status;
  *largest = values[0];
  return kOk;
}

enum class NormKind { kTwo, kOne, kInfinity, kMinusInfinity, kFrobenius, kGeneral };

// |z| of element k (the modulus for a complex value).
double Modulus(const MatrixArg& a, int64_t k) {
  if (a.im == nullptr) return std::fabs(a.re[k]);
  return std::sqrt(a.re[k] * a.re[k] + a.im[k] * a.im[k]);
}

// √(Σ |a_k|²) in the partial sums of ContiguousSumOfSquares, which also
// give the largest magnitude: when squares of that magnitude would leave
// the double range, the sum is taken again with the elements scaled by a
// power of two (exact).
double RootSumOfSquares(const MatrixArg& a) {
  double largest = 0;
  double sum = ContiguousSumOfSquares(a.re, a.im, a.numel(), 1.0, &largest);
  const double scale = PowerOfTwoScaleFor(largest);
  if (scale != 1.0) sum = ContiguousSumOfSquares(a.re, a.im, a.numel(), scale, &largest);
  return std::sqrt(sum) / scale;
}

double VectorNorm(const MatrixArg& a, NormKind kind, double p) {
  const int64_t count = a.numel();
  switch (kind) {
    case NormKind::kInfinity: {
      double largest = 0;
      for (int64_t k = 0; k < count; ++k) {
        const double x = Modulus(a, k);
        if (std::isnan(x)) return x;
        if (x > largest) largest = x;
      }
      return largest;
    }
    case NormKind::kMinusInfinity: {
      double smallest = HUGE_VAL;
      for (int64_t k = 0; k < count; ++k) {
        const double x = Modulus(a, k);
        if (std::isnan(x)) return x;
        if (x < smallest) smallest = x;
      }
      return smallest;
    }
    case NormKind::kOne: {
      double sum = 0;
      for (int64_t k = 0; k < count; ++k) sum += Modulus(a, k);
      return sum;
    }
    case NormKind::kTwo:
    case NormKind::kFrobenius: return RootSumOfSquares(a);
    case NormKind::kGeneral: {
      double sum = 0;
      for (int64_t k = 0; k < count; ++k) {
        if (a.im == nullptr) {
          sum += std::pow(std::fabs(a.re[k]), p);
        } else {
          sum += std::pow(a.re[k] * a.re[k] + a.im[k] * a.im[k], p / 2);
        }
      }
      return std::pow(sum, 1 / p);
    }
  }
  return 0;
}

// Largest sum of moduli over the rows (byRows) or over the columns; NaN
// when any sum is NaN (a NaN element must not pass unnoticed).
double LargestLineSum(const MatrixArg& a, bool byRows) {
  const int32_t lines = byRows ? a.rows : a.cols;
  const int32_t length = byRows ? a.cols : a.rows;
  double largest = 0;
  for (int32_t l = 0; l < lines; ++l) {
    double sum = 0;
    for (int32_t t = 0; t < length; ++t) {
      const int64_t k = byRows ? int64_t{l} * a.cols + t : int64_t{t} * a.cols + l;
      sum += Modulus(a, k);
    }
    if (std::isnan(sum)) return sum;
    if (sum > largest) largest = sum;
  }
  return largest;
}

// The selection made by norm's second argument (popped).
Status PopNormSelection(InterpreterContext* ctx, NormKind* kind, double* p) {
  if (IsCharArg(ctx, 0)) {
    char* text = nullptr;
    int32_t length = 0;
    Status status = GetStringArg(ctx, 0, &text, &length);
    if (status != 0) return status;
    const bool fro = length == 3 && std::memcmp(text, "fro", 3) == 0;
    const bool inf = length == 3 && std::memcmp(text, "inf", 3) == 0;
    PopValues(ctx, 1);
    if (fro) {
      *kind = NormKind::kFrobenius;
    } else if (inf) {
      *kind = NormKind::kInfinity;
    } else {
      return kErrUnknownOpt;
    }
    return kOk;
  }
  Status status = PopRealScalar(ctx, p);
  if (status != 0) return status;
  if (*p == 1) {
    *kind = NormKind::kOne;
  } else if (*p == 2) {
    *kind = NormKind::kTwo;
  } else if (*p > 1e30) {
    *kind = NormKind::kInfinity;
  } else if (*p < -1e30) {
    *kind = NormKind::kMinusInfinity;
  } else {
    *kind = NormKind::kGeneral;
  }
  return kOk;
}

}  // namespace

// --- handlers ----------------------------------------------------------------------------

Status eig(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)userData;
  MatrixArg a;
  Status status = ReadSquareMatrixArgument(ctx, 0, &a);
  if (status == 0) status = RequireFiniteMatrix(ctx, a);
  if (status != 0) return status;
  const bool vectors = nargout >= 2;
  if (a.complex()) return EigComplex(ctx, a.rows, vectors);
  if (IsExactlySymmetric(a)) return EigSymmetric(ctx, a.rows, vectors);
  return EigGeneral(ctx, a.rows, vectors);
}

Status svd(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  Status status = CheckArgTypes(ctx, nargin, "C*");
  if (status != 0) return status;
  bool economy = false;
  if (nargin == 2) {
    bool full = true;
    status = PopBoolean(ctx, &full);
    if (status != 0) return status;
    economy = !full;
  }
  if (nargout == 3) return FullSvd(ctx, economy);
  if (nargout <= 1 && nargin == 1) return SingularValueColumn(ctx);
  return kErrTooFewArgout;
}

Status rank(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  Status status = CheckArgTypes(ctx, nargin, "$C[r");
  double tol = -1;
  int inputs = nargin;
  if (status == 0) status = TakeToleranceArgs(ctx, &inputs, 2, &tol);
  MatrixArg a;
  if (status == 0) status = ReadMatrix(ctx, 0, &a);
  if (status != 0) return status;
  const int32_t k = Smaller(a.rows, a.cols);
  int32_t count = 0;
  if (k > 0) {
    double* values = nullptr;
    status = SingularValuesInScratch(ctx, a, &values);
    if (status != 0) return status;
    if (tol < 0) tol = Larger(a.rows, a.cols) * values[0] * kRankToleranceFactor;
    for (int32_t i = 0; i < k; ++i) count += values[i] > tol ? 1 : 0;
  }
  PopValues(ctx, 1);
  return PushRealScalar(ctx, count);
}

Status cond(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  MatrixArg a;
  Status status = ReadMatrixArgument(ctx, 0, &a);
  if (status != 0) return status;
  double result = 0;
  if (!a.empty()) {
    double* values = nullptr;
    status = SingularValuesInScratch(ctx, a, &values);
    if (status != 0) return status;
    const double smallest = values[Smaller(a.rows, a.cols) - 1];
    result = smallest == 0 ? HUGE_VAL : values[0] / smallest;
  }
  PopValues(ctx, 1);
  return PushRealScalar(ctx, result);
}

Status pinv(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  Status status = CheckArgTypes(ctx, nargin, "$C[r");
  double tol = -1;
  int inputs = nargin;
  if (status == 0) status = TakeToleranceArgs(ctx, &inputs, 2, &tol);
  if (status != 0) return status;
  return PseudoInverse(ctx, tol);
}

Status orth(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  return OrthOrNullCall(ctx, nargin, true);
}

Status null(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (nargin == 0) return PushNull(ctx);
  return OrthOrNullCall(ctx, nargin, false);
}

Status norm(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  NormKind kind = NormKind::kTwo;
  double p = 2;
  Status status = kOk;
  if (nargin == 2) {
    status = PopNormSelection(ctx, &kind, &p);
    if (status != 0) return status;
  }
  MatrixArg a;
  status = ReadMatrix(ctx, 0, &a);
  if (status != 0) return status;
  // A vector's norms read it where it lies; a matrix's scale it in place.
  if (a.rows != 1 && a.cols != 1) {
    status = OwnArgument(ctx, 0);
    if (status == 0) status = ReadMatrix(ctx, 0, &a);
    if (status != 0) return status;
  }
  double result = 0;
  if (a.empty()) {
    result = 0;  // no elements: every norm of the empty matrix is 0
  } else if (a.rows == 1 || a.cols == 1) {
    result = VectorNorm(a, kind, p);
  } else {
    switch (kind) {
      case NormKind::kOne: result = LargestLineSum(a, false); break;
      case NormKind::kInfinity: result = LargestLineSum(a, true); break;
      case NormKind::kFrobenius: result = RootSumOfSquares(a); break;
      case NormKind::kTwo: {
        // The largest singular value of a matrix with a NaN is NaN, with
        // an Inf (and no NaN) Inf.
        if (!MatrixIsFinite(a)) {
          result = RootSumOfSquares(a);
          break;
        }
        status = LargestSingularValue(ctx, a, &result);
        if (status != 0) return status;
        break;
      }
      case NormKind::kMinusInfinity:
      case NormKind::kGeneral: return kErrUnknownOpt;
    }
  }
  PopValues(ctx, 1);
  return PushRealScalar(ctx, result);
}

void DeclareLargestSingularValueRoutine(LargestSingularValueRoutine routine) {
  gLargestSingularValueRoutine.store(routine);
}

}  // namespace kx
