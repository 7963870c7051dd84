// The solver frame shared by the optimisation, root-finding, quadrature
// and ODE builtins: options, state vectors found by position, the call of
// the user function, traces and results. Never keeps a pointer into the
// block across a push or between calls.
#include "engine/core/builtin_api.h"
#include "lib/numeric/solver_frame.h"

#include <cmath>
#include <cstring>


namespace kx {

// Reads solver options, keeps solver state on the interpreter's stack and sets up the call of the
// user's function. A solver first fills its options through ReadSolverOptions, pushes a zeroed
// state row and the call's arguments, and ends the step with CallSolverFunction. Entered again, it
// finds the row with StateVectorAt, and at the end it pushes its results last first. The table is
// shared by optimset and the option reader, so both accept the same names.
constinit const OptionDescriptor kOptimsetOptionTable[] = {
    {"Display", kOptionLogical, 0, {0.0, 0.0, 0.0, 0.0}},
    {"MaxFunEvals", kOptionEmpty, 0, {0.0, 0.0, 0.0, 0.0}},
    {"MaxIter", kOptionEmpty, 0, {0.0, 0.0, 0.0, 0.0}},
    {"TolX", kOptionEmpty, 0, {0.0, 0.0, 0.0, 0.0}},
    {nullptr, kOptionEnd, 0, {0.0, 0.0, 0.0, 0.0}},
};

Status optimset(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  return BuildOptionSet(ctx, nargin, kOptimsetOptionTable);
}

Status ReadSolverOptions(InterpreterContext* ctx, int* nargin, int optionIndex,
                         const SolverDefaults& defaults, SolverOptions* options) {
  // The defaults go in first, so they stand when no option argument is given: with optionIndex 2
  // and two arguments the function returns right after this block.
  options->tolX = defaults.tolX;
  options->maxIter = defaults.maxIter;
  options->maxFunEvals = defaults.maxFunEvals;
  options->display = false;
  if (*nargin <= optionIndex) return kOk;
  Status status = GetOptionSetArg(ctx, nargin, ArgsOf(ctx, *nargin).At(optionIndex), false,
                                  kOptimsetOptionTable);
  if (status != 0) return status;
  // The options gathered into one set: the count of arguments is new.
  const int position = ArgsOf(ctx, *nargin).At(optionIndex);
  double display = 0.0;
  status = GetRealOption(ctx, position, "TolX", kOptimsetOptionTable, defaults.tolX,
                         &options->tolX);
  // The first failing read skips the later ones, and its status is what the caller gets. By then
  // some fields may already hold the user's values, so the options count only on kOk.
  if (status == 0) {
    status = GetRealOption(ctx, position, "MaxIter", kOptimsetOptionTable, defaults.maxIter,
                           &options->maxIter);
  }
  if (status == 0) {
    status = GetRealOption(ctx, position, "MaxFunEvals", kOptimsetOptionTable,
                           defaults.maxFunEvals, &options->maxFunEvals);
  }
  if (status == 0) {
    status = GetRealOption(ctx, position, "Display", kOptimsetOptionTable, 0.0, &display);
  }
  if (status != 0) return status;
  // With a default of 1.49e-8, a TolX of 1e-12 becomes 1.49e-8 while 1e-4 is kept. The two limits
  // have no such bound and reach the solver as given, even when zero or negative.
  if (options->tolX < defaults.tolX) options->tolX = defaults.tolX;
  options->display = DisplayFlag(display);
  return kOk;
}

// 0.5 truncates to 0 and means off, -1 means on; NaN and the infinities are off.
bool DisplayFlag(double display) { return std::isfinite(display) && std::trunc(display) != 0.0; }

Status PushStateVector(InterpreterContext* ctx, int32_t length) {
  double* data = nullptr;
  Status status = AllocMatrix(ctx, 1, length, &data, nullptr);
  // The data pointer is set only when the allocation succeeded, so the fill depends on the status.
  // All-zero bytes read as 0.0.
  if (status == 0) std::memset(data, 0, sizeof(double) * static_cast<size_t>(length));
  return status;
}

double* StateVectorAt(InterpreterContext* ctx, int position, int32_t length) {
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (GetMatrixArg(ctx, position, &rows, &cols, &re, &im) != 0) return nullptr;
  // A complex row is refused too, since the solver works on the real part alone. Callers must test
  // for null before they use the pointer.
  if (rows != 1 || cols != length || im != nullptr) return nullptr;
  return re;
}

// `above` counts everything that lies over the extra arguments at this moment, including call
// arguments already pushed. With one state row and the point x on top, it is 2.
Status PushExtraArgs(InterpreterContext* ctx, int above, int count) {
  if (count <= 0) return kOk;
  return PickValues(ctx, above, count);
}

Status CallSolverFunction(InterpreterContext* ctx, int nargin, int working, int callArgs) {
  // The working values and call arguments lie over the builtin's own arguments, so both counts are
  // skipped to reach argument 0. With 3 working values and 1 call argument, 4 values are passed
  // over; a wrong count would take another value for the function.
  const int functionAt = ArgsUnder(ctx, nargin, working + callArgs).At(0);
  return PrepareFunctionArgCall(ctx, functionAt, callArgs, 1, true);
}

// A call without outputs still leaves one result; asking for 5 where 3 exist gives 3.
int SolverResultCount(int nargout, int maxResults) {
  if (nargout < 1) return 1;
  return nargout > maxResults ? maxResults : nargout;
}

Status PushValueAndFlag(InterpreterContext* ctx, int results, double value, bool flag) {
  Status status = kOk;
  // The flag goes below the value, and x comes last on top, so the first output is the topmost.
  // With one result nothing is pushed here.
  if (results >= 3) status = PushLogicalScalar(ctx, flag ? 1 : 0);
  if (status == 0 && results >= 2) status = PushRealScalar(ctx, value);
  return status;
}

Status TraceText(InterpreterContext* ctx, const char* text) {
  return StreamWrite(ctx, kStderrDescriptor, text, -1);
}

Status TraceNumber(InterpreterContext* ctx, double value) {
  return StreamWriteNumber(ctx, kStderrDescriptor, value);
}

Status TraceNewline(InterpreterContext* ctx) { return StreamWriteNewline(ctx, kStderrDescriptor); }

Status TraceLine(InterpreterContext* ctx, const char* text, const double* values, int count) {
  Status status = TraceText(ctx, text);
  for (int k = 0; status == 0 && k < count; ++k) {
    // Separators go before every number but the first: values 1 and 2 give "1,2" after the text,
    // and a count of 0 gives just the text and the line end.
    if (k > 0) status = TraceText(ctx, ",");
    if (status == 0) status = TraceNumber(ctx, values[k]);
  }
  if (status == 0) status = TraceNewline(ctx);
  return status;
}

}  // namespace kx
