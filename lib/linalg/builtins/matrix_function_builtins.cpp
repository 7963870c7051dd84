// The matrix exponential, the matrix functions sqrtm, logm and funm from
// the complex Schur form, and the Lyapunov and Sylvester equations.
//
// funm calls its function argument once per eigenvalue through the
// interpreter's callback protocol: between the calls its whole state lies
// on the value stack (T, f, U, F, then the index k of the eigenvalue being
// evaluated), and the handler is entered again with a negative input count
// when f returns.
//
// The Parlett recurrence cannot separate exactly equal eigenvalues that the
// triangle links (it would leave the elements between them zero, a wrong
// result such as sqrtm([1 1; 0 1]) = I); sqrtm and logm then run it on
// truncated Taylor series of their function, funm, which cannot form the
// derivatives of f, reports that it does not converge.
#include <cmath>
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/linalg/builtins/linalg_args.h"
#include "lib/linalg/builtins/linalg_builtins.h"

namespace kx {

namespace {

// The depth of f while its argument t and the index k lie on top of
// T, f, U, F.
constexpr int kFunctionDepthDuringCall = 4;

ComplexValue ScalarFunction(MatrixFunctionKind kind, ComplexValue t) {
  return kind == MatrixFunctionKind::kLogm ? PrincipalLog(t) : ComplexSquareRoot(t);
}

// Completes F = f(A) from T, U (complex) and F, whose diagonal holds f of
// the eigenvalues, at positions `tAt`, 1 and 0.
Status CompleteFromSchur(InterpreterContext* ctx, MatrixFunctionKind kind, int tAt,
                         uint8_t* isComplex, double* estimate) {
  MatrixArg t;
  MatrixArg u;
  MatrixArg f;
  Status status = ReadMatrix(ctx, tAt, &t);
  if (status == 0) status = ReadMatrix(ctx, 1, &u);
  if (status == 0) status = ReadMatrix(ctx, 0, &f);
  if (status != 0) return status;
  const int32_t n = t.rows;
  double* flags = nullptr;
  status = ReserveScratchCells(ctx, n, &flags);
  if (status != 0) return status;
  const int32_t terms = ConfluentTaylorTerms(t.re, t.im, n, flags);
  if (terms == 0) {
    MatrixFunctionFromSchur(t.re, t.im, u.re, u.im, n, f.re, f.im, isComplex, estimate);
    return kOk;
  }
  if (kind == MatrixFunctionKind::kFunm) return kErrNoConvergence;
  *estimate = MatrixFunctionEstimate(t.re, t.im, n);
  const int64_t coefficientCells = 2 * int64_t{n} * terms;
  double* scratch = nullptr;
  status = ReserveScratchCells(ctx, coefficientCells + ConfluentWorkSize(n, terms), &scratch);
  if (status != 0) return status;
  double* dre = scratch;
  double* dim = scratch + int64_t{n} * terms;
  PrincipalSqrtLogTaylorCoefficients(kind == MatrixFunctionKind::kLogm, t.re, t.im, n, terms, dre,
                                     dim);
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
  MatrixFunctionFromSchurConfluent(matrices, scratch + coefficientCells, isComplex);
  return kOk;
}

// Step after F is complete: symmetric as A is (see MatrixSymmetry), real
// when its imaginary part is negligible, T, U (and f) removed from under
// it, the estimate as the second output.
Status FinishMatrixFunction(InterpreterContext* ctx, MatrixFunctionKind kind, int nargout,
                            MatrixSymmetry symmetry) {
  const int tAt = kind == MatrixFunctionKind::kFunm ? 3 : 2;
  uint8_t isComplex = 1;
  double estimate = 0;
  Status status = CompleteFromSchur(ctx, kind, tAt, &isComplex, &estimate);
  if (status == 0 && symmetry != MatrixSymmetry::kNone) {
    MatrixArg f;
    status = ReadMatrix(ctx, 0, &f);
    if (status == 0) SymmetrizeMatrix(f.re, f.im, f.rows, symmetry);
  }
  if (status == 0 && !isComplex) status = DropImaginaryPart(ctx);
  if (status == 0) status = DropBelowResults(ctx, 1, tAt);
  if (status != 0 || nargout < 2) return status;
  status = PushRealScalar(ctx, estimate);
  if (status != 0) return status;
  RollValues(ctx, 2, 1);
  return kOk;
}

// Pushes the index k (from 1) and the eigenvalue T(k − 1, k − 1) and
// prepares the call of f with that eigenvalue.
Status CallFunctionForEigenvalue(InterpreterContext* ctx, int32_t k) {
  MatrixArg t;
  Status status = ReadMatrix(ctx, 3, &t);
  if (status != 0) return status;
  const int64_t kk = int64_t{k - 1} * t.rows + (k - 1);
  const double re = t.re[kk];
  const double im = t.im[kk];
  status = PushRealScalar(ctx, k);
  if (status == 0) status = PushComplexScalar(ctx, re, im);
  if (status != 0) return status;
  return PrepareFunctionArgCall(ctx, kFunctionDepthDuringCall, 1, 1, true);
}

// funm entered again: f's value for eigenvalue k lies on top of k.
Status ResumeFunm(InterpreterContext* ctx, int results, int nargout) {
  if (results != 1) return kErrNonVector;
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  Status status = PopMatrix(ctx, &rows, &cols, &re, &im);
  if (status != 0) return status;
  if (rows != 1 || cols != 1) return kErrNonVector;
  const double valueRe = re[0];
  const double valueIm = im != nullptr ? im[0] : 0.0;
  double index = 0;
  status = PopRealScalar(ctx, &index);
  if (status != 0) return status;
  MatrixArg f;
  status = ReadMatrix(ctx, 0, &f);
  if (status != 0) return status;
  const int32_t n = f.rows;
  if (!(index >= 1 && index <= n)) return kErrIllegal;
  const int32_t k = static_cast<int32_t>(index);
  const int64_t kk = int64_t{k - 1} * n + (k - 1);
  f.re[kk] = valueRe;
  f.im[kk] = valueIm;
  if (k < n) return CallFunctionForEigenvalue(ctx, k + 1);
  return FinishMatrixFunction(ctx, MatrixFunctionKind::kFunm, nargout, MatrixSymmetry::kNone);
}

// The first entry: A (and f for funm) as the arguments.
Status StartMatrixFunction(InterpreterContext* ctx, MatrixFunctionKind kind, int nargout) {
  const bool withFunction = kind == MatrixFunctionKind::kFunm;
  const int aAt = withFunction ? 1 : 0;
  MatrixArg a;
  Status status = ReadMatrixArgument(ctx, aAt, &a);
  if (status != 0) return status;
  if (!a.square()) return kErrNonSquareSize;
  const int32_t n = a.rows;
  if (n == 0) {
    if (withFunction) PopValues(ctx, 1);
    if (nargout < 2) return kOk;
    status = PushRealScalar(ctx, 0);
    if (status == 0) RollValues(ctx, 2, 1);
    return status;
  }
  if (withFunction) RollValues(ctx, 2, 1);
  status = MakeTopComplex(ctx, nullptr);
  if (withFunction) RollValues(ctx, 2, 1);
  if (status != 0) return status;
  double* ure = nullptr;
  double* uim = nullptr;
  status = AllocMatrix(ctx, n, n, &ure, &uim);
  double* work = nullptr;
  if (status == 0) status = ReserveScratchCells(ctx, 2 * int64_t{n} - 2, &work);
  if (status == 0) status = ReadMatrix(ctx, aAt + 1, &a);
  if (status == 0) status = RequireFiniteMatrix(ctx, a);
  if (status != 0) return status;
  // The logarithm is made as symmetric as A: the Schur form's rounding
  // would leave L(i, j) and L(j, i) apart.
  MatrixSymmetry symmetry =
      kind == MatrixFunctionKind::kLogm ? SymmetryOfMatrix(a.re, a.im, n) : MatrixSymmetry::kNone;
  if (!SchurComplex(work, a.re, a.im, n, ure, uim)) return kErrNoConvergence;
  status = AllocZeroMatrix(ctx, true, n, n);
  if (status != 0) return status;
  if (withFunction) return CallFunctionForEigenvalue(ctx, 1);
  MatrixArg t;
  MatrixArg f;
  status = ReadMatrix(ctx, 2, &t);
  if (status == 0) status = ReadMatrix(ctx, 0, &f);
  if (status != 0) return status;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t ii = int64_t{i} * n + i;
    StoreComplex(f.re, f.im, ii, ScalarFunction(kind, ComplexAt(t.re, t.im, ii)));
    // A Hermitian A's eigenvalues are real: one that is not positive
    // makes its logarithm other than Hermitian.
    if (symmetry == MatrixSymmetry::kHermitian && !(t.re[ii] > 0)) symmetry = MatrixSymmetry::kNone;
  }
  return FinishMatrixFunction(ctx, kind, nargout, symmetry);
}

// X = D·X·D⁻¹ for D = diag(scale) (powers of two: exact).
void UndoBalancing(int32_t n, const double* scale, double* re, double* im) {
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      const double factor = scale[i] / scale[j];
      if (factor == 1.0) continue;
      re[int64_t{i} * n + j] *= factor;
      if (im != nullptr) im[int64_t{i} * n + j] *= factor;
    }
  }
}

