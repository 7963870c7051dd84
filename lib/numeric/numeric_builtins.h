// The builtins of the numerical library and the table that installs them:
// the solvers (optimisation, root finding, linear programming, quadrature,
// ODEs), FFT, interpolation, special functions, distributions, number
// theory, elliptic functions, polynomials and the quaternion class.
//
// Handlers follow the builtin convention (context, inputs, outputs, user
// data): they read their arguments by depth, push their results and drop
// the arguments from under them. Several records share a handler and are
// told apart by the selector letter their user-data word points at.
#pragma once

#include "engine/core/builtin_api.h"

namespace kx {

// The numeric table: installed after the array table (see core_builtins.h:
// its records and their order are part of the format of compiled code).
extern const BuiltinRecord kNumericBuiltinTable[];

// --- solvers --------------------------------------------------------------------------
// Selector letters of the Nelder-Mead family (one handler).
inline constexpr char kFminsearchSelector = 'm';
inline constexpr char kFsolveSelector = 's';
inline constexpr char kLsqnonlinSelector = 'l';
inline constexpr char kLsqcurvefitSelector = 'c';
inline constexpr char kFminconSelector = 'o';

// fminsearch, fsolve, lsqnonlin, lsqcurvefit and fmincon.
Status NelderMeadSolver(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status fminbnd(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status fzero(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status linprog(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status quad(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status integral(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status odeset(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// ode45 and ode23: the user-data word points to the pair's tableau.
Status RungeKuttaSolver(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status ode23s(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// --- selectors ------------------------------------------------------------------------
inline constexpr char kSelErf = '1';
inline constexpr char kSelErfc = '2';
inline constexpr char kSelErfcx = '3';
inline constexpr char kSelErfinv = 'i';
inline constexpr char kSelErfcinv = 'I';
inline constexpr char kSelGamma = 'g';
inline constexpr char kSelGammaln = 'l';
inline constexpr char kSelFactorial = 'f';
inline constexpr char kSelBeta = 'b';
inline constexpr char kSelBetaln = 'B';
inline constexpr char kSelCartToPol = 'p';
inline constexpr char kSelCartToSph = 's';
inline constexpr char kSelPolToCart = 'P';
inline constexpr char kSelSphToCart = 'S';
inline constexpr char kSelPdf = 'p';
inline constexpr char kSelCdf = 'c';
inline constexpr char kSelIcdf = 'i';
inline constexpr char kSelGcd = 'd';
inline constexpr char kSelLcm = 'm';
inline constexpr char kSelEllipf = 'f';
inline constexpr char kSelEllipe = 'e';
inline constexpr char kSelEllipj = 'j';
inline constexpr char kSelEllipam = 'a';
inline constexpr char kSelFft = 'f';
inline constexpr char kSelIfft = 'i';
inline constexpr char kSelFft2 = '2';
inline constexpr char kSelIfft2 = 'I';
inline constexpr char kSelTsearch = 't';
inline constexpr char kSelGriddata = 'g';

// --- special functions ------------------------------------------------------------------
Status ApplyErrorFunction(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status ApplyGammaFunction(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status gammainc(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status ApplyBetaFunction(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status hypot(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status nthroot(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status ConvertCoordinates(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// --- distributions -----------------------------------------------------------------------
Status EvaluateDistribution(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status random(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status betainc(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// --- number theory ------------------------------------------------------------------------
Status nchoosek(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status factor(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status isprime(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status ApplyDivisorFunction(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// --- elliptic functions ---------------------------------------------------------------------
Status ellipke(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status ApplyEllipticFunction(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status diln(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// --- interpolation ---------------------------------------------------------------------------
Status interp1(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status interpn(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status unwrap(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status inthist(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// --- FFT ---------------------------------------------------------------------------------------
Status TransformAlongDimension(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status TransformAllDimensions(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// Resizes the double array on top to length n along the 0-based dimension
// *dim (negative: the first non-singleton one, written back): truncation
// keeps the first n positions, padding adds zeros, n <= 0 gives [].
Status PadOrTruncateAlongDimension(InterpreterContext* ctx, int32_t* dim, int32_t n);

// --- polynomials ------------------------------------------------------------------------------
Status polyval(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status polyder(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status polyint(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status roots(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status poly(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// --- triangulation and gridding ----------------------------------------------------------------
Status delaunayn(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status delaunay(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status voronoin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status voronoi(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status tsearchn(InterpreterContext* ctx, int nargin, int nargout, void* userData);
Status griddatan(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// tsearch (t) and griddata (g).
Status LocateInPlane(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
