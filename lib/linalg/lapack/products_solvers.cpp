// The products, linear systems, inverse, determinant, condition estimate,
// LU and Cholesky factors and pseudo-inverse of the library `lapack`.
//
// A row-by-row matrix read column by column is its transpose; where the
// routine can work on the transpose just as well (products, the square
// solves, the inverse, the determinant, the Cholesky factor), the values
// go to LAPACK in their own storage order and no copy transposes them.
// Outputs are allocated before the routine runs, so that the arrays laid
// out in the free space above them stay where they are.
#include <cmath>
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/linalg/builtins/linalg_args.h"
#include "lib/linalg/builtins/linalg_builtins.h"
#include "lib/linalg/lapack/free_space.h"
#include "lib/linalg/lapack/lapack_library.h"
#include "lib/linalg/lapack/lapack_routines.h"
#include "lib/linalg/lapack/lapack_support.h"
#include "lib/linalg/lapack/layout.h"

namespace kx::lapack {

namespace {

// A long product goes to BLAS in pieces of its sum, with the break test
// between pieces: C = A(:, K1)·B(K1, :) + A(:, K2)·B(K2, :) + …, each
// piece added to C by the next call. Each call packs only its own slices
// of A and B, as one call packs them block by block, so the pieces cost
// nothing measurable; each is about 10 ms on a multithreaded BLAS and at
// least a packing block deep. The sums are grouped by the pieces (bits can
// differ from one call's), so products up to two pieces stay one call, and
// the pieces depend only on the shapes.
constexpr int64_t kProductPieceTerms = int64_t{1} << 30;
constexpr int32_t kProductPieceMinDepth = 256;

// C (m x n) += or = (accumulate false) A(:, k0 … k0 + depth − 1)·B(k0 …, :)
// for A (m x k) and B (k x n), all row by row: in column order Cᵀ gets
// Bᵀ's columns k0… times Aᵀ's rows k0…. With k0 = 0 and depth = k, the whole
// product C = A·B in one call.
void RowMajorProductTerms(int32_t m, int32_t n, int32_t k, double* a, double* b, double* c,
                          int32_t k0, int32_t depth, bool accumulate) {
  const double one = 1.0;
  const double beta = accumulate ? 1.0 : 0.0;
  const auto dgemm = KX_LAPACK_ROUTINE(dgemm_);
  dgemm("N", "N", &n, &m, &depth, &one, b + int64_t{k0} * n, &n, a + k0, &k, &beta, c, &n, 1, 1);
}

// The same for interleaved complex arrays.
void RowMajorProductComplexTerms(int32_t m, int32_t n, int32_t k, double* a, double* b, double* c,
                                 int32_t k0, int32_t depth, bool accumulate) {
  const lapack_complex_double one = 1.0;
  const lapack_complex_double beta = accumulate ? 1.0 : 0.0;
  const auto zgemm = KX_LAPACK_ROUTINE(zgemm_);
  zgemm("N", "N", &n, &m, &depth, &one, AsComplex(b + 2 * int64_t{k0} * n), &n,
        AsComplex(a + 2 * int64_t{k0}), &k, &beta, AsComplex(c), &n, 1, 1);
}

using ProductTerms = void (*)(int32_t m, int32_t n, int32_t k, double* a, double* b, double* c,
                              int32_t k0, int32_t depth, bool accumulate);

// C = A·B through `terms`, one call when the product is at most two pieces
// of `pieceTerms` multiply-adds deep, else piece by piece with the break
// test between pieces.
Status RowMajorProductInPieces(InterpreterContext* ctx, ProductTerms terms, int64_t pieceTerms,
                               int32_t m, int32_t n, int32_t k, double* a, double* b, double* c) {
  const int32_t depth = ProductPieceRows(k, m, n, pieceTerms, kProductPieceMinDepth);
  if (depth >= k) {
    terms(m, n, k, a, b, c, 0, k, false);
    return kOk;
  }
  for (int32_t k0 = 0; k0 < k; k0 += depth) {
    terms(m, n, k, a, b, c, k0, Smaller(k - k0, depth), k0 > 0);
    const Status status = PollLongBuiltin(ctx);
    if (status != 0) return status;
  }
  return kOk;
}

}  // namespace

// The lower triangle of gram = xᵀ·x (x: n x c, row by row) by DSYRK: read
// column by column, x is xᵀ (c x n) and gram's lower triangle row by row
// is its upper one column by column. The sum over the rows goes in pieces
// as a long product's does, with the break test between pieces. The BLAS
// groups the sums its own way: the bits may differ from the core kernel's
// in the last places, as those of `*` do.
// Large products of untrusted code run on the core kernel, as `*` does:
// kErrNotSupported sends cov there.
Status GramByBlas(InterpreterContext* ctx, int32_t n, int32_t c, const double* x, double* gram) {
  if (RunsOnCoreKernels(ctx, 2)) return kErrNotSupported;
  const auto dsyrk = KX_LAPACK_ROUTINE(dsyrk_);
  const double one = 1.0;
  const int32_t depth = ProductPieceRows(n, c, c, kProductPieceTerms, kProductPieceMinDepth);
  for (int32_t r0 = 0; r0 < n; r0 += depth) {
    const lapack_int rows = Smaller(n - r0, depth);
    const double beta = r0 > 0 ? 1.0 : 0.0;
    dsyrk("U", "N", &c, &rows, &one, x + int64_t{r0} * c, &c, &beta, gram, &c, 1, 1);
    if (r0 + rows >= n) break;
    const Status status = PollLongBuiltin(ctx);
    if (status != 0) return status;
  }
  return kOk;
}

namespace {

Status MultiplyMatrices(InterpreterContext* ctx) {
  MatrixArg a;
  MatrixArg b;
  Status status = ReadMatrix(ctx, 1, &a);
  if (status == 0) status = ReadMatrix(ctx, 0, &b);
  if (status != 0) return status;
  if (a.rows == 0 || b.rows == 0) {
    PopValues(ctx, 2);
    return PushEmptyMatrix(ctx);
  }
  if (a.cols != b.rows) return kErrIncompSize;
  const int32_t m = a.rows;
  const int32_t k = a.cols;
  const int32_t n = b.cols;
  const bool bothComplex = a.complex() && b.complex();
  FreeSpace space = OpenFreeSpace(ctx);
  const int64_t resultCells = int64_t{m} * n * (a.complex() || b.complex() ? 2 : 1);
  const int64_t copies = bothComplex ? 2 * (int64_t{m} * k + int64_t{k} * n + int64_t{m} * n) : 0;
  status = RequireCells(space, resultCells + copies);
  if (status != 0) return status;
  double* cre = nullptr;
  double* cim = nullptr;
  status = AllocMatrix(ctx, m, n, &cre, a.complex() || b.complex() ? &cim : nullptr);
  if (status == 0) status = ReadMatrix(ctx, 2, &a);
  if (status == 0) status = ReadMatrix(ctx, 1, &b);
  if (status != 0) return status;
  if (bothComplex) {
    space = OpenFreeSpace(ctx);
    double* wa = TakeDoubles(&space, 2 * int64_t{m} * k);
    double* wb = TakeDoubles(&space, 2 * int64_t{k} * n);
    double* wc = TakeDoubles(&space, 2 * int64_t{m} * n);
    CopyToLapackTransposedComplex(m, k, a.re, a.im, wa);
    CopyToLapackTransposedComplex(k, n, b.re, b.im, wb);
    status = RowMajorProductInPieces(ctx, RowMajorProductComplexTerms, kProductPieceTerms / 4, m,
                                     n, k, wa, wb, wc);
    if (status == 0) CopyFromLapackTransposedComplex(m, n, wc, cre, cim);
  } else {
    const ProductTerms real = RowMajorProductTerms;
    status = RowMajorProductInPieces(ctx, real, kProductPieceTerms, m, n, k, a.re, b.re, cre);
    if (status == 0 && a.complex()) {
      status = RowMajorProductInPieces(ctx, real, kProductPieceTerms, m, n, k, a.im, b.re, cim);
    }
    if (status == 0 && b.complex()) {
      status = RowMajorProductInPieces(ctx, real, kProductPieceTerms, m, n, k, a.re, b.im, cim);
    }
  }
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 2);
}

// --- square systems ---------------------------------------------------------------------

// X = A⁻¹·B for a square A (position 1) and B (position 0): the LU factors
// of Aᵀ (A's own storage, or its interleaved copy) and the solve with the
// transpose. A singular A gives a real matrix of +Inf.
Status SolveSquareLeft(InterpreterContext* ctx) {
  MatrixArg a;
  MatrixArg b;
  Status status = ReadMatrix(ctx, 1, &a);
  if (status == 0) status = ReadMatrix(ctx, 0, &b);
  if (status != 0) return status;
  const int32_t n = a.rows;
  const int32_t p = b.cols;
  const bool complexA = a.complex();
  const bool complexX = complexA || b.complex();
  const int32_t nrhs = !complexA && b.complex() ? 2 * p : p;
  const int64_t rhsCells = int64_t{n} * nrhs * (complexA ? 2 : 1);
  const int64_t aCells = complexA ? 2 * int64_t{n} * n : 0;
  const int64_t resultCells = int64_t{n} * p * (complexX ? 2 : 1);
  status = RequireCells(OpenFreeSpace(ctx), resultCells + aCells + rhsCells + IntCells(n));
  double* xre = nullptr;
  double* xim = nullptr;
  if (status == 0) status = AllocMatrix(ctx, n, p, &xre, complexX ? &xim : nullptr);
  if (status == 0) status = ReadMatrix(ctx, 2, &a);
  if (status == 0) status = ReadMatrix(ctx, 1, &b);
  if (status != 0) return status;
  FreeSpace space = OpenFreeSpace(ctx);
  int32_t* ipiv = TakeInts(&space, n);
  double* rhs = TakeDoubles(&space, rhsCells);
  lapack_int info = 0;
  if (!complexA) {
    CopyToLapackReal(n, p, b.re, rhs);
    if (b.complex()) CopyToLapackReal(n, p, b.im, rhs + int64_t{n} * p);
    LAPACK_dgetrf(&n, &n, a.re, &n, ipiv, &info);
    if (info == 0) LAPACK_dgetrs("T", &n, &nrhs, a.re, &n, ipiv, rhs, &n, &info);
    if (info == 0) {
      CopyFromLapackReal(n, p, rhs, xre);
      if (b.complex()) CopyFromLapackReal(n, p, rhs + int64_t{n} * p, xim);
    }
  } else {
    double* wa = TakeDoubles(&space, aCells);
    CopyToLapackTransposedComplex(n, n, a.re, a.im, wa);
    CopyToLapackComplex(n, p, b.re, b.im, rhs);
    LAPACK_zgetrf(&n, &n, AsComplex(wa), &n, ipiv, &info);
    if (info == 0) {
      LAPACK_zgetrs("T", &n, &nrhs, AsComplex(wa), &n, ipiv, AsComplex(rhs), &n, &info);
    }
    if (info == 0) CopyFromLapackComplex(n, p, rhs, xre, xim);
  }
  if (info > 0) {
    FillInfinity(n, xre, p);
    status = DropImaginaryPart(ctx);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, 1, 2);
}

// X = B·A⁻¹ for a square A (position 0) and B (position 1): Aᵀ·Xᵀ = Bᵀ,
// both arrays handed over in their own storage order. A real A solves in
// place in B's storage, the imaginary block of B as further right-hand
// sides.
Status SolveSquareRight(InterpreterContext* ctx) {
  MatrixArg a;
  MatrixArg b;
  Status status = ReadMatrix(ctx, 0, &a);
  if (status == 0) status = ReadMatrix(ctx, 1, &b);
  if (status != 0) return status;
  const int32_t n = a.rows;
  const int32_t r = b.rows;
  lapack_int info = 0;
  if (!a.complex()) {
    status = RequireCells(OpenFreeSpace(ctx), IntCells(n));
    if (status != 0) return status;
    FreeSpace space = OpenFreeSpace(ctx);
    int32_t* ipiv = TakeInts(&space, n);
    const int32_t nrhs = b.complex() ? 2 * r : r;
    LAPACK_dgesv(&n, &nrhs, a.re, &n, ipiv, b.re, &n, &info);
    PopValues(ctx, 1);
    if (info > 0) {
      FillInfinity(r, b.re, n);
      return DropImaginaryPart(ctx);
    }
    return kOk;
  }
  const int64_t cells = 2 * int64_t{r} * n + 2 * int64_t{n} * n + 2 * int64_t{r} * n + IntCells(n);
  status = RequireCells(OpenFreeSpace(ctx), cells);
  double* xre = nullptr;
  double* xim = nullptr;
  if (status == 0) status = AllocMatrix(ctx, r, n, &xre, &xim);
  if (status == 0) status = ReadMatrix(ctx, 1, &a);
  if (status == 0) status = ReadMatrix(ctx, 2, &b);
  if (status != 0) return status;
  FreeSpace space = OpenFreeSpace(ctx);
  int32_t* ipiv = TakeInts(&space, n);
  double* wa = TakeDoubles(&space, 2 * int64_t{n} * n);
  double* wb = TakeDoubles(&space, 2 * int64_t{r} * n);
  CopyToLapackTransposedComplex(n, n, a.re, a.im, wa);
  CopyToLapackTransposedComplex(r, n, b.re, b.im, wb);
  LAPACK_zgesv(&n, &r, AsComplex(wa), &n, ipiv, AsComplex(wb), &n, &info);
  if (info > 0) {
    FillInfinity(r, xre, n);
    status = DropImaginaryPart(ctx);
    if (status != 0) return status;
  } else {
    CopyFromLapackTransposedComplex(r, n, wb, xre, xim);
  }
  return DropBelowResults(ctx, 1, 2);
}

// --- least squares ----------------------------------------------------------------------

// Least squares by DGELSS or ZGELSS on the M x N matrix `wa` (column-major,
// leading dimension M, interleaved when complex) and the right-hand sides
// in `wb` (leading dimension ld); work from the rest of the space.
Status SolveLeastSquares(FreeSpace* space, bool complex, int32_t m, int32_t n, int32_t nrhs,
                         double* wa, double* wb, int32_t ld, double rcond) {
  const int32_t k = Smaller(m, n);
  double* s = TakeDoubles(space, k);
  lapack_int rank = 0;
  lapack_int info = 0;
  if (!complex) {
    const lapack_int lwork = RemainingElements(*space, 1);
    double* work = TakeRest(space);
    LAPACK_dgelss(&m, &n, &nrhs, wa, &m, wb, &ld, s, &rcond, &rank, work, &lwork, &info);
  } else {
    double* rwork = TakeDoubles(space, 5 * int64_t{k});
    const lapack_int lwork = RemainingElements(*space, 2);
    double* work = TakeRest(space);
    LAPACK_zgelss(&m, &n, &nrhs, AsComplex(wa), &m, AsComplex(wb), &ld, s, &rcond, &rank,
                  AsComplex(work), &lwork, rwork, &info);
  }
  return IterationStatus(info);
}

// The pseudo-inverse's least-squares solve of a real matrix: DGELSD, the
// divide-and-conquer driver, on the same arrays as SolveLeastSquares.
Status SolveLeastSquaresDivided(FreeSpace* space, int32_t m, int32_t n, int32_t nrhs, double* wa,
                                double* wb, int32_t ld, double rcond, int64_t intCount) {
  const int32_t k = Smaller(m, n);
  double* s = TakeDoubles(space, k);
  int32_t* iwork = TakeInts(space, intCount);
  lapack_int rank = 0;
  lapack_int info = 0;
  const lapack_int lwork = RemainingElements(*space, 1);
  LAPACK_dgelsd(&m, &n, &nrhs, wa, &m, wb, &ld, s, &rcond, &rank, TakeRest(space), &lwork, iwork,
                &info);
  return IterationStatus(info);
}

// Cells and integers DGELSD needs beyond the copies, for a generous bound
// 50 of the size of the subproblems it solves directly (LAPACK's is 25).
int64_t DividedLeastSquaresCells(int32_t m, int32_t n, int32_t nrhs, int64_t* intCount) {
  const int64_t k = Smaller(m, n);
  const int64_t big = Larger(m, n);
  constexpr int64_t kSmall = 50;
  int64_t levels = 1;
  while ((kSmall + 1) << (levels - 1) < k) ++levels;
  *intCount = 3 * k * levels + 11 * k + 1;
  const int64_t work = 12 * big + 2 * big * kSmall + 8 * big * levels + big * nrhs +
                       (kSmall + 1) * (kSmall + 1) + 3 * k + 2 * big + 64;
  return k + work + IntCells(*intCount) + 2;
}

// Cells the least-squares solve needs beyond the copies: the values, the
// real workspace of the complex routine, and the minimum workspace.
int64_t LeastSquaresCells(bool complex, int32_t m, int32_t n, int32_t nrhs) {
  const int64_t k = Smaller(m, n);
  const int64_t big = Larger(m, n);
  if (!complex) {
    const int64_t other = big > nrhs ? big : nrhs;
    return k + 3 * k + (2 * k > other ? 2 * k : other);
  }
  return k + 5 * k + 2 * (2 * k + (big > nrhs ? big : nrhs));
}

// The least-squares division by a non-square A: X = A\B (left: A at
// position 1, M x N = rows(A) x cols(A)), or X = B/A (right: A at position
// 0) through Aᵀ·Xᵀ = Bᵀ for a real A and Aᴴ·Y = Bᴴ, X = Yᴴ, for a complex
// one (M x N = cols(A) x rows(A)). A real A takes the imaginary part of B
// as further right-hand sides; the right-hand sides have the leading
// dimension max(M, N), and X is read from their first N rows.
Status LeastSquares(InterpreterContext* ctx, bool left) {
  const int aAt = left ? 1 : 0;
  const int bAt = 1 - aAt;
  MatrixArg a;
  MatrixArg b;
  Status status = ReadMatrix(ctx, aAt, &a);
  if (status == 0) status = ReadMatrix(ctx, bAt, &b);
  // The singular values of A are iterated: an Inf would never let go.
  if (status == 0) status = RequireFiniteMatrix(ctx, a);
  if (status != 0) return status;
  const int32_t bigM = left ? a.rows : a.cols;
  const int32_t bigN = left ? a.cols : a.rows;
  const int32_t p = left ? b.cols : b.rows;  // right-hand sides
  const int32_t ld = Larger(bigM, bigN);
  const bool complexA = a.complex();
  const bool complexX = complexA || b.complex();
  const int32_t nrhs = !complexA && b.complex() ? 2 * p : p;
  const int cellsPer = complexA ? 2 : 1;
  const int64_t aCells = int64_t{bigM} * bigN * cellsPer;
  const int64_t bCells = int64_t{ld} * nrhs * cellsPer;
  const int64_t resultCells = int64_t{bigN} * p * (complexX ? 2 : 1);
  status = RequireCells(OpenFreeSpace(ctx), resultCells + aCells + bCells +
                                                LeastSquaresCells(complexA, bigM, bigN, nrhs));
  double* xre = nullptr;
  double* xim = nullptr;
  if (status == 0) {
    status = left ? AllocMatrix(ctx, bigN, p, &xre, complexX ? &xim : nullptr)
                  : AllocMatrix(ctx, p, bigN, &xre, complexX ? &xim : nullptr);
  }
  if (status == 0) status = ReadMatrix(ctx, aAt + 1, &a);
  if (status == 0) status = ReadMatrix(ctx, bAt + 1, &b);
  if (status != 0) return status;
  FreeSpace space = OpenFreeSpace(ctx);
  double* wa = TakeDoubles(&space, aCells);
  double* wb = TakeDoubles(&space, bCells);
  double* wbIm = wb + int64_t{ld} * p;  // a real A: the imaginary right-hand sides
  if (!complexA && left) {
    CopyToLapackReal(a.rows, a.cols, a.re, wa);
    CopyToLapackRealLd(b.rows, p, b.re, wb, ld);
    if (b.complex()) CopyToLapackRealLd(b.rows, p, b.im, wbIm, ld);
  } else if (!complexA) {
    CopyToLapackTransposedReal(a.rows, a.cols, a.re, wa);
    CopyToLapackTransposedRealLd(p, b.cols, b.re, wb, ld);
    if (b.complex()) CopyToLapackTransposedRealLd(p, b.cols, b.im, wbIm, ld);
  } else if (left) {
    CopyToLapackComplex(a.rows, a.cols, a.re, a.im, wa);
    CopyToLapackComplexLd(b.rows, p, b.re, b.im, wb, ld);
  } else {
    CopyToLapackConjTransposedComplex(a.rows, a.cols, a.re, a.im, wa);
    CopyToLapackConjTransposedComplexLd(p, b.cols, b.re, b.im, wb, ld);
  }
  status = SolveLeastSquares(&space, complexA, bigM, bigN, nrhs, wa, wb, ld, ld * kEpsilon);
  if (status != 0) return status;
  if (!complexA && left) {
    CopyFromLapackRealLd(bigN, p, wb, ld, xre);
    if (b.complex()) CopyFromLapackRealLd(bigN, p, wbIm, ld, xim);
  } else if (!complexA) {
    CopyFromLapackTransposedRealLd(bigN, p, wb, ld, xre);
    if (b.complex()) CopyFromLapackTransposedRealLd(bigN, p, wbIm, ld, xim);
  } else if (left) {
    CopyFromLapackComplexLd(bigN, p, wb, ld, xre, xim);
  } else {
    CopyFromLapackConjTransposedComplexLd(bigN, p, wb, ld, xre, xim);
  }
  return DropBelowResults(ctx, 1, 2);
}

// Whether the plain matrix at a position is 1 x 1.
bool IsOneByOne(InterpreterContext* ctx, int position) {
  MatrixArg m;
  return ReadMatrix(ctx, position, &m) == 0 && m.rows == 1 && m.cols == 1;
}

// The division operators for operands that are not both plain matrices,
// or a 1 x 1 divisor: the elementwise division by name when the divisor
// is a plain double scalar and the other a double array, or the divisor is
// a single-precision scalar. The operators `\` and `/` compile to these
// builtins: other operands (integers, chars, logicals, objects) get the
// core operator's answer.
Status DivideElementwise(InterpreterContext* ctx, int divisorAt, const char* name) {
  const int otherAt = 1 - divisorAt;
  const bool plainScalarDivisor = IsPlainMatrix(ctx, divisorAt) && IsOneByOne(ctx, divisorAt);
  if ((plainScalarDivisor && IsDoubleArray(ctx, otherAt)) || IsSingleScalar(ctx, divisorAt)) {
    return CallBinaryByName(ctx, name);
  }
  return divisorAt == 1 ? kx::mldivide(ctx) : kx::mrdivide(ctx);
}

Status ReplaceTwoByEmpty(InterpreterContext* ctx) {
  PopValues(ctx, 2);
  return PushEmptyMatrix(ctx);
}

// --- pseudo-inverse ------------------------------------------------------------------------

Status PseudoInverse(InterpreterContext* ctx, double tol) {
  MatrixArg a;
  Status status = ReadMatrix(ctx, 0, &a);
  if (status != 0) return status;
  if (a.empty()) return kOk;
  const int32_t m = a.rows;
  const int32_t n = a.cols;
  status = RequireFiniteMatrix(ctx, a);
  if (status != 0) return status;
  const bool transposed = m < n;
  const int32_t bigM = Larger(m, n);
  const int32_t smallN = Smaller(m, n);
  const bool complex = a.complex();
  const int cellsPer = complex ? 2 : 1;
  const int64_t aCells = int64_t{bigM} * smallN * cellsPer;
  const int64_t bCells = int64_t{bigM} * bigM * cellsPer;
  const int64_t resultCells = int64_t{n} * m * cellsPer;
  // DGELSD reads a tolerance of 0 or from 1 up as the machine epsilon:
  // those stay with DGELSS, as complex matrices do.
  const double rcond = tol >= 0 ? tol : bigM * kEpsilon;
  const bool divided = !complex && rcond > 0 && rcond < 1;
  int64_t intCount = 0;
  const int64_t solveCells = divided ? DividedLeastSquaresCells(bigM, smallN, bigM, &intCount)
                                     : LeastSquaresCells(complex, bigM, smallN, bigM);
  status = RequireCells(OpenFreeSpace(ctx), resultCells + aCells + bCells + solveCells);
  double* xre = nullptr;
  double* xim = nullptr;
  if (status == 0) status = AllocMatrix(ctx, n, m, &xre, complex ? &xim : nullptr);
  if (status == 0) status = ReadMatrix(ctx, 1, &a);
  if (status != 0) return status;
  FreeSpace space = OpenFreeSpace(ctx);
  double* wa = TakeDoubles(&space, aCells);
  double* wb = TakeDoubles(&space, bCells);
  if (!complex) {
    if (transposed) {
      CopyToLapackTransposedReal(m, n, a.re, wa);
    } else {
      CopyToLapackReal(m, n, a.re, wa);
    }
    FillIdentityReal(bigM, wb);
  } else {
    if (transposed) {
      CopyToLapackConjTransposedComplex(m, n, a.re, a.im, wa);
    } else {
      CopyToLapackComplex(m, n, a.re, a.im, wa);
    }
    FillIdentityInterleaved(bigM, wb);
  }
  status = divided
               ? SolveLeastSquaresDivided(&space, bigM, smallN, bigM, wa, wb, bigM, rcond, intCount)
               : SolveLeastSquares(&space, complex, bigM, smallN, bigM, wa, wb, bigM, rcond);
  if (status != 0) return status;
  // The solution: the first N rows of the right-hand sides, N x M.
  if (!complex) {
    if (transposed) {
      CopyFromLapackTransposedRealLd(smallN, bigM, wb, bigM, xre);
    } else {
      CopyFromLapackRealLd(smallN, bigM, wb, bigM, xre);
    }
  } else if (transposed) {
    CopyFromLapackConjTransposedComplexLd(smallN, bigM, wb, bigM, xre, xim);
  } else {
    CopyFromLapackComplexLd(smallN, bigM, wb, bigM, xre, xim);
  }
  return DropBelowResults(ctx, 1, 1);
}

// --- lu -------------------------------------------------------------------------------------

// perm from the pivots: start from 0 … n − 1 and exchange entries k and
// ipiv[k] − 1 for k in order.
void PermutationFromPivots(int32_t n, const int32_t* ipiv, int32_t* perm) {
  for (int32_t k = 0; k < n; ++k) perm[k] = k;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t other = ipiv[k] - 1;
    if (other < 0 || other >= n) continue;
    const int32_t t = perm[k];
    perm[k] = perm[other];
    perm[other] = t;
  }
}

