// Small helpers shared by the handlers of the library `lapack`: operand
// classification for the product and the divisions, in-place scaling,
// calls of the elementwise operations by name, the core records the
// handlers fall back to, and empty results.
#pragma once

#include <cstdint>

#include "engine/core/builtin_api.h"
#include "lib/linalg/builtins/linalg_args.h"

namespace kx::lapack {

constexpr double kEpsilon = 2.220446049250313e-16;

// Restricted code is held to a processor budget, checked between builtins
// and by the polls of the core kernels, while a LAPACK routine runs to its
// end however long it takes. Restricted code whose arguments hold more
// than this many cells in all therefore computes on the core kernels.
inline constexpr int64_t kRestrictedLapackCells = 65536;

// Whether this call goes to the core kernels (see above).
bool RunsOnCoreKernels(InterpreterContext* ctx, int nargin);

// The core linear-algebra builtins (lib/linalg/builtins) that handlers of
// the library run a call on instead: restricted code's long work, and the
// matrix logarithm of a singular triangular factor.
enum class CoreFallback : int {
  kSvd,
  kRank,
  kCond,
  kOrth,
  kNull,
  kEig,
  kSchur,
  kHess,
  kBalance,
  kQr,
  kLogm,
  kSqrtm,
  kLu,
  kChol,
  kPinv,
};

// At installation: kOk when the context holds every core record the
// library falls back to, kErrInit when one is missing (the library is then
// not installed).
Status CheckCoreFallbacks(InterpreterContext* ctx);

// Runs the call on the core record `which` stands for, bound when the
// library was installed. Counts the record does not admit are refused as
// past the budget (a timeout).
Status CallCoreBuiltin(InterpreterContext* ctx, CoreFallback which, int nargin, int nargout);

// Restricted code's long work that no core kernel does (qz, rcond): refused
// as past the budget (a timeout).
Status RefuseWithoutCoreKernel(InterpreterContext* ctx);

inline int32_t Smaller(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Larger(int32_t a, int32_t b) { return a > b ? a : b; }

// A plain double matrix (real or complex) at the position.
bool IsPlainMatrix(InterpreterContext* ctx, int position);

// A real plain double 1 x 1 at the position.
bool IsRealDoubleScalar(InterpreterContext* ctx, int position);

// A double array of any number of dimensions at the position.
bool IsDoubleArray(InterpreterContext* ctx, int position);

// A single-precision array with one element at the position.
bool IsSingleScalar(InterpreterContext* ctx, int position);

// Multiplies both parts of the double array at the position by factor.
void ScaleDoubleArray(InterpreterContext* ctx, int position, double factor);

// Divides both parts of the double array at the position by divisor (one
// IEEE division per element: the product with the reciprocal is not the
// quotient, 49·(1/49) ≠ 1).
void DivideDoubleArray(InterpreterContext* ctx, int position, double divisor);

// Calls the function `name` with the two values on top as its arguments
// and one output; the call is resolved as any call by name (user
// functions first) and runs when the handler returns.
Status CallBinaryByName(InterpreterContext* ctx, const char* name);

// Replaces the `inputs` arguments by one empty matrix per output (at least
// one).
Status ReplaceByEmptyResults(InterpreterContext* ctx, int inputs, int nargout);

// The status of an iterating routine's INFO: kErrNoConvergence when it did not converge
// (positive), kErrBadArg when the routine refused an argument (negative: its
// arrays hold nothing usable).
inline Status IterationStatus(int32_t info) {
  return info > 0 ? kErrNoConvergence : info < 0 ? kErrBadArg : kOk;
}

// The square test of the library: kErrBadSize ("ZPA:badSize") for a non-square
// matrix.
Status RequireSquare(int32_t rows, int32_t cols);

// The one argument of a handler with the signature "C" that must be a
// square matrix: kErrWrongArgType for another value, kErrBadSize when it is not square.
Status ReadSquareArgument(InterpreterContext* ctx, int nargin, MatrixArg* a);

}  // namespace kx::lapack