bool HasInfiniteElement(const MatrixArg& a) {
  const int64_t count = a.numel();
  for (int64_t k = 0; k < count; ++k) {
    if (std::isinf(a.re[k]) || (a.im != nullptr && std::isinf(a.im[k]))) return true;
  }
  return false;
}

bool IsDiagonal(const MatrixArg& a) {
  for (int32_t i = 0; i < a.rows; ++i) {
    for (int32_t j = 0; j < a.cols; ++j) {
      const int64_t at = int64_t{i} * a.cols + j;
      if (i != j && (a.re[at] != 0 || (a.im != nullptr && a.im[at] != 0))) return false;
    }
  }
  return true;
}

// e^A of a diagonal A on top, in place: e^x of each diagonal element
// x + yi (e^x·(cos y + i sin y), e^x alone for y = 0, so that e^(Inf + 0i)
// is Inf). The scaling and squaring would meet Inf − Inf in its sums.
void ExponentiateDiagonal(const MatrixArg& a) {
  for (int32_t i = 0; i < a.rows; ++i) {
    const int64_t ii = int64_t{i} * a.cols + i;
    const double m = std::exp(a.re[ii]);
    if (a.im == nullptr || a.im[ii] == 0) {
      a.re[ii] = m;
      continue;
    }
    const double y = a.im[ii];
    a.re[ii] = m * std::cos(y);
    a.im[ii] = m * std::sin(y);
  }
}

}  // namespace

