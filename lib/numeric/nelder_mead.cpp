// The Nelder-Mead family: fminsearch, fsolve, lsqnonlin, lsqcurvefit and
// fmincon, one resumable handler over a row of differences per builtin
// (where the options are, what the user function receives, how its result
// becomes a cost, which penalty is added, what the second output is).
//
// Working values above the arguments, bottom to top: the simplex S (n x
// (n+1), column j is vertex j), the costs F (1 x (n+1)), the centroid Q and
// the direction P (n x 1), the state vector (1 x 14), and the last function
// value R ([] until the first residual arrives). On a resumed call the
// result lies above R. Points are plain matrices of x0's shape holding the
// coordinates in x0's storage order.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/numeric/numeric_builtins.h"
#include "lib/numeric/solver_frame.h"

namespace kx {

namespace {

constexpr int kWorking = 6;
constexpr int32_t kStateLength = 14;

// NelderMeadState
enum : int {
  kNmCode = 0,
  kNmArgs = 1,
  kNmVertex = 2,
  kNmBest = 3,
  kNmRows = 4,
  kNmCols = 5,
  kNmTolX = 6,
  kNmDisplay = 7,
  kNmMaxIter = 8,
  kNmMaxFunEvals = 9,
  kNmIterations = 10,
  kNmEvaluations = 11,
  kNmPenalty = 12,
  kNmWeight = 13,
};

// State codes: which point the next function value belongs to.
enum : int {
  kFirstVertices = 1,
  kReflected = 2,
  kExpanded = 3,
  kContracted = 4,
  kShrunk = 5,
};

enum class Cost { kScalar, kSumOfSquares, kSquaredResiduals, kWithPenalty };
enum class Prepare { kNone, kCurveFit, kRefuse };

struct OptimSolverRecord {
  int32_t optionIndex;
  int32_t optionSetIndex;
  int32_t leadingCallArgs;
  bool residualOutput;
  bool residualTest;
  Cost cost;
  Prepare prepare;
  bool penalty;
  const char* name;
};

constexpr OptimSolverRecord kFminsearchRow{2, 2, 1, false, false, Cost::kScalar, Prepare::kNone,
                                           false, "fminsearch"};
constexpr OptimSolverRecord kFsolveRow{2, 2, 1, true, true, Cost::kSumOfSquares, Prepare::kNone,
                                       false, "fsolve"};
constexpr OptimSolverRecord kLsqnonlinRow{2, 2, 1, true, false, Cost::kSumOfSquares,
                                          Prepare::kNone, false, "lsqnonlin"};
constexpr OptimSolverRecord kLsqcurvefitRow{4, 4, 2, false, false, Cost::kSquaredResiduals,
                                            Prepare::kCurveFit, false, "lsqcurvefit"};
constexpr OptimSolverRecord kFminconRow{8, 8, 1, false, false, Cost::kWithPenalty,
                                        Prepare::kNone, true, "fmincon"};
constexpr OptimSolverRecord kFminconLongRow{9, 9, 2, false, false, Cost::kWithPenalty,
                                            Prepare::kRefuse, false, "fmincon"};

// The solver a record of the family names.
enum class OptimSolver { kFminsearch, kFsolve, kLsqnonlin, kLsqcurvefit, kFmincon };

bool DecodeSolver(const void* userData, OptimSolver* solver) {
  return DecodeSelector<OptimSolver>(userData,
                                     {{&kFminsearchSelector, OptimSolver::kFminsearch},
                                      {&kFsolveSelector, OptimSolver::kFsolve},
                                      {&kLsqnonlinSelector, OptimSolver::kLsqnonlin},
                                      {&kLsqcurvefitSelector, OptimSolver::kLsqcurvefit},
                                      {&kFminconSelector, OptimSolver::kFmincon}},
                                     solver);
}

const OptimSolverRecord& SelectRow(OptimSolver solver, int nargin) {
  switch (solver) {
    case OptimSolver::kFminsearch: break;
    case OptimSolver::kFsolve: return kFsolveRow;
    case OptimSolver::kLsqnonlin: return kLsqnonlinRow;
    case OptimSolver::kLsqcurvefit: return kLsqcurvefitRow;
    case OptimSolver::kFmincon: return nargin >= 9 ? kFminconLongRow : kFminconRow;
  }
  return kFminsearchRow;
}

// The working values as pointers, derived again at every use; `above` is
// the number of values over R.
struct Simplex {
  int32_t n = 0;
  double* S = nullptr;
  double* F = nullptr;
  double* Q = nullptr;
  double* P = nullptr;
  double* st = nullptr;
};

bool ViewSimplex(InterpreterContext* ctx, int above, Simplex* v) {
  v->st = StateVectorAt(ctx, above + 1, kStateLength);
  if (v->st == nullptr) return false;
  const double rows = v->st[kNmRows], cols = v->st[kNmCols];
  const int32_t n = static_cast<int32_t>(rows * cols);
  int32_t r = 0, c = 0;
  double* im = nullptr;
  if (GetMatrixArg(ctx, above + 2, &r, &c, &v->P, &im) != 0 || r != n || im) return false;
  if (GetMatrixArg(ctx, above + 3, &r, &c, &v->Q, &im) != 0 || r != n || im) return false;
  if (GetMatrixArg(ctx, above + 4, &r, &c, &v->F, &im) != 0 || c != n + 1 || im) return false;
  if (GetMatrixArg(ctx, above + 5, &r, &c, &v->S, &im) != 0 || r != n || c != n + 1 || im) {
    return false;
  }
  v->n = n;
  return true;
}

double& At(const Simplex& v, int32_t i, int32_t j) { return v.S[int64_t{i} * (v.n + 1) + j]; }

// --- the penalty of fmincon ---------------------------------------------------------

// One pair of a matrix M (rows A(i,:)) and an optional right-hand side d:
// the squared violations of M x <= d (equality: every residual counts).
Status AddConstraintPenalty(InterpreterContext* ctx, int nargin, int above, int matrixIndex,
                            bool equality, const double* x, int32_t n, double* penalty) {
  if (nargin <= matrixIndex) return kOk;
  int32_t rows = 0, cols = 0;
  double* A = nullptr;
  double* im = nullptr;
  const Args args = ArgsUnder(ctx, nargin, above);
  Status status = args.Matrix(matrixIndex, &rows, &cols, &A, &im);
  if (status != 0) return status;
  if (cols > n) return kErrBadSize;
  const double* b = nullptr;
  if (nargin > matrixIndex + 1) {
    int32_t brows = 0, bcols = 0;
    double* bre = nullptr;
    status = args.Matrix(matrixIndex + 1, &brows, &bcols, &bre, &im);
    if (status != 0) return status;
    if (bcols > 1) return kErrBadSize;
    if (brows != rows) return kErrIncompSize;
    b = bre;
  }
  for (int32_t i = 0; i < rows; ++i) {
    double s = 0.0;
    for (int32_t j = 0; j < cols; ++j) s += A[int64_t{i} * cols + j] * x[j];
    if (b != nullptr) s -= b[i];
    if (equality || s > 0.0) *penalty += s * s;
  }
  return kOk;
}

// Bounds lb (sign +1: lb - x) or ub (sign -1: x - ub).
Status AddBoundPenalty(InterpreterContext* ctx, int nargin, int above, int index, double sign,
                       const double* x, int32_t n, double* penalty) {
  if (nargin <= index) return kOk;
  int32_t rows = 0, cols = 0;
  double* bound = nullptr;
  double* im = nullptr;
  Status status = ArgsUnder(ctx, nargin, above).Matrix(index, &rows, &cols, &bound, &im);
  if (status != 0) return status;
  const int64_t count = int64_t{rows} * cols;
  if (count > n) return kErrBadSize;
  for (int64_t i = 0; i < count; ++i) {
    const double s = sign * (bound[i] - x[i]);
    if (s > 0.0) *penalty += s * s;
  }
  return kOk;
}

// The penalty of the point on top (`above` values over the arguments).
Status LinearConstraintPenalty(InterpreterContext* ctx, int nargin, int above, const double* x,
                               int32_t n, double* penalty) {
  *penalty = 0.0;
  Status status = AddConstraintPenalty(ctx, nargin, above, 2, false, x, n, penalty);
  if (status == 0) status = AddConstraintPenalty(ctx, nargin, above, 4, true, x, n, penalty);
  if (status == 0) status = AddBoundPenalty(ctx, nargin, above, 6, 1.0, x, n, penalty);
  if (status == 0) status = AddBoundPenalty(ctx, nargin, above, 7, -1.0, x, n, penalty);
  return status;
}

// --- evaluation -----------------------------------------------------------------------

// Which point to evaluate: vertex j of S, or Q + factor * P.
struct PointSpec {
  int32_t vertex = -1;
  double factor = 0.0;
};

// Pushes the point, computes its penalty, pushes the leading and extra
// arguments and asks for the call; R is on top when this is called.
Status EvaluatePoint(InterpreterContext* ctx, const OptimSolverRecord& row, int nargin,
                     PointSpec spec) {
  Simplex v;
  if (!ViewSimplex(ctx, 0, &v)) return kErrIllegal;
  const int32_t rows = static_cast<int32_t>(v.st[kNmRows]);
  const int32_t cols = static_cast<int32_t>(v.st[kNmCols]);
  double* x = nullptr;
  Status status = AllocMatrix(ctx, rows, cols, &x, nullptr);
  if (status != 0) return status;
  if (!ViewSimplex(ctx, 1, &v)) return kErrIllegal;
  for (int32_t i = 0; i < v.n; ++i) {
    x[i] = spec.vertex >= 0 ? At(v, i, spec.vertex) : v.Q[i] + spec.factor * v.P[i];
  }
  double penalty = 0.0;
  if (row.penalty) {
    status = LinearConstraintPenalty(ctx, nargin, kWorking + 1, x, v.n, &penalty);
    if (status != 0) return status;
  }
  v.st[kNmPenalty] = penalty;
  int callArgs = 1;
  if (row.prepare == Prepare::kRefuse) return kErrNotSupported;
  if (row.prepare == Prepare::kCurveFit) {
    // xdata, the third argument, under the working values and the point.
    status = PushExtraArgs(ctx, ArgsUnder(ctx, nargin, kWorking + 1).At(2), 1);
    if (status != 0) return status;
    ++callArgs;
  }
  const int extras = nargin - 1 - row.optionIndex;
  if (extras > 0) {
    status = PushExtraArgs(ctx, kWorking + callArgs, extras);
    if (status != 0) return status;
    callArgs += extras;
  }
  return CallSolverFunction(ctx, nargin, kWorking, callArgs);
}

Status EvaluateVertex(InterpreterContext* ctx, const OptimSolverRecord& row, int nargin,
                      int32_t vertex) {
  return EvaluatePoint(ctx, row, nargin, PointSpec{vertex, 0.0});
}

Status EvaluateAlongP(InterpreterContext* ctx, const OptimSolverRecord& row, int nargin,
                      double factor) {
  return EvaluatePoint(ctx, row, nargin, PointSpec{-1, factor});
}

// --- cost of a result --------------------------------------------------------------------

double SumOfSquares(const double* re, int64_t count) {
  double sum = 0.0;
  for (int64_t k = 0; k < count; ++k) sum += re[k] * re[k];
  return sum;
}

// Turns the result on top into the cost and leaves state, R and the
// result as: R replaced by the result (residual rows) or the result
// popped (others). *cost holds the point's penalty on entry.
Status ConsumeResult(InterpreterContext* ctx, const OptimSolverRecord& row, int nargin,
                     double weight, double* cost) {
  int32_t ndims = 0, numel = 0;
  int32_t dims[kMaxDims];
  double* re = nullptr;
  double* im = nullptr;
  switch (row.cost) {
    case Cost::kScalar:
    case Cost::kWithPenalty: {
      double f = 0.0;
      Status status = PopRealScalar(ctx, &f);
      if (status != 0) return status;
      *cost = row.cost == Cost::kScalar ? f : *cost * weight + f;
      return kOk;
    }
    case Cost::kSumOfSquares: {
      Status status = GetDoubleArrayArg(ctx, 0, &ndims, dims, &numel, &re, &im);
      if (status != 0) return status;
      *cost = SumOfSquares(re, numel);
      return DropBelowResults(ctx, 1, 1);  // the result becomes R
    }
    case Cost::kSquaredResiduals: {
      Status status = GetDoubleArrayArg(ctx, 0, &ndims, dims, &numel, &re, &im);
      if (status != 0) return status;
      int32_t yndims = 0, ynumel = 0;
      int32_t ydims[kMaxDims];
      double* yre = nullptr;
      double* yim = nullptr;
      // ydata, the fourth argument, below the working values and the result.
      status = GetDoubleArrayArg(ctx, ArgsUnder(ctx, nargin, kWorking + 1).At(3), &yndims, ydims,
                                 &ynumel, &yre, &yim);
      if (status != 0) return status;
      if (ynumel != numel) return kErrIncompSize;
      double sum = 0.0;
      for (int32_t k = 0; k < numel; ++k) sum += (re[k] - yre[k]) * (re[k] - yre[k]);
      *cost = sum;
      PopValues(ctx, 1);
      return kOk;
    }
  }
  return kErrIllegal;
}

// --- the search ------------------------------------------------------------------------

int32_t IndexOfLargest(const double* F, int32_t count) {
  int32_t k = 0;
  for (int32_t j = 1; j < count; ++j) {
    if (F[j] > F[k]) k = j;
  }
  return k;
}

int32_t IndexOfSmallest(const double* F, int32_t count) {
  int32_t k = 0;
  for (int32_t j = 1; j < count; ++j) {
    if (F[j] < F[k]) k = j;
  }
  return k;
}

Status TraceVertex(InterpreterContext* ctx, const Simplex& v, const char* text, int32_t vertex) {
  if (!DisplayFlag(v.st[kNmDisplay])) return kOk;
  const double number = vertex + 1.0;
  return TraceLine(ctx, text, &number, 1);
}

// Reflect: the worst vertex, the centroid of the others, and the reflected
// point Q - P.
Status Reflect(InterpreterContext* ctx, const OptimSolverRecord& row, int nargin) {
  Simplex v;
  if (!ViewSimplex(ctx, 0, &v)) return kErrIllegal;
  const int32_t n = v.n;
  const int32_t worst = IndexOfLargest(v.F, n + 1);
  for (int32_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int32_t j = 0; j <= n; ++j) {
      if (j != worst) sum += At(v, i, j);
    }
    v.Q[i] = sum / n;
    v.P[i] = At(v, i, worst) - v.Q[i];
  }
  v.st[kNmCode] = kReflected;
  v.st[kNmVertex] = worst;
  return EvaluateAlongP(ctx, row, nargin, -1.0);
}

// Shrink towards the best vertex, then evaluate the others.
Status Shrink(InterpreterContext* ctx, const OptimSolverRecord& row, int nargin) {
  Simplex v;
  if (!ViewSimplex(ctx, 0, &v)) return kErrIllegal;
  const int32_t n = v.n;
  const int32_t best = IndexOfSmallest(v.F, n + 1);
  for (int32_t j = 0; j <= n; ++j) {
    if (j == best) continue;
    for (int32_t i = 0; i < n; ++i) At(v, i, j) = (At(v, i, j) + At(v, i, best)) / 2;
  }
  v.st[kNmBest] = best;
  const int32_t first = best == 0 ? 1 : 0;
  v.st[kNmVertex] = first;
  v.st[kNmCode] = kShrunk;
  Status status = TraceVertex(ctx, v, "Shrinking around vertex ", best);
  if (status != 0) return status;
  return EvaluateVertex(ctx, row, nargin, first);
}

// The results: x (the best vertex in x0's shape), the cost or the last
// residual, the exit flag; the arguments and working values go.
Status Finish(InterpreterContext* ctx, const OptimSolverRecord& row, int nargin, int nargout,
              bool converged) {
  const int results = SolverResultCount(nargout, 3);
  Simplex v;
  if (!ViewSimplex(ctx, 0, &v)) return kErrIllegal;
  const int32_t best = IndexOfSmallest(v.F, v.n + 1);
  const double bestCost = v.F[best];
  const double tolX = v.st[kNmTolX];
  bool flag = converged;
  Status status = kOk;
  if (row.residualOutput && results >= 2) {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    status = GetMatrixArg(ctx, 0, &rows, &cols, &re, &im);  // R
    if (status != 0) return status;
    if (row.residualTest) {
      const int64_t count = std::min<int64_t>(int64_t{rows} * cols, v.n);
      for (int64_t k = 0; k < count; ++k) {
        const double magnitude = im != nullptr ? std::hypot(re[k], im[k]) : std::fabs(re[k]);
        if (magnitude > 2 * tolX) flag = false;
      }
    }
    if (results >= 3) status = PushLogicalScalar(ctx, flag ? 1 : 0);
    if (status == 0) status = PickValues(ctx, results >= 3 ? 1 : 0, 1);  // R
  } else {
    status = PushValueAndFlag(ctx, results, bestCost, flag);
  }
  if (status != 0) return status;
  const int pushed = results - 1;
  if (!ViewSimplex(ctx, pushed, &v)) return kErrIllegal;
  double* x = nullptr;
  status = AllocMatrix(ctx, static_cast<int32_t>(v.st[kNmRows]),
                       static_cast<int32_t>(v.st[kNmCols]), &x, nullptr);
  if (status != 0) return status;
  if (!ViewSimplex(ctx, pushed + 1, &v)) return kErrIllegal;
  for (int32_t i = 0; i < v.n; ++i) x[i] = At(v, i, best);
  return DropBelowResults(ctx, results, nargin + kWorking);
}

Status LimitReached(InterpreterContext* ctx, const OptimSolverRecord& row, int nargin,
                    int nargout) {
  Simplex v;
  if (!ViewSimplex(ctx, 0, &v)) return kErrIllegal;
  if (DisplayFlag(v.st[kNmDisplay])) {
    const bool iterations = v.st[kNmIterations] > v.st[kNmMaxIter];
    const double count = iterations ? v.st[kNmIterations] : v.st[kNmEvaluations];
    Status status = TraceText(ctx, iterations ? "Too many iterations (" : "Too many evaluations (");
    if (status == 0) status = TraceNumber(ctx, count);
    if (status == 0) status = TraceText(ctx, ")");
    if (status == 0) status = TraceNewline(ctx);
    if (status != 0) return status;
  }
  if (nargout < 3) return kErrNoConvergence;
  return Finish(ctx, row, nargin, nargout, false);
}

// End of iteration: the convergence test, the counts, then Reflect.
Status EndIteration(InterpreterContext* ctx, const OptimSolverRecord& row, int nargin,
                    int nargout) {
  Simplex v;
  if (!ViewSimplex(ctx, 0, &v)) return kErrIllegal;
  const double tolX = v.st[kNmTolX];
  bool converged = true;
  for (int32_t i = 0; i < v.n && converged; ++i) {
    for (int32_t j = 1; j <= v.n; ++j) {
      if (!(std::fabs(At(v, i, j) - At(v, i, 0)) <= tolX)) {
        converged = false;
        break;
      }
    }
  }
  if (converged) return Finish(ctx, row, nargin, nargout, true);
  v.st[kNmIterations] += 1;
  v.st[kNmWeight] *= 3;
  if (v.st[kNmIterations] > v.st[kNmMaxIter] || v.st[kNmEvaluations] > v.st[kNmMaxFunEvals]) {
    return LimitReached(ctx, row, nargin, nargout);
  }
  return Reflect(ctx, row, nargin);
}

Status Resume(InterpreterContext* ctx, OptimSolver solver, int nargout) {
  // The result on top, R under it, the state vector under R.
  const double* st0 = StateVectorAt(ctx, 2, kStateLength);
  if (st0 == nullptr) return kErrIllegal;
  const int nargin = static_cast<int>(st0[kNmArgs]);
  const OptimSolverRecord& row = SelectRow(solver, nargin);
  double cost = st0[kNmPenalty];
  Status status = ConsumeResult(ctx, row, nargin, st0[kNmWeight], &cost);
  if (status != 0) return status;
  if (std::isnan(cost)) return kErrNoConvergence;
  Simplex v;
  if (!ViewSimplex(ctx, 0, &v)) return kErrIllegal;
  if (DisplayFlag(v.st[kNmDisplay])) {
    status = TraceText(ctx, "Iteration ");
    if (status == 0) status = TraceNumber(ctx, v.st[kNmIterations]);
    if (status == 0) status = TraceText(ctx, ": cost = ");
    if (status == 0) status = TraceNumber(ctx, cost);
    if (status == 0) status = TraceNewline(ctx);
    if (status != 0) return status;
  }
  v.st[kNmEvaluations] += 1;
  const int32_t n = v.n;
  const int32_t worst = static_cast<int32_t>(v.st[kNmVertex]);
  switch (static_cast<int>(v.st[kNmCode])) {
    case kFirstVertices: {
      v.F[worst] = cost;
      const int32_t next = worst + 1;
      v.st[kNmVertex] = next;
      if (next <= n) return EvaluateVertex(ctx, row, nargin, next);
      return Reflect(ctx, row, nargin);
    }
    case kReflected:
      if (cost < v.F[worst]) {
        v.F[worst] = cost;
        v.st[kNmCode] = kExpanded;
        return EvaluateAlongP(ctx, row, nargin, -2.0);
      }
      v.st[kNmCode] = kContracted;
      return EvaluateAlongP(ctx, row, nargin, 0.5);
    case kExpanded: {
      const bool reflect = v.F[worst] <= cost;
      const double factor = reflect ? -1.0 : -2.0;
      for (int32_t i = 0; i < n; ++i) At(v, i, worst) = v.Q[i] + factor * v.P[i];
      if (!reflect) v.F[worst] = cost;
      status = TraceVertex(ctx, v, reflect ? "Reflecting vertex " : "Expanding vertex ", worst);
      if (status != 0) return status;
      return EndIteration(ctx, row, nargin, nargout);
    }
    case kContracted:
      if (cost < v.F[worst]) {
        for (int32_t i = 0; i < n; ++i) At(v, i, worst) = v.Q[i] + 0.5 * v.P[i];
        v.F[worst] = cost;
        status = TraceVertex(ctx, v, "Contracting vertex ", worst);
        if (status != 0) return status;
        return Reflect(ctx, row, nargin);
      }
      return Shrink(ctx, row, nargin);
    case kShrunk: {
      v.F[worst] = cost;
      int32_t next = worst + 1;
      if (next == static_cast<int32_t>(v.st[kNmBest])) ++next;
      v.st[kNmVertex] = next;
      if (next <= n) return EvaluateVertex(ctx, row, nargin, next);
      return EndIteration(ctx, row, nargin, nargout);
    }
    default:
      return kErrIllegal;
  }
}

Status Start(InterpreterContext* ctx, int nargin, int nargout, OptimSolver solver) {
  const OptimSolverRecord& row = SelectRow(solver, nargin);
  int32_t rows = 0, cols = 0;
  double* x0 = nullptr;
  double* im = nullptr;
  // x0, the second argument.
  if (ArgsOf(ctx, nargin).Matrix(1, &rows, &cols, &x0, &im) != 0) return kErrWrongArgType;
  const int32_t n = rows * cols;
  const double limit = 200.0 * n;
  SolverOptions options;
  Status status = ReadSolverOptions(ctx, &nargin, row.optionSetIndex,
                                    SolverDefaults{kSqrtEps, limit, limit}, &options);
  if (status != 0) return status;
  if (n == 0) {
    const int results = SolverResultCount(nargout, 3);
    status = PushValueAndFlag(ctx, results, 0.0, true);
    if (status == 0) status = PushEmptyMatrix(ctx);
    if (status != 0) return status;
    return DropBelowResults(ctx, results, nargin);
  }
  double* data = nullptr;
  status = AllocMatrix(ctx, n, n + 1, &data, nullptr);  // S
  if (status == 0) status = PushStateVector(ctx, n + 1);  // F
  if (status == 0) status = AllocZeroMatrix(ctx, false, n, 1);  // Q
  if (status == 0) status = AllocZeroMatrix(ctx, false, n, 1);  // P
  if (status == 0) status = PushStateVector(ctx, kStateLength);
  if (status == 0) status = PushEmptyMatrix(ctx);  // R
  if (status != 0) return status;
  double* st = StateVectorAt(ctx, 1, kStateLength);
  st[kNmRows] = rows;
  st[kNmCols] = cols;
  Simplex v;
  if (!ViewSimplex(ctx, 0, &v)) return kErrIllegal;
  status = ArgsUnder(ctx, nargin, kWorking).Matrix(1, &rows, &cols, &x0, &im);
  if (status != 0) return status;
  for (int32_t i = 0; i < n; ++i) {
    double d = 0.05 * std::fabs(x0[i]);
    if (d < 0.001) d = 0.001;
    At(v, i, 0) = x0[i] - d / (n + 1);
    for (int32_t j = 1; j <= n; ++j) At(v, i, j) = x0[i] + (j - 1 == i ? d : 0.0);
  }
  st[kNmCode] = kFirstVertices;
  st[kNmArgs] = nargin;
  st[kNmVertex] = 0;
  st[kNmTolX] = options.tolX;
  st[kNmDisplay] = options.display ? 1.0 : 0.0;
  st[kNmMaxIter] = options.maxIter;
  st[kNmMaxFunEvals] = options.maxFunEvals;
  st[kNmWeight] = 1.0;
  return EvaluateVertex(ctx, row, nargin, 0);
}

}  // namespace

Status NelderMeadSolver(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  OptimSolver solver = OptimSolver::kFminsearch;
  if (!DecodeSolver(userData, &solver)) return kErrIllegal;
  if (nargin < 0) {
    const char* name = SelectRow(solver, 0).name;
    return NameResumeFailure(ctx, Resume(ctx, solver, nargout), name);
  }
  return Start(ctx, nargin, nargout, solver);
}

}  // namespace kx
