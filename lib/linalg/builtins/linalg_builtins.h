// The linear-algebra builtins of the core library (group "!ZPA"):
// eigenvalues and everything that rests on singular values, matrix
// functions and matrix equations, and the factorisations. Each handler
// reads its arguments from the value stack, takes its work space at the far
// end of the free data space, calls the dense kernels of lib/linalg and
// pushes its results with the first output on top.
//
// Handlers shared by several records decode the record's user-data word
// once into their variant (DecodeSelector, engine/text/byte_args.h):
// `ApplyMatrixFunction` serves sqrtm ('s'), logm ('l') and funm ('f'),
// `SolveRiccati` serves care ('c') and dare ('d'). None of them keeps state
// between calls; funm keeps its state on the value stack between the calls
// of its function argument.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

inline constexpr char kSqrtmSelector = 's';
inline constexpr char kLogmSelector = 'l';
inline constexpr char kFunmSelector = 'f';
inline constexpr char kCareSelector = 'c';
inline constexpr char kDareSelector = 'd';

// The matrix functions computed from the complex Schur form: the principal
// square root and logarithm (here and in the library `lapack`) and funm's
// function argument.
enum class MatrixFunctionKind { kSqrtm, kLogm, kFunm };

// The table: "!ZPA", then the 24 records in a fixed order (part of the
// format of compiled code), then the empty name.
extern const BuiltinRecord kLinalgBuiltinTable[];

// --- eigenvalues and singular values -------------------------------------------------

Status eig(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status svd(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status rank(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status cond(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status pinv(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status orth(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status null(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status norm(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// --- matrix functions and matrix equations ----------------------------------------

Status expm(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status ApplyMatrixFunction(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status SolveRiccati(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status lyap(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status dlyap(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// --- factorisations ---------------------------------------------------------------------

Status lu(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status chol(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status qr(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status hess(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status schur(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status householder(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status householderapply(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status balance(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
