// The matrix logarithm and square root of the library `lapack` (one
// handler, MatrixFunctionKind's kLogm or kSqrtm): the complex Schur form A = U·T·Uᴴ by
// ZGEES, f of the diagonal of T, the upper triangle of F = f(T) from
// T·F = F·T, and F ← U·F·Uᴴ by two ZGEMM products.
//
// Exactly equal eigenvalues that the triangle links make the recurrence
// divide by zero; there F comes from the confluent recurrence on Taylor
// series of the kernels (MatrixFunctionFromSchurConfluent), which
// sqrtm([1 1; 0 1]) = [1 0.5; 0 1] needs.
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

// An interleaved column-major n x n complex array.
struct ComplexColumnMajor {
  double* data;
  int32_t n;
  ComplexValue Get(int32_t i, int32_t j) const {
    const int64_t at = 2 * (i + int64_t{n} * j);
    return {data[at], data[at + 1]};
  }
  void Set(int32_t i, int32_t j, ComplexValue z) const {
    const int64_t at = 2 * (i + int64_t{n} * j);
    data[at] = z.re;
    data[at + 1] = z.im;
  }
};

// The upper triangle of F from T·F = F·T, superdiagonal by superdiagonal;
// a zero difference of diagonal elements (equal eigenvalues that nothing
// links, so that the numerator is zero as well) leaves it undivided.
void ParlettRecurrence(const ComplexColumnMajor& t, const ComplexColumnMajor& f) {
  const int32_t n = t.n;
  for (int32_t d = 1; d < n; ++d) {
    for (int32_t i = 0; i + d < n; ++i) {
      const int32_t j = i + d;
      ComplexValue num = MultiplyComplex(t.Get(i, j), SubtractComplex(f.Get(j, j), f.Get(i, i)));
      for (int32_t k = i + 1; k < j; ++k) {
        num = AddComplex(num, SubtractComplex(MultiplyComplex(t.Get(i, k), f.Get(k, j)),
                                              MultiplyComplex(f.Get(i, k), t.Get(k, j))));
      }
      const ComplexValue den = SubtractComplex(t.Get(j, j), t.Get(i, i));
      f.Set(i, j, den.re == 0 && den.im == 0 ? num : DivideComplex(num, den));
    }
  }
}

bool HasZeroDiagonal(const ComplexColumnMajor& t) {
  for (int32_t i = 0; i < t.n; ++i) {
    const ComplexValue z = t.Get(i, i);
    if (z.re == 0 && z.im == 0) return true;
  }
  return false;
}

// Whether every diagonal element of T has a positive real part (the
// eigenvalues of a Hermitian A are real).
bool EigenvaluesPositive(const ComplexColumnMajor& t) {
  for (int32_t i = 0; i < t.n; ++i) {
    if (!(t.Get(i, i).re > 0)) return false;
  }
  return true;
}

// ε/√δ times the largest column sum of the strict upper triangle of |T|,
// δ the smallest of |T(0, 0)|² and |T(j, j) − T(i, i)|²; within [ε, 1].
double Estimate(const ComplexColumnMajor& t) {
  const int32_t n = t.n;
  double delta = SquaredModulus(t.Get(0, 0));
  double largest = 0;
  for (int32_t j = 1; j < n; ++j) {
    double sum = 0;
    for (int32_t k = 0; k < j; ++k) {
      sum += ScaledComplexModulus(t.Get(k, j));
      const double gap = SquaredModulus(SubtractComplex(t.Get(j, j), t.Get(k, k)));
      if (gap < delta) delta = gap;
    }
    if (sum > largest) largest = sum;
  }
  double e = kEpsilon / std::sqrt(delta) * largest;
  if (!(e >= kEpsilon)) e = e > 1 ? 1.0 : kEpsilon;  // NaN (0/0 · 0) counts as small
  if (e > 1) e = 1;
  return e;
}