// Sets the diagonal of the column-major n x n array to 1.
void SetUnitDiagonal(int32_t n, double* lu, bool complex) {
  for (int32_t i = 0; i < n; ++i) {
    const int64_t at = i + int64_t{n} * i;
    if (complex) {
      lu[2 * at] = 1.0;
      lu[2 * at + 1] = 0.0;
    } else {
      lu[at] = 1.0;
    }
  }
}

}  // namespace

Status mtimes(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  // Two real scalars, the operator's commonest case, first.
  if (IsRealDoubleScalar(ctx, 0) && IsRealDoubleScalar(ctx, 1)) {
    const double b = ArgData(ctx, 0)[0];
    PopValues(ctx, 1);
    ArgData(ctx, 0)[0] *= b;
    return kOk;
  }
  if (IsRealDoubleScalar(ctx, 1) && IsDoubleArray(ctx, 0)) {
    ScaleDoubleArray(ctx, 0, ArgData(ctx, 1)[0]);
    return DropBelowResults(ctx, 1, 1);
  }
  if (IsRealDoubleScalar(ctx, 0) && IsDoubleArray(ctx, 1)) {
    ScaleDoubleArray(ctx, 1, ArgData(ctx, 0)[0]);
    PopValues(ctx, 1);
    return kOk;
  }
  if (!IsPlainMatrix(ctx, 1) || !IsPlainMatrix(ctx, 0)) {
    const bool doubles = IsDoubleArray(ctx, 1) && IsDoubleArray(ctx, 0);
    if (doubles || IsSingleScalar(ctx, 1) || IsSingleScalar(ctx, 0)) {
      return CallBinaryByName(ctx, "times");
    }
    // The operator `*` compiles to this builtin: integer, char and logical
    // operands (and objects) get the core operator's answer.
    return kx::mtimes(ctx);
  }
  if (IsOneByOne(ctx, 1) || IsOneByOne(ctx, 0)) return CallBinaryByName(ctx, "times");
  if (RunsOnCoreKernels(ctx, 2)) return kx::mtimes(ctx);
  return MultiplyMatrices(ctx);
}

