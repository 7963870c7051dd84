// Matrix operators: the product, the right and left divisions, the power,
// and inv and det. Scalar operands go to the elementwise operations; the
// matrix work calls the product kernels, the elimination solvers, the
// matrix exponentials and the Schur-form matrix functions of the
// linear-algebra library.
//
// Nothing is allocated outside the value stack: products and solutions are
// written into the result or into the operand they replace, the pivot
// permutation lies in the free part of the descriptor stack just above its
// top (nothing is pushed there, so it is taken after the last push), and the
// power's work matrices at the far end of the free data space.
#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/builtins.h"
#include "engine/machine/context.h"
#include "engine/machine/convert.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "engine/machine/array/complex_math.h"
#include "engine/machine/array/real_rules.h"
#include "engine/linalg/elimination.h"
#include "engine/linalg/matrix_exp.h"
#include "engine/linalg/matrix_function.h"
#include "engine/linalg/matrix_product.h"
#include "engine/linalg/schur_complex.h"

namespace kx {

namespace {

// A plain double matrix on the stack.
struct PlainMatrix {
  int32_t rows = 0;
  int32_t cols = 0;
  bool complex = false;
  double* re = nullptr;
  double* im = nullptr;  // null when real
  int64_t numel() const { return int64_t{rows} * cols; }
  bool scalar() const { return rows == 1 && cols == 1; }
  bool empty() const { return rows == 0 || cols == 0; }
};

bool IsPlainMatrixAt(InterpreterContext* ctx, int position) {
  if (int64_t{kDescWords} * (position + 1) > ctx->descTop) return false;
  return IsPlainDouble(DescAt(ctx, position)->flags);
}

Status ReadPlainMatrix(InterpreterContext* ctx, int position, PlainMatrix* m) {
  ArrayView v;
  const Status status = ReadArrayView(ctx, position, &v);
  if (status != 0) return AsArgTypeError(status);
  if (!v.plain) return kErrWrongArgType;
  m->rows = v.dims[0];
  m->cols = v.dims[1];
  m->complex = v.complex;
  m->re = static_cast<double*>(v.real);
  m->im = static_cast<double*>(v.imag);
  return kOk;
}

// Operands of a matrix operator of which one is not a plain double matrix:
// they must read as numeric operands of compatible sizes (any failure is
// 47); the flags tell which of them is not a scalar.
Status CheckNonPlainOperands(InterpreterContext* ctx, bool* aNonScalar, bool* bNonScalar) {
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  int32_t numel = 0;
  double* re[2];
  double* im[2];
  float* singleRe[2];
  float* singleIm[2];
  void* ints[2];
  int32_t sizes[2];
  bool unsignedFlags[2];
  bool notScalar[2] = {false, false};
  const Status status = GetNumericArgsSameSize(ctx, 2,
                                               {.ndims = &ndims,
                                                .dims = dims,
                                                .numel = &numel,
                                                .re = re,
                                                .im = im,
                                                .singleRe = singleRe,
                                                .singleIm = singleIm,
                                                .intData = ints,
                                                .intSize = sizes,
                                                .intUnsigned = unsignedFlags,
                                                .notScalar = notScalar});
  if (status != 0) return kErrWrongArgType;
  // Argument i is position i: 1 the left operand, 0 the right one.
  *aNonScalar = notScalar[1];
  *bNonScalar = notScalar[0];
  return kOk;
}

// The pivot permutation of an n x n elimination: the free integers above
// the descriptor stack's top (1 when there are fewer than n).
Status PivotScratch(InterpreterContext* ctx, int32_t n, int32_t** perm) {
  if (FreeDescriptorInts(ctx) < n) return kErrStackOverflow;
  *perm = ctx->descBase + ctx->descTop;
  return kOk;
}

// Replaces the two scalars on top by one complex scalar (kept complex even
// with a zero imaginary part).
Status ReplaceTwoScalarsByComplex(InterpreterContext* ctx, double re, double im) {
  PopValues(ctx, 2);
  double* r = nullptr;
  double* i = nullptr;
  const Status status = AllocMatrix(ctx, 1, 1, &r, &i);
  if (status != 0) return status;
  *r = re;
  *i = im;
  return kOk;
}

// The deeper scalar receives a real result in place and the top one is
// popped.
void ReplaceTwoScalarsByReal(InterpreterContext* ctx, PlainMatrix& deep, double value) {
  deep.re[0] = value;
  PopValues(ctx, 1);
}

// Quotient n / d of two scalars by the divisions' formula: a complex divisor
// c + di gives ((p·c + q·d) + (q·c − p·d)i) / (c² + d²).
Status DivideScalarsInPlace(InterpreterContext* ctx, const PlainMatrix& numerator,
                            const PlainMatrix& divisor, PlainMatrix& deep) {
  const double p = numerator.re[0];
  const double q = numerator.complex ? numerator.im[0] : 0.0;
  const double c = divisor.re[0];
  if (!divisor.complex) {
    if (!numerator.complex) {
      ReplaceTwoScalarsByReal(ctx, deep, p / c);
      return kOk;
    }
    return ReplaceTwoScalarsByComplex(ctx, p / c, q / c);
  }
  // The scaled quotient, as elementwise division computes it: c*c + d*d
  // would overflow for large divisors.
  const Complex z = ScaledDivide(p, q, c, divisor.im[0]);
  return ReplaceTwoScalarsByComplex(ctx, z.re, z.im);
}

// Calls the installed "pinv" builtin on the top value; kErrNonSquareSize when there is none.
Status ReplaceTopByPseudoInverse(InterpreterContext* ctx) {
  const BuiltinRecord* record = FindBuiltinRecord(ctx, "pinv", nullptr, 0, nullptr);
  if (record == nullptr || record->handler.function == nullptr) return kErrNonSquareSize;
  return record->handler.function(ctx, 1, 1, BuiltinUserData(ctx, record));
}

// --- product -------------------------------------------------------------------------

Status MultiplyScalarsInPlace(InterpreterContext* ctx, PlainMatrix& a, const PlainMatrix& b) {
  const double p = a.re[0];
  const double c = b.re[0];
  if (!a.complex && !b.complex) {
    ReplaceTwoScalarsByReal(ctx, a, p * c);
    return kOk;
  }
  const double q = a.complex ? a.im[0] : 0.0;
  const double d = b.complex ? b.im[0] : 0.0;
  if (!b.complex) return ReplaceTwoScalarsByComplex(ctx, p * c, q * c);
  if (!a.complex) return ReplaceTwoScalarsByComplex(ctx, p * c, p * d);
  return ReplaceTwoScalarsByComplex(ctx, p * c - q * d, p * d + q * c);
}

Status MultiplyPlainMatrices(InterpreterContext* ctx, const PlainMatrix& a0,
                             const PlainMatrix& b0) {
  if (a0.rows == 0 || b0.cols == 0) {
    PopValues(ctx, 2);
    return PushEmptyMatrix(ctx);
  }
  if (a0.cols != b0.rows) return kErrIncompSize;
  const int32_t m = a0.rows;
  const int32_t k = a0.cols;
  const int32_t n = b0.cols;
  const bool complex = a0.complex || b0.complex;
  double* pr = nullptr;
  double* pi = nullptr;
  Status status = AllocMatrix(ctx, m, n, &pr, complex ? &pi : nullptr);
  if (status != 0) return status;
  PlainMatrix a;
  PlainMatrix b;
  status = ReadPlainMatrix(ctx, 2, &a);
  if (status == 0) status = ReadPlainMatrix(ctx, 1, &b);
  if (status != 0) return status;
  if (a.complex && b.complex) {
    MultiplyComplexMatrices(m, k, n, a.re, b.re, pr);
  } else if (a.complex) {
    MultiplyRealMatrices(m, n, k, a.re, b.re, pr);
    MultiplyRealMatrices(m, n, k, a.im, b.re, pi);
  } else if (b.complex) {
    MultiplyRealMatrices(m, n, k, a.re, b.re, pr);
    MultiplyRealMatrices(m, n, k, a.re, b.im, pi);
  } else {
    MultiplyRealMatrices(m, n, k, a.re, b.re, pr);
  }
  return DropBelowResults(ctx, 1, 2);
}

// --- divisions -------------------------------------------------------------------------

// x with x · b = a for a square b on top and a below it.
Status SolveRightSquare(InterpreterContext* ctx, PlainMatrix a, PlainMatrix b) {
  const int32_t n = b.rows;
  if (a.rows == 0) {
    PopValues(ctx, 1);
    return kOk;
  }
  if (a.cols != n) return kErrIncompSize;
  Status status;
  if (b.complex && !a.complex) {
    RollValues(ctx, 2, 1);
    status = MakeTopComplex(ctx, nullptr);
    RollValues(ctx, 2, 1);
    if (status != 0) return status;
    status = ReadPlainMatrix(ctx, 1, &a);
    if (status == 0) status = ReadPlainMatrix(ctx, 0, &b);
    if (status != 0) return status;
  }
  int32_t* perm = nullptr;
  status = PivotScratch(ctx, n, &perm);
  if (status != 0) return status;
  if (b.complex) {
    SolveRightComplex(a.re, b.re, n, a.rows, perm);
  } else {
    SolveRightReal(a.re, n, b.re, a.complex ? 2 * a.rows : a.rows, perm);
  }
  PopValues(ctx, 1);
  return kOk;
}

// x with a · x = b for a square a below b on top.
Status SolveLeftSquare(InterpreterContext* ctx, PlainMatrix a, PlainMatrix b) {
  const int32_t n = a.rows;
  if (b.cols == 0) return DropBelowResults(ctx, 1, 1);
  if (b.rows != n) return kErrIncompSize;
  Status status;
  if (a.complex && !b.complex) {
    status = MakeTopComplex(ctx, nullptr);
    if (status != 0) return status;
    status = ReadPlainMatrix(ctx, 0, &b);
    if (status != 0) return status;
  }
  int32_t* perm = nullptr;
  status = PivotScratch(ctx, n, &perm);
  if (status != 0) return status;
  if (a.complex) {
    SolveLeftComplex(a.re, b.re, n, b.cols, perm);
  } else {
    SolveLeftReal(b.cols, a.re, b.re, n, perm, b.complex ? 1 : 0);
  }
  return DropBelowResults(ctx, 1, 1);
}

// --- power -------------------------------------------------------------------------------

Status PowerRealScalarsInPlace(InterpreterContext* ctx, PlainMatrix& a, double x, double y) {
  double r;
  if (!RealScalarPower(x, y, &r)) {
    double re = 0;
    double im = 0;
    ComplexPowerScalar(x, 0.0, y, 0.0, &re, &im);
    PopValues(ctx, 2);
    return PushComplexScalar(ctx, re, im);
  }
  ReplaceTwoScalarsByReal(ctx, a, r);
  return kOk;
}

// a^b for the scalar a below the square, non-empty matrix b: exp(log(a)·b).
// A real base with a real b takes the real exponential, except a negative
// base, which takes the complex one and gives the principal value (the
// real logarithm of a negative number is NaN).
Status ScalarPowerOfMatrix(InterpreterContext* ctx, const PlainMatrix& a, const PlainMatrix& b0) {
  const int32_t n = b0.rows;
  const int64_t nn = int64_t{n} * n;
  const double baseRe = a.re[0];
  const double baseIm = a.complex ? a.im[0] : 0.0;
  const bool real = !a.complex && !b0.complex && !(baseRe < 0);
  const int64_t grow = (!real && !b0.complex) ? nn : 0;
  const int64_t resultCells = real ? nn : 2 * nn;
  const int64_t workCells = real ? (2 * int64_t{n} + 1) * n : (4 * int64_t{n} + 2) * n;
  if (grow + resultCells + workCells > FreeDataCells(ctx)) return kErrDataOverflow;
  Status status = kOk;
  if (grow != 0) {
    status = MakeTopComplex(ctx, nullptr);
    if (status != 0) return status;
  }
  double* x = nullptr;
  double* xi = nullptr;
  status = AllocMatrix(ctx, n, n, &x, real ? nullptr : &xi);
  if (status != 0) return status;
  double* work = nullptr;
  status = ReserveScratch(ctx, static_cast<int32_t>(workCells), &work);
  if (status != 0) return status;
  PlainMatrix b;
  status = ReadPlainMatrix(ctx, 1, &b);
  if (status != 0) return status;
  if (real) {
    ScalarPowerMatrixReal(baseRe, b.re, n, x, work);
  } else {
    ScalarPowerMatrixComplex(b.re, n, x, work, baseRe, baseIm);
  }
  return DropBelowResults(ctx, 1, 2);
}

// Taylor coefficients of z^p at each eigenvalue λ: C(p, k)·λ^(p − k), as
// c_k = c_(k−1)·(p − k + 1)/(k·λ) from c_0 = λ^p. D is n x terms per part.
void PowerTaylorCoefficients(const double* tre, const double* tim, int32_t n, double pr, double pi,
                             int32_t terms, double* dre, double* dim) {
  for (int32_t i = 0; i < n; ++i) {
    const int64_t ii = int64_t{i} * n + i;
    const double lr = tre[ii];
    const double li = tim[ii];
    double* cr = dre + int64_t{i} * terms;
    double* ci = dim + int64_t{i} * terms;
    ComplexPowerScalar(lr, li, pr, pi, &cr[0], &ci[0]);
    for (int32_t k = 1; k < terms; ++k) {
      const Complex factor = Multiply({cr[k - 1], ci[k - 1]}, {pr - (k - 1), pi});
      const Complex next = ScaledDivide(factor.re, factor.im, k * lr, k * li);
      cr[k] = next.re;
      ci[k] = next.im;
    }
  }
}

// Completes F = f(T) for T, U (complex, positions 2 and 1) and F on top,
// whose diagonal holds T(i, i)^p. Exactly equal eigenvalues that the upper
// triangle links cannot be separated by the Parlett recurrence, which
// would leave the elements between them zero (a wrong power, e.g.
// [2 1; 0 2]^0.5 = √2·I); they take the recurrence on Taylor series.
Status CompletePowerFromSchur(InterpreterContext* ctx, int32_t n, double pr, double pi,
                              uint8_t* isComplex) {
  PlainMatrix t;
  PlainMatrix u;
  PlainMatrix f;
  Status status = ReadPlainMatrix(ctx, 2, &t);
  if (status == 0) status = ReadPlainMatrix(ctx, 1, &u);
  if (status == 0) status = ReadPlainMatrix(ctx, 0, &f);
  if (status != 0) return status;
  double* flags = nullptr;
  status = ReserveScratch(ctx, n, &flags);
  if (status != 0) return status;
  const int32_t terms = ConfluentTaylorTerms(t.re, t.im, n, flags);
  if (terms == 0) {
    if (!MatrixFunctionFromSchur(t.re, t.im, u.re, u.im, n, f.re, f.im, isComplex, nullptr)) {
      return kErrNoConvergence;
    }
    return kOk;
  }
  const int64_t coefficientCells = 2 * int64_t{n} * terms;
  const int64_t cells = coefficientCells + ConfluentWorkSize(n, terms);
  if (cells > FreeDataCells(ctx)) return kErrDataOverflow;
  double* scratch = nullptr;
  status = ReserveScratch(ctx, static_cast<int32_t>(cells), &scratch);
  if (status != 0) return status;
  double* dre = scratch;
  double* dim = scratch + int64_t{n} * terms;
  PowerTaylorCoefficients(t.re, t.im, n, pr, pi, terms, dre, dim);
  const ConfluentMatrices matrices{.n = n,
                                   .terms = terms,
                                   .tre = t.re,
                                   .tim = t.im,
                                   .ure = u.re,
                                   .uim = u.im,
                                   .dre = dre,
                                   .dim = dim,
                                   .fre = f.re,
                                   .fim = f.im};
  if (!MatrixFunctionFromSchurConfluent(matrices, scratch + coefficientCells, isComplex)) {
    return kErrNoConvergence;
  }
  return kOk;
}

// a^b for the square matrix a below a scalar b that is not a small integer:
// the complex Schur form a = U·T·Uᴴ, T(i, i)^b on the diagonal of F, the
// Parlett recurrence, and U·F·Uᴴ, real when its imaginary part is
// negligible.
Status MatrixPowerBySchur(InterpreterContext* ctx, int32_t n) {
  double pr = 0;
  double pi = 0;
  Status status = PopComplexScalar(ctx, &pr, &pi);
  if (status != 0) return status;
  if (n == 0) return kOk;  // the empty matrix is its own power
  const int64_t nn = int64_t{n} * n;
  status = MakeTopComplex(ctx, nullptr);
  if (status != 0) return status;
  double* ure = nullptr;
  double* uim = nullptr;
  status = AllocMatrix(ctx, n, n, &ure, &uim);
  if (status != 0) return status;
  double* work = nullptr;
  status = ReserveScratch(ctx, 2 * n - 2, &work);
  if (status != 0) return status;
  PlainMatrix a;
  status = ReadPlainMatrix(ctx, 1, &a);
  if (status != 0) return status;
  if (!SchurComplex(work, a.re, a.im, n, ure, uim)) return kErrNoConvergence;
  status = AllocZeroMatrix(ctx, true, n, n);
  if (status != 0) return status;
  status = ReadPlainMatrix(ctx, 2, &a);
  if (status != 0) return status;
  double* fre = DataAt(ctx, 0);
  double* fim = fre + nn;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t ii = int64_t{i} * n + i;
    ComplexPowerScalar(a.re[ii], a.im[ii], pr, pi, &fre[ii], &fim[ii]);
  }
  uint8_t isComplex = 1;
  status = CompletePowerFromSchur(ctx, n, pr, pi, &isComplex);
  if (status != 0) return status;
  if (!isComplex) {
    status = DropImaginaryPart(ctx);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, 1, 2);
}

// Replaces the n x n matrix on top by the real identity.
Status ReplaceTopByIdentity(InterpreterContext* ctx, int32_t n) {
  PopValues(ctx, 1);
  Status status = AllocZeroMatrix(ctx, false, n, n);
  if (status != 0) return status;
  double* d = DataAt(ctx, 0);
  for (int32_t i = 0; i < n; ++i) d[int64_t{i} * n + i] = 1.0;
  return kOk;
}

// a ^ p for the square matrix a on top and p >= 2, by repeated squaring
// from the highest set bit down; the result overwrites a.
Status IntegerPowerInPlace(InterpreterContext* ctx, int32_t p) {
  PlainMatrix a;
  Status status = ReadPlainMatrix(ctx, 0, &a);
  if (status != 0) return status;
  const int32_t n = a.rows;
  const int64_t cells = a.numel() * (a.complex ? 2 : 1);
  if (2 * cells > FreeDataCells(ctx)) return kErrDataOverflow;
  double* scratch = nullptr;
  status = ReserveScratch(ctx, static_cast<int32_t>(2 * cells), &scratch);
  if (status != 0) return status;
  double* x = scratch;
  double* t = scratch + cells;
  std::memcpy(x, a.re, static_cast<size_t>(cells) * sizeof(double));
  int top = 30;
  while (((p >> top) & 1) == 0) --top;
  for (int bit = top - 1; bit >= 0; --bit) {
    if (a.complex) {
      MultiplyComplexMatrices(n, n, n, x, x, t);
    } else {
      MultiplyRealMatrices(n, n, n, x, x, t);
    }
    if ((p >> bit) & 1) {
      if (a.complex) {
        MultiplyComplexMatrices(n, n, n, t, a.re, x);
      } else {
        MultiplyRealMatrices(n, n, n, t, a.re, x);
      }
    } else {
      double* swap = x;
      x = t;
      t = swap;
    }
  }
  std::memcpy(a.re, x, static_cast<size_t>(cells) * sizeof(double));
  return kOk;
}

// Matrix a below an integral real scalar b of -1023 to 1023.
Status MatrixIntegerPower(InterpreterContext* ctx, const PlainMatrix& a, double b) {
  if (a.empty()) {
    PopValues(ctx, 1);
    return kOk;
  }
  if (a.rows != a.cols) return kErrNonSquareSize;
  int32_t p = static_cast<int32_t>(b);  // integral and within +-1023
  PopValues(ctx, 1);
  if (p == 0) return ReplaceTopByIdentity(ctx, a.rows);
  if (p < 0) {
    const Status status = inv(ctx);
    if (status != 0) return status;
    p = -p;
  }
  if (p == 1) return kOk;
  return IntegerPowerInPlace(ctx, p);
}

Status MatrixPower(InterpreterContext* ctx, PlainMatrix& a, PlainMatrix& b) {
  if (a.scalar()) {
    // Scalar base, matrix exponent.
    if (b.empty()) return DropBelowResults(ctx, 1, 1);
    if (b.rows != b.cols) return kErrNonSquareSize;
    return ScalarPowerOfMatrix(ctx, a, b);
  }
  if (!b.scalar()) return kErrIncompSize;
  const double y = b.re[0];
  if (!b.complex && IsIntegralExponent(y) && y >= -1023 && y <= 1023) {
    return MatrixIntegerPower(ctx, a, y);
  }
  if (a.rows != a.cols) return kErrNonSquareSize;
  return MatrixPowerBySchur(ctx, a.rows);
}

}  // namespace

