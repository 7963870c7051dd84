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

#include "engine/core/builtin_records.h"
#include "engine/core/context_fwd.h"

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
int NelderMeadSolver(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int fminbnd(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int fzero(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int linprog(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int quad(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int integral(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int odeset(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// ode45 and ode23: the user-data word points to the pair's tableau.
int RungeKuttaSolver(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int ode23s(InterpreterContext* ctx, int nargin, int nargout, void* userData);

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
int ApplyErrorFunction(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int ApplyGammaFunction(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int gammainc(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int ApplyBetaFunction(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int hypot(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int nthroot(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int ConvertCoordinates(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// --- distributions -----------------------------------------------------------------------
int EvaluateDistribution(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int random(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int betainc(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// --- number theory ------------------------------------------------------------------------
int nchoosek(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int factor(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int isprime(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int ApplyDivisorFunction(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// --- elliptic functions ---------------------------------------------------------------------
int ellipke(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int ApplyEllipticFunction(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int diln(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// --- interpolation ---------------------------------------------------------------------------
int interp1(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int interpn(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int unwrap(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int inthist(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// --- FFT ---------------------------------------------------------------------------------------
int TransformAlongDimension(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int TransformAllDimensions(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// Resizes the double array on top to length n along the 0-based dimension
// *dim (negative: the first non-singleton one, written back): truncation
// keeps the first n positions, padding adds zeros, n <= 0 gives [].
int PadOrTruncateAlongDimension(InterpreterContext* ctx, int32_t* dim, int32_t n);

// --- polynomials ------------------------------------------------------------------------------
int polyval(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int polyder(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int polyint(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int roots(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int poly(InterpreterContext* ctx, int nargin, int nargout, void* userData);

// --- triangulation and gridding ----------------------------------------------------------------
int delaunayn(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int delaunay(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int voronoin(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int voronoi(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int tsearchn(InterpreterContext* ctx, int nargin, int nargout, void* userData);
int griddatan(InterpreterContext* ctx, int nargin, int nargout, void* userData);
// tsearch (t) and griddata (g).
int LocateInPlane(InterpreterContext* ctx, int nargin, int nargout, void* userData);

}  // namespace kx