Status mldivide(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  // A real scalar divides every element (the operator `\` compiles to
  // this builtin: the quotient must be the IEEE one).
  if (IsRealDoubleScalar(ctx, 1) && IsDoubleArray(ctx, 0)) {
    DivideDoubleArray(ctx, 0, ArgData(ctx, 1)[0]);
    return DropBelowResults(ctx, 1, 1);
  }
  if (!IsPlainMatrix(ctx, 1) || !IsPlainMatrix(ctx, 0) || IsOneByOne(ctx, 1)) {
    return DivideElementwise(ctx, 1, "ldivide");
  }
  if (RunsOnCoreKernels(ctx, 2)) return kx::mldivide(ctx);
  MatrixArg a;
  MatrixArg b;
  Status status = ReadMatrix(ctx, 1, &a);
  if (status == 0) status = ReadMatrix(ctx, 0, &b);
  if (status != 0) return status;
  if (b.rows != 0 && a.rows != b.rows) return kErrIncompSize;
  if (a.empty() || b.empty()) return ReplaceTwoByEmpty(ctx);
  return a.square() ? SolveSquareLeft(ctx) : LeastSquares(ctx, true);
}

Status mrdivide(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  if (IsRealDoubleScalar(ctx, 0) && IsDoubleArray(ctx, 1)) {
    DivideDoubleArray(ctx, 1, ArgData(ctx, 0)[0]);
    PopValues(ctx, 1);
    return kOk;
  }
  if (!IsPlainMatrix(ctx, 1) || !IsPlainMatrix(ctx, 0) || IsOneByOne(ctx, 0)) {
    return DivideElementwise(ctx, 0, "rdivide");
  }
  if (RunsOnCoreKernels(ctx, 2)) return kx::mrdivide(ctx);
  MatrixArg a;
  MatrixArg b;
  Status status = ReadMatrix(ctx, 0, &a);
  if (status == 0) status = ReadMatrix(ctx, 1, &b);
  if (status != 0) return status;
  if (b.cols != 0 && a.cols != b.cols) return kErrIncompSize;
  if (a.empty() || b.empty()) return ReplaceTwoByEmpty(ctx);
  return a.square() ? SolveSquareRight(ctx) : LeastSquares(ctx, false);
}