Status mtimes(InterpreterContext* ctx) {
  if (!IsPlainMatrixAt(ctx, 0) || !IsPlainMatrixAt(ctx, 1)) {
    bool aNonScalar = false;
    bool bNonScalar = false;
    const Status status = CheckNonPlainOperands(ctx, &aNonScalar, &bNonScalar);
    if (status != 0) return status;
    if (aNonScalar && bNonScalar) return kErrBadSize;
    return ElementwiseBinaryOp(ctx, BinaryOp::kTimes);
  }
  PlainMatrix a;
  PlainMatrix b;
  Status status = ReadPlainMatrix(ctx, 1, &a);
  if (status == 0) status = ReadPlainMatrix(ctx, 0, &b);
  if (status != 0) return status;
  if (a.scalar() && b.scalar()) return MultiplyScalarsInPlace(ctx, a, b);
  if (a.scalar() || b.scalar()) return ElementwiseBinaryOp(ctx, BinaryOp::kTimes);
  return MultiplyPlainMatrices(ctx, a, b);
}

Status mrdivide(InterpreterContext* ctx) {
  if (!IsPlainMatrixAt(ctx, 0) || !IsPlainMatrixAt(ctx, 1)) {
    bool aNonScalar = false;
    bool bNonScalar = false;
    const Status status = CheckNonPlainOperands(ctx, &aNonScalar, &bNonScalar);
    if (status != 0) return status;
    if (bNonScalar) return kErrBadSize;
    return ElementwiseBinaryOp(ctx, BinaryOp::kRDivide);
  }
  PlainMatrix a;
  PlainMatrix b;
  Status status = ReadPlainMatrix(ctx, 1, &a);
  if (status == 0) status = ReadPlainMatrix(ctx, 0, &b);
  if (status != 0) return status;
  if (a.scalar() && b.scalar()) return DivideScalarsInPlace(ctx, a, b, a);
  if (b.scalar()) return ElementwiseBinaryOp(ctx, BinaryOp::kRDivide);
  if (b.rows == b.cols) return SolveRightSquare(ctx, a, b);
  status = ReplaceTopByPseudoInverse(ctx);
  if (status != 0) return status;
  return mtimes(ctx);
}

