// fminbnd: the minimum of a real function of one variable, by bracketing
// (a midpoint walk inside an interval, or extensions from a single point)
// followed by Brent's golden-section and parabolic steps. One state vector
// (1 x 21) above the arguments; one function value per resumed call.
#include <cmath>

#include "engine/core/builtin_api.h"
#include "lib/numeric/numeric_builtins.h"
#include "lib/numeric/scalar_solver.h"
#include "lib/numeric/solver_frame.h"

namespace kx {

namespace {

// Runs a one-variable minimisation as a state machine that the interpreter re-enters once for each
// function value. Start fills a state vector and requests the first value; Evaluate records which
// state is waiting and calls the function; Resume pops the result and hands it to Arrive, which
// stores it and picks the next point. Bracketing seeks an interior point lower than both ends, and
// then BrentStep shrinks the bracket around the best point. Nothing but the state vector survives
// between calls, so whatever a later state needs must be written there before Evaluate.
constexpr int32_t kStateLength = 21;
constexpr int kOptionIndex = 2;
constexpr double kGolden = 0.381966;
constexpr double kExtension = 1.618034;

// BrentMinState
enum : int {
  kCode = 0,
  kArgs = 1,
  kA = 2,
  kB = 3,
  kFa = 4,
  kFb = 5,
  kU = 6,
  kV = 7,  // the middle point m before the bracket
  kW = 8,
  kX = 9,
  // Last step taken from x, signed.
  kD = 10,
  // Step before the last one, or the segment cut by a golden section; the next parabolic step must
  // be shorter than half of it.
  kE = 11,
  kFx = 12,
  kFv = 13,  // f(m) before the bracket
  kFw = 14,
  kTolX = 15,
  kMaxIter = 16,
  kMaxFunEvals = 17,
  kDisplay = 18,
  kIterations = 19,
  kEvaluations = 20,
};

// Each code names the point whose value is awaited, so Arrive reads it as what has just been
// computed.
enum : int {
  kIntervalA = 1,
  kIntervalB = 2,
  kMidpoint = 3,
  kStartPoint = 4,
  kFirstStep = 5,
  kExtending = 6,
  kBrent = 7,
};

using Solve = ScalarSolve;

Status Trace(const Solve& s, const char* text, const double* values, int count) {
  return TraceWhenShown(s, text, values, count);
}

Status Finish(const Solve& s, double x, double f, bool flag) {
  return FinishScalarSolver(s.ctx, s.nargout, static_cast<int>(s.st[kArgs]), x, f, flag);
}

// The limit result: the better of two pairs (the first when equal).
Status Limit(const Solve& s, double x1, double f1, double x2, double f2) {
  // With fewer than three outputs a limit is an error; otherwise the best pair is returned with a
  // false flag.
  if (s.nargout < 3) return kErrNoConvergence;
  return f2 < f1 ? Finish(s, x2, f2, false) : Finish(s, x1, f1, false);
}

// The limit in the state about to be entered: which pairs stand.
Status LimitInState(const Solve& s, int state) {
  const double* st = s.st;
  switch (state) {
    case kIntervalB:
    case kMidpoint: return Limit(s, st[kA], st[kFa], st[kB], st[kFb]);
    case kExtending:
      // After an extension towards lower values the new a has no value
      // yet: the former end (m) and the unmoved b compete.
      if (!(st[kFb] <= st[kFa])) return Limit(s, st[kV], st[kFv], st[kB], st[kFb]);
      return Limit(s, st[kA], st[kFa], st[kA], st[kFa]);
    // Brent steps move a and b without updating kFa and kFb, so only the pair at x is still
    // consistent here.
    case kBrent: return Limit(s, st[kX], st[kFx], st[kX], st[kFx]);
    default: return Limit(s, st[kA], st[kFa], st[kA], st[kFa]);
  }
}

// The limit is tested before kCode changes, and the point x has no value yet, so LimitInState must
// choose among points already evaluated.
Status Evaluate(const Solve& s, int state, double x) {
  if (s.st[kEvaluations] > s.st[kMaxFunEvals]) return LimitInState(s, state);
  s.st[kEvaluations] += 1;
  s.st[kCode] = state;
  return CallScalarFunction(s.ctx, static_cast<int>(s.st[kArgs]), kOptionIndex, x);
}

double SignOf(double x) { return x < 0.0 ? -1.0 : 1.0; }

// One Brent step from the current bracket: finish, or evaluate u.
Status BrentStep(const Solve& s) {
  double* st = s.st;
  const double a = st[kA], b = st[kB], x = st[kX], v = st[kV], w = st[kW];
  const double xm = (a + b) / 2;
  // The tiny constant keeps the tolerance positive when x is 0.
  const double tol1 = st[kTolX] * std::fabs(x) + 1e-20;
  const double tol2 = 2 * tol1;
  // Equivalent to both ends lying within tol2 of x, since |x - xm| + (b - a) / 2 is the distance
  // to the farther end.
  if (std::fabs(x - xm) <= tol2 - (b - a) / 2) return Finish(s, x, st[kFx], true);
  st[kIterations] += 1;
  if (st[kIterations] > st[kMaxIter]) return LimitInState(s, kBrent);
  bool parabolic = false;
  double d = st[kD];
  if (std::fabs(st[kE]) > tol1) {
    const double fx = st[kFx], fv = st[kFv], fw = st[kFw];
    const double r = (x - w) * (fx - fv);
    double q = (x - v) * (fx - fw);
    double p = (x - v) * q - (x - w) * r;
    q = 2 * (q - r);
    // Moves the sign into p so that q is non-negative and the bounds below can be compared without
    // dividing.
    if (q > 0) p = -p;
    q = std::fabs(q);
    const double eOld = st[kE];
    st[kE] = d;
    // Rejects a parabolic step that is not under half the step before last or that leaves (a, b).
    // With q = 0 one of the last two tests holds for any finite p, so the division is never
    // reached.
    if (!(std::fabs(p) >= std::fabs(q * eOld / 2) || p <= q * (a - x) || p >= q * (b - x))) {
      d = p / q;
      const double u = x + d;
      if (u - a < tol2 || b - u < tol2) d = tol1 * SignOf(xm - x);
      parabolic = true;
    }
  }
  if (!parabolic) {
    // Cuts the longer side of x. For a = 0, b = 1, x = 0.5, kE is -0.5 and d is -0.190983, giving
    // u = 0.309017.
    st[kE] = x >= xm ? a - x : b - x;
    d = kGolden * st[kE];
  }
  st[kD] = d;
  // Keeps u at least tol1 away from x; SignOf(0) is 1, so even a zero step moves.
  const double u = std::fabs(d) >= tol1 ? x + d : x + tol1 * SignOf(d);
  st[kU] = u;
  const double line[3] = {a, v, b};
  Status status = Trace(s, parabolic ? "Parabolic fit: " : "Golden section: ", line, 3);
  if (status != 0) return status;
  return Evaluate(s, kBrent, u);
}

Status Bracket(const Solve& s) {
  double* st = s.st;
  const double line[3] = {st[kA], st[kV], st[kB]};
  Status status = Trace(s, "Initial bracketing: ", line, 3);
  if (status != 0) return status;
  // x, w and v start as one point, and the zero kE makes the first step a golden section.
  st[kX] = st[kW] = st[kV];
  st[kFx] = st[kFw] = st[kFv];
  st[kD] = st[kE] = 0.0;
  return BrentStep(s);
}

Status Extend(const Solve& s) {
  double* st = s.st;
  double end = 0.0;
  // Extends past the lower end, which becomes the middle point. kFa and kFb stay untouched so that
  // Arrive can repeat this comparison and learn which end moved.
  if (st[kFb] <= st[kFa]) {
    st[kV] = st[kB];
    st[kFv] = st[kFb];
    st[kB] = st[kB] + kExtension * (st[kB] - st[kA]);
    end = st[kB];
  } else {
    st[kV] = st[kA];
    st[kFv] = st[kFa];
    st[kA] = st[kA] - kExtension * (st[kB] - st[kA]);
    end = st[kA];
  }
  Status status = Trace(s, "Extending bracketing to ", &end, 1);
  if (status != 0) return status;
  return Evaluate(s, kExtending, end);
}

// Strict on both sides, so a flat stretch does not count as a bracket.
bool Bracketed(const double* st) { return st[kFv] < st[kFa] && st[kFv] < st[kFb]; }

Status Arrive(const Solve& s, double f) {
  double* st = s.st;
  const int state = static_cast<int>(st[kCode]);
  if (!std::isfinite(f)) {
    if (state == kExtending && f == -INFINITY && s.nargout >= 3) {
      // A function falling to minus infinity ends the search at the end just extended, with a
      // false flag.
      return Finish(s, st[kFb] <= st[kFa] ? st[kB] : st[kA], f, false);
    }
    return kErrNoConvergence;
  }
  switch (state) {
    case kIntervalA:
      st[kFa] = f;
      if (Status status = Trace(s, "Calculating f(xmin)=", &f, 1)) return status;
      return Evaluate(s, kIntervalB, st[kB]);
    case kIntervalB:
      st[kFb] = f;
      if (Status status = Trace(s, "Calculating f(xmax)=", &f, 1)) return status;
      st[kV] = (st[kA] + st[kB]) / 2;
      return Evaluate(s, kMidpoint, st[kV]);
    case kMidpoint: {
      st[kFv] = f;
      if (Bracketed(st)) return Bracket(s);
      // Only the middle point walks, towards the lower end, while a and b stay put: on [0, 1] with
      // f(1) lower it tries 0.5, 0.75, 0.875. Once it is within the limit of an end, that end is
      // the minimum; a constant function therefore yields b.
      const bool upper = st[kFb] <= st[kFa];
      const double m = upper ? (st[kV] + st[kB]) / 2 : (st[kV] + st[kA]) / 2;
      st[kV] = m;
      const double limit = 0.001 * st[kTolX];
      if (std::fabs(st[kA] - m) < limit || std::fabs(st[kB] - m) < limit) {
        return upper ? Finish(s, st[kB], st[kFb], true) : Finish(s, st[kA], st[kFa], true);
      }
      if (Status status = Trace(s, "Checking ", &m, 1)) return status;
      return Evaluate(s, kMidpoint, m);
    }
    case kStartPoint:
      st[kFa] = f;
      // The step is relative but never below 0.001: x0 = 2 gives b = 2.002, x0 = 0 gives 0.001.
      st[kB] = st[kA] + 0.001 * std::fmax(std::fabs(st[kA]), 1.0);
      if (Status status = Trace(s, "Calculating f(x0)=", &f, 1)) return status;
      return Evaluate(s, kFirstStep, st[kB]);
    case kFirstStep:
      st[kFb] = f;
      return Extend(s);
    case kExtending:
      (st[kFb] <= st[kFa] ? st[kFb] : st[kFa]) = f;
      return Bracketed(st) ? Bracket(s) : Extend(s);
    case kBrent: {
      const double u = st[kU], x = st[kX];
      // A value no worse than f(x) makes u the new best and the old x an end of the bracket;
      // otherwise u itself becomes an end. w and v keep the runners-up for the next parabola.
      if (f <= st[kFx]) {
        (u >= x ? st[kA] : st[kB]) = x;
        st[kV] = st[kW];
        st[kFv] = st[kFw];
        st[kW] = x;
        st[kFw] = st[kFx];
        st[kX] = u;
        st[kFx] = f;
      } else {
        (u < x ? st[kA] : st[kB]) = u;
        // The equality tests let new points replace duplicates of x left from bracketing, even
        // when their values are higher.
        if (f <= st[kFw] || st[kW] == x) {
          st[kV] = st[kW];
          st[kFv] = st[kFw];
          st[kW] = u;
          st[kFw] = f;
        } else if (f <= st[kFv] || st[kV] == x || st[kV] == st[kW]) {
          st[kV] = u;
          st[kFv] = f;
        }
      }
      return BrentStep(s);
    }
    default: return kErrIllegal;
  }
}

Status Start(InterpreterContext* ctx, int nargin, int nargout) {
  double x1 = 0.0, x2 = 0.0;
  bool interval = false;
  Status status = ReadScalarStart(ctx, nargin, &x1, &x2, &interval);
  if (status != 0) return status;
  SolverOptions options;
  status = ReadSolverOptions(ctx, &nargin, kOptionIndex, SolverDefaults{kSqrtEps, 500, 1000},
                             &options);
  if (status == 0) status = PushStateVector(ctx, kStateLength);
  if (status != 0) return status;
  Solve s{ctx, StateVectorAt(ctx, 0, kStateLength), nargout, kDisplay};
  double* st = s.st;
  // Stored after the options are read, because that call receives nargin by address and may change
  // it.
  st[kArgs] = nargin;
  st[kTolX] = options.tolX;
  st[kMaxIter] = options.maxIter;
  st[kMaxFunEvals] = options.maxFunEvals;
  st[kDisplay] = options.display ? 1.0 : 0.0;
  // Ends without a value yet never win a limit result.
  st[kFa] = st[kFb] = INFINITY;
  st[kA] = x1;
  st[kB] = x2;
  return Evaluate(s, interval ? kIntervalA : kStartPoint, x1);
}

Status Resume(InterpreterContext* ctx, int nargout) {
  double f = 0.0;
  // The value is popped first, so the state vector is found at position 0, as in Start.
  Status status = PopRealScalar(ctx, &f);
  if (status != 0) return status;
  Solve s{ctx, StateVectorAt(ctx, 0, kStateLength), nargout, kDisplay};
  if (s.st == nullptr) return kErrIllegal;
  return Arrive(s, f);
}

}  // namespace

Status fminbnd(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  // A negative nargin marks a resumed call carrying a function value.
  if (nargin < 0) return NameResumeFailure(ctx, Resume(ctx, nargout), "fminbnd");
  return Start(ctx, nargin, nargout);
}

}  // namespace kx