Status inv(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (RunsOnCoreKernels(ctx, nargin)) return kx::inv(ctx);
  MatrixArg a;
  Status status = ReadSquareArgument(ctx, nargin, &a);
  if (status != 0 || a.empty()) return status;
  const int32_t n = a.rows;
  // A scalar is the reciprocal of the divisions (one quotient, scaled so
  // that a large complex element does not overflow).
  if (n == 1) return kx::inv(ctx);
  const int cellsPer = a.complex() ? 2 : 1;
  const int64_t nn = int64_t{n} * n;
  FreeSpace space = OpenFreeSpace(ctx);
  status = RequireCells(space, IntCells(n) + nn * cellsPer * (a.complex() ? 2 : 1));
  if (status != 0) return status;
  int32_t* ipiv = TakeInts(&space, n);
  double* x = TakeDoubles(&space, nn * cellsPer);
  lapack_int info = 0;
  // The inverse of Aᵀ read in column order is the inverse of A read row
  // by row: A's own storage (consumed) is factored in place.
  if (!a.complex()) {
    FillIdentityReal(n, x);
    LAPACK_dgesv(&n, &n, a.re, &n, ipiv, x, &n, &info);
    if (info == 0) std::memcpy(a.re, x, static_cast<size_t>(nn) * sizeof(double));
  } else {
    double* wa = TakeDoubles(&space, 2 * nn);
    CopyToLapackTransposedComplex(n, n, a.re, a.im, wa);
    FillIdentityInterleaved(n, x);
    LAPACK_zgesv(&n, &n, AsComplex(wa), &n, ipiv, AsComplex(x), &n, &info);
    if (info == 0) CopyFromLapackTransposedComplex(n, n, x, a.re, a.im);
  }
  if (info > 0) {
    FillInfinity(n, a.re, n);
    return DropImaginaryPart(ctx);
  }
  return kOk;
}