Status mldivide(InterpreterContext* ctx) {
  if (!IsPlainMatrixAt(ctx, 0) || !IsPlainMatrixAt(ctx, 1)) {
    bool aNonScalar = false;
    bool bNonScalar = false;
    const Status status = CheckNonPlainOperands(ctx, &aNonScalar, &bNonScalar);
    if (status != 0) return status;
    if (aNonScalar) return kErrBadSize;
    return ElementwiseBinaryOp(ctx, BinaryOp::kLDivide);
  }
  PlainMatrix a;
  PlainMatrix b;
  Status status = ReadPlainMatrix(ctx, 1, &a);
  if (status == 0) status = ReadPlainMatrix(ctx, 0, &b);
  if (status != 0) return status;
  if (a.scalar() && b.scalar()) return DivideScalarsInPlace(ctx, b, a, a);
  if (a.scalar()) return ElementwiseBinaryOp(ctx, BinaryOp::kLDivide);
  if (a.rows == a.cols) return SolveLeftSquare(ctx, a, b);
  RollValues(ctx, 2, 1);
  status = ReplaceTopByPseudoInverse(ctx);
  if (status != 0) return status;
  RollValues(ctx, 2, 1);
  return mtimes(ctx);
}

Status inv(InterpreterContext* ctx) {
  if (!IsPlainMatrixAt(ctx, 0)) return kErrWrongArgType;
  PlainMatrix x;
  Status status = ReadPlainMatrix(ctx, 0, &x);
  if (status != 0) return status;
  if (x.rows != x.cols) return kErrNonSquareSize;
  const int32_t n = x.rows;
  if (x.scalar()) {
    if (!x.complex) {
      x.re[0] = 1.0 / x.re[0];
    } else {
      // The scaled quotient of the divisions: p² + q² would overflow for
      // large elements (inv(1e308 + 1e308i) is 5e-309 − 5e-309i).
      const Complex r = ScaledDivide(1.0, 0.0, x.re[0], x.im[0]);
      x.re[0] = r.re;
      x.im[0] = r.im;
    }
    return kOk;
  }
  status = AllocZeroMatrix(ctx, x.complex, n, n);
  if (status != 0) return status;
  status = ReadPlainMatrix(ctx, 1, &x);
  if (status != 0) return status;
  double* identity = DataAt(ctx, 0);
  for (int32_t i = 0; i < n; ++i) identity[int64_t{i} * n + i] = 1.0;
  int32_t* perm = nullptr;
  status = PivotScratch(ctx, n, &perm);
  if (status != 0) return status;
  if (x.complex) {
    SolveLeftComplex(x.re, identity, n, n, perm);
  } else {
    SolveLeftReal(n, x.re, identity, n, perm, 0);
  }
  return DropBelowResults(ctx, 1, 1);
}