// Whether the imaginary part of the row-by-row result is negligible: its
// largest column sum below 10·n·ε times that of the real part (or zero).
bool ImaginaryPartNegligible(const double* re, const double* im, int32_t n) {
  double g = 0;
  double h = 0;
  for (int32_t j = 0; j < n; ++j) {
    double sumIm = 0;
    double sumRe = 0;
    for (int32_t i = 0; i < n; ++i) {
      sumIm += std::fabs(im[int64_t{i} * n + j]);
      sumRe += std::fabs(re[int64_t{i} * n + j]);
    }
    if (sumIm > g) g = sumIm;
    if (sumRe > h) h = sumRe;
  }
  return g == 0 || g < 10 * n * kEpsilon * h;
}

// F = f(A) by the confluent recurrence of the kernels from the column-major
// T and U, written row by row into (fre, fim); scratch holds what the
// kernels need (ConfluentCells).
int64_t ConfluentCells(int32_t n, int32_t terms) {
  return 4 * int64_t{n} * n + 2 * int64_t{n} * terms + ConfluentWorkSize(n, terms);
}

void ConfluentFunction(MatrixFunctionKind kind, const ComplexColumnMajor& t, const double* u,
                       int32_t terms, double* scratch, double* fre, double* fim) {
  const int32_t n = t.n;
  const int64_t nn = int64_t{n} * n;
  double* tre = scratch;
  double* tim = tre + nn;
  double* ure = tim + nn;
  double* uim = ure + nn;
  double* dre = uim + nn;
  double* dim = dre + int64_t{n} * terms;
  double* work = dim + int64_t{n} * terms;
  CopyFromLapackComplex(n, n, t.data, tre, tim);
  CopyFromLapackComplex(n, n, u, ure, uim);
  PrincipalSqrtLogTaylorCoefficients(kind == MatrixFunctionKind::kLogm, tre, tim, n, terms, dre,
                                     dim);
  const ConfluentMatrices matrices{.n = n,
                                   .terms = terms,
                                   .tre = tre,
                                   .tim = tim,
                                   .ure = ure,
                                   .uim = uim,
                                   .dre = dre,
                                   .dim = dim,
                                   .fre = fre,
                                   .fim = fim};
  MatrixFunctionFromSchurConfluent(matrices, work, nullptr);
}

