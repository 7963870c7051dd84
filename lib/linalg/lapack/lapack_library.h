// The builtin library `lapack`: the linear-algebra builtins of the language
// computed with LAPACK and BLAS in double and complex double precision. One
// table (trusted group "!lapack", feature "=lapack", then its 22 records)
// that a host installs after the core and host tables and before extension
// libraries; its names then take precedence over the core builtins of the
// same names (compiled calls bind to them; a call by name whose counts a
// record here does not admit goes on to the core record).
//
// Every handler reads its arguments from the value stack, lays out copies,
// pivot vectors, the arrays the routines return and their workspace in the
// free data space above the top (all the space that remains is the
// routine's workspace; no workspace query is made) and writes its results
// into values: an argument's own storage where the result keeps its shape,
// freshly allocated values otherwise.
#pragma once

#include "engine/core/builtin_api.h"
#include "lib/linalg/builtins/linalg_args.h"

namespace kx {

extern const BuiltinRecord kLapackBuiltinTable[];

// Installs the table as the newest library; 600 when it is installed
// already (InstallBuiltinLibrary) or when the context lacks a record of the
// core linear-algebra table that the handlers fall back to (the core
// tables are installed first).
Status InstallLapackLibrary(InterpreterContext* ctx);

namespace lapack {

inline constexpr char kRankSelector = 'r';
inline constexpr char kCondSelector = 'c';
inline constexpr char kLogmSelector = 'l';
inline constexpr char kSqrtmSelector = 's';

// Products, solvers, inverse, determinant, condition, LU, Cholesky and the
// pseudo-inverse.
Status mtimes(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// The largest singular value of a finite real matrix for norm
// (LargestSingularValueRoutine of lib/linalg/builtins/linalg_args.h).
Status LargestSingularValue(InterpreterContext* ctx, const MatrixArg& a, double* largest);
// The Gram product of cov (GramRoutine of engine/machine/array/array_ops.h).
Status GramByBlas(InterpreterContext* ctx, int32_t n, int32_t c, const double* x, double* gram);
Status mldivide(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status mrdivide(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status inv(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status det(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status rcond(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status lu(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status chol(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status pinv(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// Decompositions: singular values, eigenvalues and Schur forms, QR, and
// the matrix logarithm and square root ('l' and 's').
Status svd(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status rank(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status orth(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status null(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status eig(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status schur(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status qz(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status hess(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status balance(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status qr(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status logm(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// dare's ordered generalised Schur form (a StablePencilRoutine, declared
// when the library installs).
Status OrderedStablePencil(int32_t order, const double* m, const double* l, double* z,
                           double* eigRe, double* eigIm, int32_t* stable, double* work);

}  // namespace lapack

}  // namespace kx