Status det(InterpreterContext* ctx) {
  if (!IsPlainMatrixAt(ctx, 0)) return kErrWrongArgType;
  PlainMatrix x;
  Status status = ReadPlainMatrix(ctx, 0, &x);
  if (status != 0) return status;
  if (x.rows != x.cols) return kErrIncompSize;
  if (x.scalar()) return kOk;
  const int32_t n = x.rows;
  int32_t* perm = nullptr;
  status = PivotScratch(ctx, n, &perm);
  if (status != 0) return status;
  if (x.complex) {
    double re = 0;
    double im = 0;
    DeterminantComplex(n, x.im, x.re, &re, &im, perm);
    PopValues(ctx, 1);
    return PushComplexScalar(ctx, re, im);
  }
  double value = 0;
  DeterminantReal(n, x.re, &value, perm);
  PopValues(ctx, 1);
  return PushRealScalar(ctx, value);
}

Status mpower(InterpreterContext* ctx) {
  if (!IsPlainMatrixAt(ctx, 0) || !IsPlainMatrixAt(ctx, 1)) {
    bool aNonScalar = false;
    bool bNonScalar = false;
    const Status status = CheckNonPlainOperands(ctx, &aNonScalar, &bNonScalar);
    if (status != 0) return status;
    if (aNonScalar || bNonScalar) return kErrBadSize;
    return ElementwiseBinaryOp(ctx, BinaryOp::kPower);
  }
  PlainMatrix a;
  PlainMatrix b;
  Status status = ReadPlainMatrix(ctx, 1, &a);
  if (status == 0) status = ReadPlainMatrix(ctx, 0, &b);
  if (status != 0) return status;
  if (a.scalar() && b.scalar()) {
    if (!a.complex && !b.complex) return PowerRealScalarsInPlace(ctx, a, a.re[0], b.re[0]);
    double re = 0;
    double im = 0;
    ComplexPowerScalar(a.re[0], a.complex ? a.im[0] : 0.0, b.re[0], b.complex ? b.im[0] : 0.0,
                       &re, &im);
    PopValues(ctx, 2);
    return PushComplexScalar(ctx, re, im);
  }
  return MatrixPower(ctx, a, b);
}

// The doors of the matrix operators: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kMatrixDoors[] = {
    Door("det", kOpDet, 51, 1, 1, DOOR_OPERATION(det(ctx)), RestrictedUse::kLong),
    Door("mtimes", kOpMTimes, 170, 2, 1, DOOR_OPERATION(mtimes(ctx)), RestrictedUse::kLong),
    Door("mrdivide", kOpMRDivide, 169, 2, 1, DOOR_OPERATION(mrdivide(ctx)), RestrictedUse::kLong),
    Door("mldivide", kOpMLDivide, 165, 2, 1, DOOR_OPERATION(mldivide(ctx)), RestrictedUse::kLong),
    Door("mpower", kOpMPower, 168, 2, 1, DOOR_OPERATION(mpower(ctx)), RestrictedUse::kLong),
    Door("inv", kOpInv, 104, 1, 1, DOOR_OPERATION(inv(ctx)), RestrictedUse::kLong),
};

constinit const OperationDoorSet kMatrixDoorSet = DoorSetOf(kMatrixDoors);

}  // namespace kx