Status det(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (RunsOnCoreKernels(ctx, nargin)) return kx::det(ctx);
  MatrixArg a;
  Status status = ReadSquareArgument(ctx, nargin, &a);
  if (status != 0) return status;
  const int32_t n = a.rows;
  if (n == 0) {
    PopValues(ctx, 1);
    return PushRealScalar(ctx, 1.0);
  }
  FreeSpace space = OpenFreeSpace(ctx);
  status = RequireCells(space, IntCells(n) + (a.complex() ? 2 * int64_t{n} * n : 0));
  if (status != 0) return status;
  int32_t* ipiv = TakeInts(&space, n);
  lapack_int info = 0;
  // det(Aᵀ) = det(A): A's storage read in column order is factored.
  double dre = 1.0;
  double dim = 0.0;
  if (!a.complex()) {
    LAPACK_dgetrf(&n, &n, a.re, &n, ipiv, &info);
    for (int32_t i = 0; i < n; ++i) {
      const double u = a.re[i + int64_t{n} * i];
      dre = i == 0 ? u : dre * u;
    }
  } else {
    double* wa = TakeDoubles(&space, 2 * int64_t{n} * n);
    CopyToLapackTransposedComplex(n, n, a.re, a.im, wa);
    LAPACK_zgetrf(&n, &n, AsComplex(wa), &n, ipiv, &info);
    for (int32_t i = 0; i < n; ++i) {
      const int64_t at = 2 * (i + int64_t{n} * i);
      const double ur = wa[at];
      const double ui = wa[at + 1];
      if (i == 0) {
        dre = ur;
        dim = ui;
      } else {
        const double r = dre * ur - dim * ui;
        dim = dre * ui + dim * ur;
        dre = r;
      }
    }
  }
  bool odd = false;
  for (int32_t i = 0; i < n; ++i) odd = odd != (ipiv[i] != i + 1);
  if (odd) {
    dre = -dre;
    dim = -dim;
  }
  PopValues(ctx, 1);
  return PushComplexScalar(ctx, dre, dim);
}