Status ApplyFunction(InterpreterContext* ctx, MatrixFunctionKind kind, int nargout) {
  Status status = MakeTopComplex(ctx, nullptr);
  MatrixArg a;
  if (status == 0) status = ReadMatrix(ctx, 0, &a);
  if (status == 0) status = RequireFiniteMatrix(ctx, a);
  if (status != 0) return status;
  const int32_t n = a.rows;
  // The logarithm is made as symmetric as A (MatrixSymmetry): the Schur
  // form's rounding would leave L(i, j) and L(j, i) apart.
  MatrixSymmetry symmetry =
      kind == MatrixFunctionKind::kLogm ? SymmetryOfMatrix(a.re, a.im, n) : MatrixSymmetry::kNone;
  const int64_t nn = int64_t{n} * n;
  FreeSpace space = OpenFreeSpace(ctx);
  // T, U, F and a product in interleaved form, the eigenvalues, ZGEES's
  // real work and logical flags, and its minimum workspace.
  status = RequireCells(space, 8 * nn + 2 * int64_t{n} + int64_t{n} + IntCells(n) + 4 * int64_t{n} + 2);
  if (status != 0) return status;
  double* t = TakeDoubles(&space, 2 * nn);
  double* u = TakeDoubles(&space, 2 * nn);
  double* f = TakeDoubles(&space, 2 * nn);
  double* product = TakeDoubles(&space, 2 * nn);
  double* w = TakeDoubles(&space, 2 * int64_t{n});
  double* rwork = TakeDoubles(&space, n);
  int32_t* bwork = TakeInts(&space, n);
  CopyToLapackComplex(n, n, a.re, a.im, t);
  lapack_int sdim = 0;
  lapack_int info = 0;
  const lapack_int lwork = RemainingElements(space, 2);
  LAPACK_zgees("V", "N", &SelectNoneComplex1, &n, AsComplex(t), &n, &sdim, AsComplex(w),
               AsComplex(u), &n, AsComplex(TakeRest(&space)), &lwork, rwork, bwork, &info);
  if (info != 0) return IterationStatus(info);
  const ComplexColumnMajor tm{t, n};
  const ComplexColumnMajor fm{f, n};
  // The logarithm of a zero eigenvalue is -Inf, which ZGEMM's products with
  // the zero elements of U would spread as NaN over the whole result: the
  // kernels leave those products out. A is still unchanged on the stack.
  if (kind == MatrixFunctionKind::kLogm && HasZeroDiagonal(tm)) {
    return CallCoreBuiltin(ctx, CoreFallback::kLogm, 1, nargout);
  }
  if (symmetry == MatrixSymmetry::kHermitian && !EigenvaluesPositive(tm)) {
    symmetry = MatrixSymmetry::kNone;
  }
  const double estimate = Estimate(tm);
  // Linked equal eigenvalues: the flags of the test lie in the product's
  // storage, which is free until the back-transformation.
  double* work = product;
  space = OpenFreeSpace(ctx);
  TakeDoubles(&space, 8 * nn + 2 * int64_t{n} + int64_t{n} + IntCells(n));
  CopyFromLapackComplex(n, n, t, work, work + nn);
  const int32_t terms = ConfluentTaylorTerms(work, work + nn, n, f);
  if (terms > 0) {
    status = RequireCells(space, ConfluentCells(n, terms));
    if (status != 0) return status;
    ConfluentFunction(kind, tm, u, terms, TakeRest(&space), a.re, a.im);
  } else {
    std::memset(f, 0, static_cast<size_t>(2 * nn) * sizeof(double));
    for (int32_t i = 0; i < n; ++i) {
      const ComplexValue lambda = tm.Get(i, i);
      fm.Set(i, i,
             kind == MatrixFunctionKind::kLogm ? PrincipalLog(lambda) : ComplexSquareRoot(lambda));
    }
    ParlettRecurrence(tm, fm);
    // F ← U·F·Uᴴ.
    const lapack_complex_double one = 1.0;
    const lapack_complex_double zero = 0.0;
    const auto zgemm = KX_LAPACK_ROUTINE(zgemm_);
    zgemm("N", "N", &n, &n, &n, &one, AsComplex(u), &n, AsComplex(f), &n, &zero, AsComplex(product),
          &n, 1, 1);
    zgemm("N", "C", &n, &n, &n, &one, AsComplex(product), &n, AsComplex(u), &n, &zero, AsComplex(f),
          &n, 1, 1);
    CopyFromLapackComplex(n, n, f, a.re, a.im);
  }
  SymmetrizeMatrix(a.re, a.im, n, symmetry);
  if (ImaginaryPartNegligible(a.re, a.im, n)) {
    status = DropImaginaryPart(ctx);
    if (status != 0) return status;
  }
  if (nargout < 2) return kOk;
  status = PushRealScalar(ctx, estimate);
  if (status != 0) return status;
  RollValues(ctx, 2, 1);
  return kOk;
}

}  // namespace

Status logm(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  MatrixFunctionKind kind;
  if (!DecodeSelector<MatrixFunctionKind>(userData,
                                          {{&kLogmSelector, MatrixFunctionKind::kLogm},
                                           {&kSqrtmSelector, MatrixFunctionKind::kSqrtm}},
                                          &kind)) {
    return kErrIllegal;
  }
  if (RunsOnCoreKernels(ctx, nargin)) {
    const CoreFallback core =
        kind == MatrixFunctionKind::kLogm ? CoreFallback::kLogm : CoreFallback::kSqrtm;
    return CallCoreBuiltin(ctx, core, nargin, nargout);
  }
  MatrixArg a;
  Status status = ReadSquareArgument(ctx, nargin, &a);
  if (status != 0) return status;
  if (a.empty()) {
    if (nargout < 2) return kOk;
    status = PushRealScalar(ctx, 0);
    if (status == 0) RollValues(ctx, 2, 1);
    return status;
  }
  return ApplyFunction(ctx, kind, nargout);
}

}  // namespace kx::lapack
