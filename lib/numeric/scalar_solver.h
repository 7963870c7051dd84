// What fminbnd and fzero share on the solver frame: the starting point or
// interval (argument 1), the call of the function at one real point with
// the extra arguments, and the finish. Both keep one state vector above
// their arguments and pop each function value before reading it.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

// One resumed or first call: the state vector (found again at each entry),
// the output count, and the slot of the Display flag.
struct ScalarSolve {
  InterpreterContext* ctx;
  double* st;
  int nargout;
  int displaySlot;
};

// A trace line (TraceLine) when the state's Display flag is set.
Status TraceWhenShown(const ScalarSolve& s, const char* text, const double* values, int count);

// Argument 1: a plain double matrix of one or two elements (kErrBadSize otherwise,
// kErrWrongType when it is no plain double matrix); two elements are an interval
// (kErrBadArg when x2 < x1), two equal ones a single point.
Status ReadScalarStart(InterpreterContext* ctx, int nargin, double* x1, double* x2, bool* interval);

// Pushes x and copies of the arguments after optionIndex and asks for the
// call of argument 0; the state vector lies on top when this is called.
Status CallScalarFunction(InterpreterContext* ctx, int nargin, int optionIndex, double x);

// The results x, f and the flag (as many as asked for, at most three) in
// place of the arguments and the state vector.
Status FinishScalarSolver(InterpreterContext* ctx, int nargout, int nargin, double x, double f,
                          bool flag);

}  // namespace kx