// X = expm(A).
Status expm(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargin;
  (void)nargout;
  (void)userData;
  MatrixArg a;
  Status status = ReadMatrixArgument(ctx, 0, &a);
  if (status != 0) return status;
  if (a.empty()) return kOk;
  if (!a.square()) return kErrNonSquareSize;
  // An infinite element: only a diagonal A has a defined exponential.
  if (HasInfiniteElement(a)) {
    if (!IsDiagonal(a)) {
      return RaiseWithMessage(ctx, kErrNoConvergence, "Matrix contains Inf or NaN");
    }
    ExponentiateDiagonal(a);
    return kOk;
  }
  const int32_t n = a.rows;
  const bool complex = a.complex();
  double* xre = nullptr;
  double* xim = nullptr;
  status = AllocMatrix(ctx, n, n, &xre, complex ? &xim : nullptr);
  double* work = nullptr;
  if (status == 0) {
    const int64_t cells = complex ? MatrixExpComplexWorkSize(n) : MatrixExpRealWorkSize(n);
    status = ReserveScratchCells(ctx, cells + n, &work);
  }
  if (status == 0) status = ReadMatrix(ctx, 1, &a);
  if (status != 0) return status;
  // e^A = D·e^B·D⁻¹ for the balanced B = D⁻¹·A·D: the norm of B, which
  // sets the number of squarings, can be far below that of A.
  double* scale = work + (complex ? MatrixExpComplexWorkSize(n) : MatrixExpRealWorkSize(n));
  BalanceMatrix(n, a.re, a.im, scale);
  if (complex) {
    MatrixExpComplex(n, a.re, xre, work);
  } else {
    MatrixExpReal(n, a.re, xre, work);
  }
  UndoBalancing(n, scale, xre, xim);
  return DropBelowResults(ctx, 1, 1);
}

