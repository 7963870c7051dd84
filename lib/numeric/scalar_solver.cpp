// The shared part of the scalar solvers fminbnd and fzero.
#include "lib/numeric/scalar_solver.h"

#include "engine/core/builtin_api.h"
#include "lib/numeric/solver_frame.h"

namespace kx {

// The slot comes from the caller because each solver lays out its own state vector.
Status TraceWhenShown(const ScalarSolve& s, const char* text, const double* values, int count) {
  if (!DisplayFlag(s.st[s.displaySlot])) return kOk;
  return TraceLine(s.ctx, text, values, count);
}

Status ReadScalarStart(InterpreterContext* ctx, int nargin, double* x1, double* x2,
                       bool* interval) {
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  // The start (a point or an interval) is the second argument.
  Status status = ArgsOf(ctx, nargin).Matrix(1, &rows, &cols, &re, &im);
  if (status != 0) return status;
  // Widened to 64 bits so that the product of two large dimensions cannot overflow.
  const int64_t count = int64_t{rows} * cols;
  if (count != 1 && count != 2) return kErrBadSize;
  *x1 = re[0];
  *x2 = re[count - 1];
  // For one element x2 is read from the same place as x1, so this passes and interval becomes
  // false, as it does for [3 3].
  if (*x2 < *x1) return kErrBadArg;
  *interval = *x2 != *x1;
  return kOk;
}

Status CallScalarFunction(InterpreterContext* ctx, int nargin, int optionIndex, double x) {
  Status status = PushRealScalar(ctx, x);
  // With nargin = 5 and optionIndex = 2, arguments 3 and 4 are extras and the function gets three
  // inputs. With nargin = 2 this is -1, which counts as none.
  const int extras = nargin - 1 - optionIndex;
  if (status == 0 && extras > 0) status = PushExtraArgs(ctx, 2, extras);
  if (status != 0) return status;
  return CallSolverFunction(ctx, nargin, 1, 1 + (extras > 0 ? extras : 0));
}

// x is pushed last and so ends on top. The nargin + 1 entries dropped beneath the results are the
// arguments and the state vector.
Status FinishScalarSolver(InterpreterContext* ctx, int nargout, int nargin, double x, double f,
                          bool flag) {
  const int results = SolverResultCount(nargout, 3);
  Status status = PushValueAndFlag(ctx, results, f, flag);
  if (status == 0) status = PushRealScalar(ctx, x);
  if (status != 0) return status;
  return DropBelowResults(ctx, results, nargin + 1);
}

}  // namespace kx