Status rcond(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (RunsOnCoreKernels(ctx, nargin)) return RefuseWithoutCoreKernel(ctx);
  MatrixArg a;
  Status status = ReadSquareArgument(ctx, nargin, &a);
  if (status != 0) return status;
  const int32_t n = a.rows;
  double result = 1.0;
  if (n > 0) {
    const bool complex = a.complex();
    const int64_t nn = int64_t{n} * n;
    FreeSpace space = OpenFreeSpace(ctx);
    status = RequireCells(space, (complex ? 2 : 1) * nn + IntCells(n) +
                                     (complex ? 4 * int64_t{n} + 2 * int64_t{n} : 4 * int64_t{n} + IntCells(n)));
    if (status != 0) return status;
    double* wa = TakeDoubles(&space, (complex ? 2 : 1) * nn);
    int32_t* ipiv = TakeInts(&space, n);
    lapack_int info = 0;
    if (!complex) {
      double* work = TakeDoubles(&space, 4 * int64_t{n});
      int32_t* iwork = TakeInts(&space, n);
      CopyToLapackReal(n, n, a.re, wa);
      const double anorm = LAPACK_dlange("1", &n, &n, wa, &n, work);
      LAPACK_dgetrf(&n, &n, wa, &n, ipiv, &info);
      LAPACK_dgecon("1", &n, wa, &n, &anorm, &result, work, iwork, &info);
    } else {
      double* work = TakeDoubles(&space, 4 * int64_t{n});
      double* rwork = TakeDoubles(&space, 2 * int64_t{n});
      CopyToLapackComplex(n, n, a.re, a.im, wa);
      const double anorm = LAPACK_zlange("1", &n, &n, AsComplex(wa), &n, rwork);
      LAPACK_zgetrf(&n, &n, AsComplex(wa), &n, ipiv, &info);
      LAPACK_zgecon("1", &n, AsComplex(wa), &n, &anorm, &result, AsComplex(work), rwork, &info);
    }
  }
  PopValues(ctx, 1);
  return PushRealScalar(ctx, result);
}

