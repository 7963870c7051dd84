// Argument and work-space helpers of the linear-algebra builtins. Reads and
// pops values through the value interface only; never keeps a pointer into
// the data stack beyond the call that returned it.
#include "lib/linalg/builtins/linalg_args.h"

#include <algorithm>
#include <cmath>

#include "engine/core/builtin_api.h"

namespace kx {

Status ReadMatrix(InterpreterContext* ctx, int position, MatrixArg* m) {
  *m = MatrixArg{};
  return GetMatrixArg(ctx, position, &m->rows, &m->cols, &m->re, &m->im);
}

Status ReadMatrixArgument(InterpreterContext* ctx, int position, MatrixArg* m) {
  const Status status = ReadMatrix(ctx, position, m);
  return status == kErrWrongType ? kErrWrongArgType : status;
}

Status ReadSquareMatrixArgument(InterpreterContext* ctx, int position, MatrixArg* m) {
  const Status status = ReadMatrixArgument(ctx, position, m);
  if (status != 0) return status;
  return m->square() ? kOk : kErrNonSquareSize;
}

Status ReserveScratchCells(InterpreterContext* ctx, int64_t cells, double** start) {
  // An empty matrix can ask for less than nothing: hess on a 0 x 0 input passes 1 * (0 - 1) = -1,
  // which becomes a request for 0 cells.
  if (cells < 0) cells = 0;
  int64_t freeBytes = 0;
  GetFreeDataSpace(ctx, &freeBytes, nullptr);
  // Dividing the free bytes avoids overflow in cells * 8; 100 free bytes allow 12 cells. The test
  // must precede the cast to 32 bits, which could wrap a huge count into a small one.
  if (cells > freeBytes / 8) return kErrDataOverflow;
  return ReserveScratch(ctx, static_cast<int32_t>(cells), start);
}

Status TakeToleranceArgs(InterpreterContext* ctx, int* nargin, int plainInputs, double* tol) {
  *tol = -1;
  const KeyId tolKey = FixedNameKey(ctx, kFixedNameTol);
  if (FindNamedArg(ctx, *nargin, tolKey) >= 0) {
    const Status status = TakeNamedRealArg(ctx, nargin, tolKey, tol);
    if (status != 0) return status;
  }
  // Tested before the input count, so a stray named argument is reported as unknown rather than as
  // one input too many.
  if (*nargin > 1 && CountNamedArgs(ctx, *nargin) > 0) return kErrUnknownNamedArg;
  if (*nargin > plainInputs) return kErrTooManyArgin;
  // Reached only with plainInputs of 2 or more, since a limit of 1 has already refused two inputs.
  if (*nargin == 2) {
    const Status status = PopRealScalar(ctx, tol);
    if (status != 0) return status;
    *nargin = 1;
  }
  return kOk;
}

bool MatrixIsFinite(const MatrixArg& m) {
  const int64_t count = m.numel();
  for (int64_t k = 0; k < count; ++k) {
    if (!std::isfinite(m.re[k])) return false;
  }
  if (m.im == nullptr) return true;
  for (int64_t k = 0; k < count; ++k) {
    if (!std::isfinite(m.im[k])) return false;
  }
  return true;
}

Status RequireFiniteMatrix(InterpreterContext* ctx, const MatrixArg& m) {
  if (MatrixIsFinite(m)) return kOk;
  // Shares its code with a failed iteration, as schur returns it; only the message tells the two
  // apart.
  return RaiseWithMessage(ctx, kErrNoConvergence, "Matrix contains Inf or NaN");
}

double ScaleIntoSafeRange(const MatrixArg& a) {
  const int64_t count = a.numel();
  double largest = LargestMagnitude(a.re, count);
  // Both parts share one factor, taken from the larger of them, so complex entries keep their
  // proportions. With a factor of 0.5 an entry 6 becomes 3, and schur's later division by 0.5
  // restores the magnitude in T.
  if (a.im != nullptr) largest = std::max(largest, LargestMagnitude(a.im, count));
  const double scale = PowerOfTwoScaleFor(largest);
  if (scale == 1.0) return scale;
  for (int64_t k = 0; k < count; ++k) a.re[k] *= scale;
  if (a.im != nullptr) {
    for (int64_t k = 0; k < count; ++k) a.im[k] *= scale;
  }
  return scale;
}

Status RaiseWithMessage(InterpreterContext* ctx, Status code, const char* message) {
  // Without room for the message the code still reaches the caller.
  (void)SetCurrentError(ctx, code, message, -1, false);
  return code;
}

Status PopOptionLetter(InterpreterContext* ctx, char* first) {
  char* text = nullptr;
  int32_t length = 0;
  const Status status = GetStringArg(ctx, 0, &text, &length);
  if (status != 0) return status;
  *first = length > 0 ? text[0] : 0;
  // The letter is copied out first because text points into the stack. Afterwards the preceding
  // argument is at position 0, where schur and householderapply read next.
  PopValues(ctx, 1);
  return kOk;
}

void CopyColumn(double* destRe, double* destIm, int64_t destStride, const double* srcRe,
                const double* srcIm, int64_t srcStride, int32_t count) {
  // Strides count doubles: with stride 3 and count 2, elements 0 and 3 are touched.
  for (int32_t i = 0; i < count; ++i) {
    destRe[i * destStride] = srcRe[i * srcStride];
    if (destIm != nullptr) destIm[i * destStride] = srcIm != nullptr ? srcIm[i * srcStride] : 0.0;
  }
}

Status ComplexSchurFromReal(InterpreterContext* ctx, int32_t n, bool vectors) {
  // Only the top value can be made complex, so T and U swap places, T is converted, and they swap
  // back before U's turn. The second swap also runs after a failed conversion, keeping the stack
  // order.
  if (vectors) RollValues(ctx, 2, 1);
  Status status = MakeTopComplex(ctx, nullptr);
  if (vectors) RollValues(ctx, 2, 1);
  if (status == 0 && vectors) status = MakeTopComplex(ctx, nullptr);
  MatrixArg t;
  MatrixArg u;
  // Read only now, as either conversion may move the data.
  if (status == 0) status = ReadMatrix(ctx, vectors ? 1 : 0, &t);
  if (status == 0 && vectors) status = ReadMatrix(ctx, 0, &u);
  if (status != 0) return status;
  SchurRealToComplex(vectors ? u.im : nullptr, t.re, t.im, vectors ? u.re : nullptr, n);
  return kOk;
}

bool IsExactlySymmetric(const MatrixArg& a) {
  const int32_t n = a.rows;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = i + 1; j < n; ++j) {
      // A NaN off the diagonal equals nothing, so it yields false; 0 and -0 count as equal.
      if (!(a.re[int64_t{i} * n + j] == a.re[int64_t{j} * n + i])) return false;
    }
  }
  return true;
}

}  // namespace kx