// sqrtm, logm and funm.
Status ApplyMatrixFunction(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  MatrixFunctionKind kind;
  if (!DecodeSelector<MatrixFunctionKind>(userData,
                                          {{&kSqrtmSelector, MatrixFunctionKind::kSqrtm},
                                           {&kLogmSelector, MatrixFunctionKind::kLogm},
                                           {&kFunmSelector, MatrixFunctionKind::kFunm}},
                                          &kind)) {
    return kErrIllegal;
  }
  if (nargin < 0) {
    if (kind != MatrixFunctionKind::kFunm) return kErrIllegal;
    return NameResumeFailure(ctx, ResumeFunm(ctx, -1 - nargin, nargout), "funm");
  }
  return StartMatrixFunction(ctx, kind, nargout);
}

// X = lyap(A, E), X = lyap(A, B, E): A·X + X·B + E = 0 (B = Aᵀ when absent).
Status lyap(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  Status status = CheckArgTypes(ctx, nargin, "RR[R");
  const Args args = ArgsOf(ctx, nargin);
  MatrixArg e;
  MatrixArg b;
  MatrixArg a;
  const int eAt = nargin == 3 ? 2 : 1;
  if (status == 0) status = ReadMatrix(ctx, args.At(eAt), &e);
  if (status == 0 && nargin == 3) status = ReadMatrix(ctx, args.At(1), &b);
  if (status == 0) status = ReadMatrix(ctx, args.At(0), &a);
  if (status != 0) return status;
  const int32_t m = e.rows;
  const int32_t n = e.cols;
  if (nargin == 3 && (b.rows != n || b.cols != n)) return kErrIncompSize;
  if (nargin == 2 && m != n) return kErrIncompSize;
  if (a.rows != m || a.cols != m) return kErrIncompSize;
  if (m > 0 && n > 0) {
    double* work = nullptr;
    status = ReserveScratchCells(ctx, SylvesterWorkSize(n, m), &work);
    if (status != 0) return status;
    if (!SolveSylvester(m, n, a.re, nargin == 3 ? b.re : nullptr, e.re, work)) {
      return kErrNoConvergence;
    }
  }
  const int belowSolution = nargin - 1;  // X took the place of E, the last argument
  return DropBelowResults(ctx, 1, belowSolution);
}

// X = dlyap(A, E): A·X·Aᵀ − X + E = 0.
Status dlyap(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  Status status = CheckArgTypes(ctx, nargin, "RR");
  MatrixArg e;
  MatrixArg a;
  if (status == 0) status = ReadMatrix(ctx, 0, &e);
  if (status == 0) status = ReadMatrix(ctx, 1, &a);
  if (status != 0) return status;
  const int32_t n = e.rows;
  if (!e.square() || !a.square() || a.rows != n) return kErrBadSize;
  if (n > 0) {
    double* work = nullptr;
    status = ReserveScratchCells(ctx, SylvesterWorkSize(n, n), &work);
    if (status != 0) return status;
    if (!SolveDiscreteLyapunov(n, a.re, e.re, work)) return kErrNoConvergence;
  }
  return DropBelowResults(ctx, 1, 1);
}

}  // namespace kx