Status lu(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  if (RunsOnCoreKernels(ctx, nargin))
    return CallCoreBuiltin(ctx, CoreFallback::kLu, nargin, nargout);
  MatrixArg a;
  Status status = CheckArgTypes(ctx, nargin, "C");
  if (status == 0) status = ReadMatrix(ctx, 0, &a);
  if (status != 0) return status;
  // A non-square matrix: the core factorisation, which takes any shape.
  if (!a.square()) return kx::lu(ctx, nargin, nargout, userData);
  if (a.empty()) return ReplaceByEmptyResults(ctx, 1, nargout);
  const int32_t n = a.rows;
  const bool complex = a.complex();
  const int cellsPer = complex ? 2 : 1;
  const int64_t nn = int64_t{n} * n;
  const int outputs = nargout < 2 ? 1 : nargout;
  const int64_t resultCells = outputs == 1 ? 0 : nn * cellsPer * 2 + (outputs == 3 ? nn : 0);
  status = RequireCells(OpenFreeSpace(ctx), resultCells + nn * cellsPer + 2 * IntCells(n));
  if (status != 0) return status;
  double* p = nullptr;
  double* ure = nullptr;
  double* uim = nullptr;
  double* lre = nullptr;
  double* lim = nullptr;
  if (outputs == 3) status = AllocMatrix(ctx, n, n, &p, nullptr);
  if (status == 0 && outputs >= 2) status = AllocMatrix(ctx, n, n, &ure, complex ? &uim : nullptr);
  if (status == 0 && outputs >= 2) status = AllocMatrix(ctx, n, n, &lre, complex ? &lim : nullptr);
  if (status == 0) status = ReadMatrix(ctx, outputs == 1 ? 0 : outputs, &a);
  if (status != 0) return status;
  FreeSpace space = OpenFreeSpace(ctx);
  double* w = TakeDoubles(&space, nn * cellsPer);
  int32_t* ipiv = TakeInts(&space, n);
  int32_t* perm = TakeInts(&space, n);
  lapack_int info = 0;
  if (complex) {
    CopyToLapackComplex(n, n, a.re, a.im, w);
    LAPACK_zgetrf(&n, &n, AsComplex(w), &n, ipiv, &info);
  } else {
    CopyToLapackReal(n, n, a.re, w);
    LAPACK_dgetrf(&n, &n, w, &n, ipiv, &info);
  }
  if (outputs == 1) {
    if (complex) {
      CopyFromLapackComplex(n, n, w, a.re, a.im);
    } else {
      CopyFromLapackReal(n, n, w, a.re);
    }
    return kOk;
  }
  PermutationFromPivots(n, ipiv, perm);
  if (complex) {
    ExtractUpperComplex(n, w, ure, uim, n);
  } else {
    ExtractUpperReal(n, w, ure, n);
  }
  SetUnitDiagonal(n, w, complex);
  if (outputs == 2) {
    // The first output is Pᵀ·L, so that A = (Pᵀ·L)·U.
    if (complex) {
      ExtractPermutedLowerComplex(n, perm, w, lre, lim, n);
    } else {
      ExtractPermutedLowerReal(n, perm, w, lre, n);
    }
  } else {
    if (complex) {
      ExtractLowerComplex(w, lre, lim, n, n);
    } else {
      ExtractLowerReal(w, lre, n, n);
    }
    std::memset(p, 0, static_cast<size_t>(nn) * sizeof(double));
    for (int32_t j = 0; j < n; ++j) p[int64_t{j} * n + perm[j]] = 1.0;
  }
  return DropBelowResults(ctx, outputs, 1);
}

