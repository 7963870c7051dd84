// The solver frame: how the optimisation, root-finding, quadrature and ODE
// builtins evaluate a user function without a call stack of their own. A
// solver pushes its working values above its arguments, pushes the call's
// arguments and asks the interpreter to call the function; the interpreter
// calls the builtin again (nargin = -1 - results) with the result on top and
// everything the builtin left below it untouched.
//
// Owns: the optimisation option table and `optimset`, the reading of the
// solver options, access to a solver's state vector by stack position, the
// call of the user function, the traces on the error stream and the finish.
// Nothing here keeps a pointer into the block between two calls: a state
// vector is found again by its position at every entry.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"

namespace kx {

// Display, MaxFunEvals, MaxIter, TolX: the option struct of every
// optimisation and root-finding builtin.
extern const OptionDescriptor kOptimsetOptionTable[];

// optimset(...): an option struct over kOptimsetOptionTable.
Status optimset(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// sqrt(eps), the default and lower bound of TolX of most solvers.
inline constexpr double kSqrtEps = 1.4901161193847656e-08;
inline constexpr double kEps = 2.220446049250313e-16;

struct SolverDefaults {
  double tolX;         // also the lower bound applied to TolX
  double maxIter;
  double maxFunEvals;
};

struct SolverOptions {
  double tolX = 0.0;
  double maxIter = 0.0;
  double maxFunEvals = 0.0;
  bool display = false;
};

// With an argument at optionIndex (0-based), gathers it and the named
// options after it into one option struct there (*nargin adjusted), then
// reads TolX, MaxIter, MaxFunEvals and Display with the defaults; without,
// the defaults stand. TolX is raised to its default (a NaN stays).
Status ReadSolverOptions(InterpreterContext* ctx, int* nargin, int optionIndex,
                         const SolverDefaults& defaults, SolverOptions* options);

// Display as a flag: its value truncated toward zero is non-zero.
bool DisplayFlag(double display);

// Pushes a zero-filled 1 x length row, a solver's state vector.
Status PushStateVector(InterpreterContext* ctx, int32_t length);
// The state vector at a position, or null when the value there is not a
// real 1 x length row (the stack no longer holds what the solver left).
double* StateVectorAt(InterpreterContext* ctx, int position, int32_t length);

// Copies of the count arguments that end `above` values below the top: the
// extra arguments a solver passes on to the user function.
Status PushExtraArgs(InterpreterContext* ctx, int above, int count);

// Asks for the call of argument 0 (the function) of a builtin with nargin
// arguments, `working` values above them and callArgs call arguments on
// top; one result, the builtin called again after it.
Status CallSolverFunction(InterpreterContext* ctx, int nargin, int working, int callArgs);

// The number of results a solver with up to maxResults outputs leaves.
int SolverResultCount(int nargout, int maxResults);

// Pushes the exit flag (3 results) and the value (2 or more): the results
// under x, which the caller pushes last.
Status PushValueAndFlag(InterpreterContext* ctx, int results, double value, bool flag);

// Trace output on the error stream: text, one number (conversion g with
// the display precision), numbers separated by "," and a line end.
Status TraceText(InterpreterContext* ctx, const char* text);
Status TraceNumber(InterpreterContext* ctx, double value);
Status TraceNewline(InterpreterContext* ctx);
Status TraceLine(InterpreterContext* ctx, const char* text, const double* values, int count);

}  // namespace kx
