// fzero: a zero of a real function of one variable. From a single point
// the interval is widened on alternate sides until the ends have values of
// opposite signs; then the Brent-Dekker iteration (bisection, secant and
// inverse quadratic interpolation) keeps the zero bracketed. One state
// vector (1 x 14) above the arguments.
//
// Brackets are decided by comparing signs, never by multiplying values: the
// product of two tiny values underflows to zero.
#include <cmath>

#include "engine/core/builtin_api.h"
#include "lib/numeric/numeric_builtins.h"
#include "lib/numeric/scalar_solver.h"
#include "lib/numeric/solver_frame.h"

namespace kx {

namespace {

// One more than the highest slot, kDisplay = 13; a new slot must raise it, since Start and Resume
// both locate the vector by this length.
constexpr int32_t kStateLength = 14;
constexpr int kOptionIndex = 2;
// Each extension multiplies the width by 1.4142, so two of them about double it.
constexpr double kWidening = 0.4142;

// BrentRootState
enum : int {
  kCode = 0,
  kArgs = 1,
  kA = 2,
  kB = 3,
  kC = 4,
  kFa = 5,
  kFb = 6,
  kFc = 7,
  kD = 8,
  kE = 9,
  kTolX = 10,
  kMaxIter = 11,
  kMaxFunEvals = 12,
  kDisplay = 13,
};

// Says which point the awaited function value belongs to; Arrive dispatches on it.
enum : int {
  kSearchA = 1,
  kSearchC = 2,
  kIntervalA = 3,
  kIntervalC = 4,
  kIterate = 5,
};

using Solve = ScalarSolve;

bool Tracing(const Solve& s) { return DisplayFlag(s.st[kDisplay]); }

Status Trace(const Solve& s, const char* text, const double* values, int count) {
  return TraceWhenShown(s, text, values, count);
}

// Both tests are false when either value is zero or NaN, so exact zeros need their own check
// before a sign test.
bool OppositeSigns(double p, double q) { return (p < 0 && q > 0) || (p > 0 && q < 0); }
bool SameSigns(double p, double q) { return (p > 0 && q > 0) || (p < 0 && q < 0); }

Status Finish(const Solve& s, double x) {
  return FinishScalarSolver(s.ctx, 1, static_cast<int>(s.st[kArgs]), x, 0.0, true);
}

// The state code must be stored before the call is requested: the value comes back through Resume,
// which has only the state vector to tell it where to continue.
Status Evaluate(const Solve& s, int state, double x) {
  s.st[kCode] = state;
  return CallScalarFunction(s.ctx, static_cast<int>(s.st[kArgs]), kOptionIndex, x);
}

Status IterationStep(const Solve& s) {
  double* st = s.st;
  // The zero must lie between b and c. When the new b has the sign of c, the previous point a is
  // on the other side and replaces c, and the step history restarts at the full width.
  if (SameSigns(st[kFb], st[kFc])) {
    st[kC] = st[kA];
    st[kFc] = st[kFa];
    st[kD] = st[kE] = st[kB] - st[kA];
  }
  // Keeps b the end with the smaller |f|. Afterwards a equals c, which selects the secant formula
  // below.
  if (std::fabs(st[kFc]) < std::fabs(st[kFb])) {
    st[kA] = st[kB];
    st[kB] = st[kC];
    st[kC] = st[kA];
    st[kFa] = st[kFb];
    st[kFb] = st[kFc];
    st[kFc] = st[kFa];
  }
  const double a = st[kA], b = st[kB], c = st[kC];
  const double fa = st[kFa], fb = st[kFb], fc = st[kFc];
  const double xm = (c - b) / 2;
  // Part relative, part absolute, so it stays positive near zero: with tolX = 1e-6 and b = 3 it is
  // 8e-6.
  const double tol1 = 2 * st[kTolX] * (std::fabs(b) + 1);
  if (std::fabs(xm) <= tol1 || fb == 0) return Finish(s, b);
  bool interpolated = false;
  if (std::fabs(st[kE]) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
    const double sr = fb / fa;
    double p = 0.0, q = 0.0;
    // Only two distinct points give a secant step. For x^2 - 2 on [1, 2], b = 1, a = c = 2 and sr
    // = -0.5, so p = -0.5, q = 1.5 and the next b is 1 + 0.5 / 1.5 = 1.3333.
    if (a == c) {
      p = 2 * xm * sr;
      q = 1 - sr;
    } else {
      const double qq = fa / fc;
      const double r = fb / fc;
      p = sr * (2 * xm * qq * (qq - r) - (b - a) * (r - 1));
      q = (qq - 1) * (r - 1) * (sr - 1);
    }
    if (p > 0) q = -q;
    p = std::fabs(p);
    // Accepts p / q only if it heads towards c, covers less than three quarters of the way there,
    // and is under half the step before last (kE). Otherwise bisection guarantees progress.
    // Testing products avoids dividing by a q that may be zero.
    if (2 * p < 3 * xm * q - std::fabs(tol1 * q) && 2 * p < std::fabs(st[kE] * q)) {
      st[kE] = st[kD];
      st[kD] = p / q;
      interpolated = true;
    }
  }
  if (!interpolated) st[kD] = st[kE] = xm;
  st[kA] = b;
  st[kFa] = fb;
  const double d = st[kD];
  // Moves at least tol1 towards c, so tiny interpolated steps cannot stall the iteration.
  st[kB] = std::fabs(d) > tol1 ? b + d : (xm > 0 ? b + tol1 : b - tol1);
  if (Tracing(s)) {
    const double line[3] = {st[kA], st[kB], st[kC]};
    Status status =
        TraceLine(s.ctx, interpolated ? "Inverse quadratic interpolation " : "Bisection ", line, 3);
    if (status != 0) return status;
  }
  return Evaluate(s, kIterate, st[kB]);
}

// With b a copy of c, the same-sign branch of IterationStep fires at once, moving c to a and
// setting kD and kE, which have no values before this.
Status Bracketed(const Solve& s) {
  s.st[kB] = s.st[kC];
  s.st[kFb] = s.st[kFc];
  return IterationStep(s);
}

Status Arrive(const Solve& s, double f) {
  double* st = s.st;
  if (!std::isfinite(f)) return kErrNoConvergence;
  switch (static_cast<int>(st[kCode])) {
    case kSearchA:
      if (f == 0) return Finish(s, st[kA]);
      st[kFa] = f;
      if (OppositeSigns(st[kFa], st[kFc])) return Bracketed(s);
      // From 4.9 and 5.1 the upper end goes to 5.1 + 0.4142 * 0.2 = 5.18284; the lower end then
      // moves by 0.4142 of that new width.
      st[kC] = st[kC] + kWidening * (st[kC] - st[kA]);
      if (Status status = Trace(s, "Extending upper limit ->", &st[kC], 1)) return status;
      // Without a sign change the search ends here or at the lower end, once a limit overflows.
      if (!std::isfinite(st[kC])) return kErrNoConvergence;
      return Evaluate(s, kSearchC, st[kC]);
    case kSearchC:
      if (f == 0) return Finish(s, st[kC]);
      st[kFc] = f;
      if (OppositeSigns(st[kFc], st[kFa])) return Bracketed(s);
      st[kA] = st[kA] - kWidening * (st[kC] - st[kA]);
      if (Status status = Trace(s, "Extending lower limit ->", &st[kA], 1)) return status;
      if (!std::isfinite(st[kA])) return kErrNoConvergence;
      return Evaluate(s, kSearchA, st[kA]);
    case kIntervalA:
      if (f == 0) return Finish(s, st[kA]);
      st[kFa] = f;
      if (Status status = Trace(s, "Checking upper bound", nullptr, 0)) return status;
      return Evaluate(s, kIntervalC, st[kC]);
    case kIntervalC:
      if (f == 0) return Finish(s, st[kC]);
      // A given interval is never widened: equal signs at its ends are an error.
      if (!OppositeSigns(st[kFa], f)) return kErrNoConvergence;
      st[kFc] = f;
      return Bracketed(s);
    case kIterate:
      st[kFb] = f;
      return IterationStep(s);
    default: return kErrIllegal;
  }
}

Status Start(InterpreterContext* ctx, int nargin) {
  double x1 = 0.0, x2 = 0.0;
  bool interval = false;
  Status status = ReadScalarStart(ctx, nargin, &x1, &x2, &interval);
  if (status != 0) return status;
  SolverOptions options;
  status = ReadSolverOptions(ctx, &nargin, kOptionIndex, SolverDefaults{kEps, 0, 0}, &options);
  // Pushed after the options are read, so that it lies directly above the arguments.
  if (status == 0) status = PushStateVector(ctx, kStateLength);
  if (status != 0) return status;
  Solve s{ctx, StateVectorAt(ctx, 0, kStateLength), 1, kDisplay};
  double* st = s.st;
  st[kArgs] = nargin;
  st[kTolX] = options.tolX;
  st[kMaxIter] = options.maxIter;
  st[kMaxFunEvals] = options.maxFunEvals;
  st[kDisplay] = options.display ? 1.0 : 0.0;
  if (interval) {
    st[kA] = x1;
    st[kC] = x2;
    if (Status failed = Trace(s, "Checking lower bound", nullptr, 0)) return failed;
    return Evaluate(s, kIntervalA, x1);
  }
  // Two percent of |x1| on each side: 5 gives 4.9 and 5.1. Near zero that width would vanish,
  // hence the fixed -0.02 and 0.02.
  const double half = std::fabs(x1) / 50;
  st[kA] = std::fabs(x1) >= 1e-9 ? x1 - half : -0.02;
  st[kC] = std::fabs(x1) >= 1e-9 ? x1 + half : 0.02;
  if (Status failed = Trace(s, "Extending", nullptr, 0)) return failed;
  return Evaluate(s, kSearchA, st[kA]);
}

Status Resume(InterpreterContext* ctx) {
  double f = 0.0;
  // The function value lies above the state vector and must be popped first, or index 0 would not
  // find the vector.
  Status status = PopRealScalar(ctx, &f);
  if (status != 0) return status;
  Solve s{ctx, StateVectorAt(ctx, 0, kStateLength), 1, kDisplay};
  if (s.st == nullptr) return kErrIllegal;
  return Arrive(s, f);
}

}  // namespace

Status fzero(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)nargout;
  (void)userData;
  // A negative nargin marks re-entry with a function value; the real argument count is then read
  // from kArgs.
  if (nargin < 0) return NameResumeFailure(ctx, Resume(ctx), "fzero");
  return Start(ctx, nargin);
}

}  // namespace kx