Status chol(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (RunsOnCoreKernels(ctx, nargin))
    return CallCoreBuiltin(ctx, CoreFallback::kChol, nargin, nargout);
  MatrixArg a;
  Status status = ReadSquareArgument(ctx, nargin, &a);
  if (status != 0 || a.empty()) return status;
  const int32_t n = a.rows;
  lapack_int info = 0;
  // Read in column order, the upper triangle of A is the lower triangle
  // of Aᵀ: its factor L (Aᵀ = L·Lᴴ, conj(A) for a Hermitian A) read row
  // by row is R with Rᴴ·R = A.
  if (!a.complex()) {
    if (!LapackReady()) return kErrNotSupported;
    LAPACK_dpotrf("L", &n, a.re, &n, &info);
  } else {
    FreeSpace space = OpenFreeSpace(ctx);
    status = RequireCells(space, 2 * int64_t{n} * n);
    if (status != 0) return status;
    double* w = TakeDoubles(&space, 2 * int64_t{n} * n);
    CopyToLapackTransposedComplex(n, n, a.re, a.im, w);
    LAPACK_zpotrf("L", &n, AsComplex(w), &n, &info);
    if (info == 0) CopyFromLapackTransposedComplex(n, n, w, a.re, a.im);
  }
  if (info > 0) return RaiseWithMessage(ctx, kErrBadArg, "Matrix is not positive definite");
  if (info < 0) return kErrBadArg;
  for (int32_t i = 1; i < n; ++i) {
    std::memset(a.re + int64_t{i} * n, 0, static_cast<size_t>(i) * sizeof(double));
    if (a.im != nullptr) std::memset(a.im + int64_t{i} * n, 0, static_cast<size_t>(i) * sizeof(double));
  }
  return kOk;
}

Status pinv(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  if (RunsOnCoreKernels(ctx, nargin))
    return CallCoreBuiltin(ctx, CoreFallback::kPinv, nargin, nargout);
  Status status = CheckArgTypes(ctx, nargin, "$C[r");
  double tol = -1;
  int inputs = nargin;
  if (status == 0) status = TakeToleranceArgs(ctx, &inputs, 2, &tol);
  if (status != 0) return status;
  return PseudoInverse(ctx, tol);
}

}  // namespace kx::lapack
