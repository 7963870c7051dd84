// The revised simplex method behind linprog. The problem is rewritten over
// non-negative variables x' (x = offset + x', or offset - x' for a variable
// with only an upper bound; free variables keep x = x'), with one extra row
// x'(j) <= ub - lb for each variable bounded on both sides. Rows with a
// negative right-hand side are negated and start with an artificial
// variable (phase 1); phase 2 maximises the cost. Variable indices:
// 0..n-1 structural, n..n+M-1 the slack of each row, n+M+k artificial k.
#include "lib/numeric/simplex.h"

#include <cmath>
#include <cstring>

#include "engine/core/builtin_api.h"

namespace kx {

namespace {

constexpr double kInfeasibleLevel = 2.220446049250313e-15;

enum class Step { kPivot, kDegenerate, kOptimal, kUnbounded, kStopped };

struct Problem {
  int32_t n = 0;
  int32_t M = 0;           // rows: those of A, then the bound rows
  int32_t artificials = 0;
  double* T = nullptr;     // M x n
  double* rhs = nullptr;   // M
  double* cost = nullptr;  // n
  double* offset = nullptr;
  double* binv = nullptr;  // M x M
  double* work = nullptr;  // M
  double* beta = nullptr;  // M: B^-1 rhs
  int32_t* rowOf = nullptr;     // per slack: its row, or -1 - row when negated;
                                // then per artificial: its row
  int32_t* basis = nullptr;     // M
  int32_t* nonbasic = nullptr;  // up to n + 2M
  int32_t nonbasicCount = 0;
  uint8_t* negated = nullptr;   // n
  uint8_t* isFree = nullptr;    // n
  const double* phaseCost = nullptr;
  bool phaseOne = false;
};

// The phase's cost of a variable.
double CostOf(const Problem& p, int32_t var) {
  if (var < p.n) return p.phaseOne ? 0.0 : p.cost[var];
  if (var >= p.n + p.M) return p.phaseOne ? -1.0 : 0.0;
  return 0.0;
}

bool IsArtificial(const Problem& p, int32_t var) { return var >= p.n + p.M; }

// w = B^-1 a_var.
void ApplyInverse(const Problem& p, int32_t var, double* w) {
  const int32_t M = p.M;
  if (var < p.n) {
    for (int32_t i = 0; i < M; ++i) {
      double s = 0.0;
      for (int32_t k = 0; k < M; ++k) s += p.binv[int64_t{i} * M + k] * p.T[int64_t{k} * p.n + var];
      w[i] = s;
    }
    return;
  }
  int32_t row = p.rowOf[var - p.n];
  double sign = 1.0;
  if (row < 0) {
    row = -1 - row;
    sign = -1.0;
  }
  for (int32_t i = 0; i < M; ++i) w[i] = sign * p.binv[int64_t{i} * M + row];
}

void ComputeBeta(const Problem& p) {
  for (int32_t i = 0; i < p.M; ++i) {
    double s = 0.0;
    for (int32_t k = 0; k < p.M; ++k) s += p.binv[int64_t{i} * p.M + k] * p.rhs[k];
    p.beta[i] = s;
  }
}

bool IsFreeStructural(const Problem& p, int32_t var) { return var < p.n && p.isFree[var]; }

// Row ops of the pivot on row r with w = B^-1 a_q (old inverse).
void PivotInverse(const Problem& p, int32_t r, const double* w) {
  const int32_t M = p.M;
  double* rowR = p.binv + int64_t{r} * M;
  for (int32_t i = 0; i < M; ++i) {
    if (i == r) continue;
    const double factor = w[i] / w[r];
    double* row = p.binv + int64_t{i} * M;
    for (int32_t k = 0; k < M; ++k) row[k] -= factor * rowR[k];
  }
  for (int32_t k = 0; k < M; ++k) rowR[k] /= w[r];
}

void Swap(Problem& p, int32_t slot, int32_t r) {
  const int32_t entering = p.nonbasic[slot];
  p.nonbasic[slot] = p.basis[r];
  p.basis[r] = entering;
}

Step IterationStep(Problem& p) {
  double* w = p.work;
  // Pricing.
  int32_t enterSlot = -1;
  double best = 0.0;
  bool decreasing = false;
  for (int32_t s = 0; s < p.nonbasicCount; ++s) {
    // Each price costs a product with the basis inverse (M² operations):
    // a large problem asks the break test between them.
    if ((s & 15) == 15 && KernelShouldStop()) return Step::kStopped;
    const int32_t var = p.nonbasic[s];
    ApplyInverse(p, var, w);
    double d = CostOf(p, var);
    for (int32_t k = 0; k < p.M; ++k) d -= CostOf(p, p.basis[k]) * w[k];
    if (d > best) {
      best = d;
      enterSlot = s;
      decreasing = false;
    } else if (IsFreeStructural(p, var) && -d > best) {
      best = -d;
      enterSlot = s;
      decreasing = true;
    }
  }
  if (enterSlot < 0) return Step::kOptimal;
  // Ratio test.
  const int32_t q = p.nonbasic[enterSlot];
  ComputeBeta(p);
  ApplyInverse(p, q, w);
  int32_t leave = -1;
  double chosen = 0.0;
  for (int32_t i = 0; i < p.M; ++i) {
    if (IsFreeStructural(p, p.basis[i])) continue;
    const double alpha = w[i];
    if (decreasing ? !(alpha < 0) : !(alpha > 0)) continue;
    const double ratio = p.beta[i] / alpha;
    if (leave < 0 || (decreasing ? ratio > chosen : ratio < chosen)) {
      leave = i;
      chosen = ratio;
    }
  }
  if (leave < 0) return Step::kUnbounded;
  PivotInverse(p, leave, w);
  Swap(p, enterSlot, leave);
  return (decreasing || chosen <= 0) ? Step::kDegenerate : Step::kPivot;
}

// Element i of the right-hand side gains s * 1e-7 * 2^-32.
void Perturb(Problem& p, int64_t iterations) {
  for (int32_t i = 0; i < p.M; ++i) {
    const uint32_t u = static_cast<uint32_t>(1664525u * static_cast<uint32_t>(iterations + i) +
                                             1013904223u);
    const int32_t s = static_cast<int32_t>(u);
    p.rhs[i] += s * 1e-7 * std::ldexp(1.0, -32);
  }
}

// Runs one phase: true at its optimum or when unbounded (*unbounded set),
// false when the iteration limit ran out or the break test stopped it.
bool RunPhase(Problem& p, int64_t limit, bool* unbounded) {
  *unbounded = false;
  int64_t degenerate = 0;
  for (int64_t it = 0; it < limit; ++it) {
    switch (IterationStep(p)) {
      case Step::kOptimal: return true;
      case Step::kUnbounded: *unbounded = true; return true;
      case Step::kStopped: return false;
      case Step::kPivot: degenerate = 0; break;
      case Step::kDegenerate:
        if (degenerate > p.M + p.n) {
          Perturb(p, it);
          degenerate = 0;
        } else {
          ++degenerate;
        }
        break;
    }
  }
  return false;
}

bool IsBothBounded(double lo, double hi) { return std::isfinite(lo) && std::isfinite(hi); }

void Build(Problem& p, const double* A, const double* b, const double* cost, int32_t m,
           const double* lb, int32_t nlb, const double* ub, int32_t nub) {
  const int32_t n = p.n;
  int32_t row = m;
  std::memset(p.T, 0, sizeof(double) * static_cast<size_t>(p.M) * n);
  for (int32_t j = 0; j < n; ++j) {
    const double lo = j < nlb ? lb[j] : -INFINITY;
    const double hi = j < nub ? ub[j] : INFINITY;
    p.negated[j] = 0;
    p.isFree[j] = 0;
    p.offset[j] = 0.0;
    if (std::isfinite(lo)) {
      p.offset[j] = lo;
      if (IsBothBounded(lo, hi)) {
        p.T[int64_t{row} * n + j] = 1.0;
        p.rhs[row] = hi - lo;
        ++row;
      }
    } else if (std::isfinite(hi)) {
      p.offset[j] = hi;
      p.negated[j] = 1;
    } else {
      p.isFree[j] = 1;
    }
    p.cost[j] = p.negated[j] ? -cost[j] : cost[j];
  }
  for (int32_t i = 0; i < m; ++i) {
    double r = b[i];
    for (int32_t j = 0; j < n; ++j) {
      const double a = A[int64_t{i} * n + j];
      p.T[int64_t{i} * n + j] = p.negated[j] ? -a : a;
      r -= a * p.offset[j];
    }
    p.rhs[i] = r;
  }
}

void StartBasis(Problem& p) {
  const int32_t M = p.M;
  std::memset(p.binv, 0, sizeof(double) * static_cast<size_t>(M) * M);
  p.nonbasicCount = 0;
  for (int32_t j = 0; j < p.n; ++j) p.nonbasic[p.nonbasicCount++] = j;
  p.artificials = 0;
  for (int32_t i = 0; i < M; ++i) {
    p.binv[int64_t{i} * M + i] = 1.0;
    p.rowOf[i] = i;
    p.basis[i] = p.n + i;
    if (!(p.rhs[i] >= 0)) {
      for (int32_t j = 0; j < p.n; ++j) p.T[int64_t{i} * p.n + j] = -p.T[int64_t{i} * p.n + j];
      p.rhs[i] = -p.rhs[i];
      p.rowOf[i] = -1 - i;
      p.nonbasic[p.nonbasicCount++] = p.n + i;
      p.rowOf[M + p.artificials] = i;
      p.basis[i] = p.n + M + p.artificials;
      ++p.artificials;
    }
  }
}

// After phase 1: true when feasible; basic artificials at level zero are
// pivoted out where a non-artificial variable can take their row, and the
// artificials leave the nonbasic list.
bool EndPhaseOne(Problem& p) {
  ComputeBeta(p);
  for (int32_t i = 0; i < p.M; ++i) {
    if (IsArtificial(p, p.basis[i]) && p.beta[i] >= kInfeasibleLevel) return false;
  }
  for (int32_t i = 0; i < p.M; ++i) {
    if (!IsArtificial(p, p.basis[i])) continue;
    for (int32_t s = 0; s < p.nonbasicCount; ++s) {
      const int32_t var = p.nonbasic[s];
      if (IsArtificial(p, var)) continue;
      ApplyInverse(p, var, p.work);
      if (p.work[i] == 0) continue;
      PivotInverse(p, i, p.work);
      Swap(p, s, i);
      break;
    }
  }
  int32_t kept = 0;
  for (int32_t s = 0; s < p.nonbasicCount; ++s) {
    if (!IsArtificial(p, p.nonbasic[s])) p.nonbasic[kept++] = p.nonbasic[s];
  }
  p.nonbasicCount = kept;
  return true;
}

struct Layout {
  int64_t doubles = 0;
  int64_t ints = 0;
  int64_t bytes = 0;
};

Layout LayoutFor(int32_t n, int32_t m) {
  const int64_t M = int64_t{m} + n;
  Layout l;
  l.doubles = M * n + M + 2 * int64_t{n} + M * M + 2 * M;
  l.ints = 2 * M + M + (n + 2 * M);
  l.bytes = 2 * int64_t{n};
  return l;
}

}  // namespace

int64_t SimplexScratchCells(int32_t n, int32_t m) {
  const Layout l = LayoutFor(n, m);
  return l.doubles + (l.ints * 4 + 7) / 8 + (l.bytes + 7) / 8;
}

bool SimplexSolve(const LinearProgram& lp, double* x, double* scratch) {
  const int32_t n = lp.n;
  const int32_t m = lp.m;
  const double* A = lp.A;
  const double* b = lp.b;
  const double* cost = lp.cost;
  const double* lb = lp.lb;
  const double* ub = lp.ub;
  const int32_t nlb = lp.nlb;
  const int32_t nub = lp.nub;
  Problem p;
  p.n = n;
  int32_t boundRows = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (j < nlb && j < nub && IsBothBounded(lb[j], ub[j])) ++boundRows;
  }
  p.M = m + boundRows;
  const int32_t M = p.M;
  double* d = scratch;
  p.T = d;
  d += int64_t{M} * n;
  p.rhs = d;
  d += M;
  p.cost = d;
  d += n;
  p.offset = d;
  d += n;
  p.binv = d;
  d += int64_t{M} * M;
  p.work = d;
  d += M;
  p.beta = d;
  d += M;
  auto* ints = reinterpret_cast<int32_t*>(d);
  p.rowOf = ints;
  ints += 2 * M;
  p.basis = ints;
  ints += M;
  p.nonbasic = ints;
  ints += n + 2 * M;
  auto* bytes = reinterpret_cast<uint8_t*>(ints);
  p.negated = bytes;
  p.isFree = bytes + n;

  Build(p, A, b, cost, m, lb, nlb, ub, nub);
  StartBasis(p);
  bool unbounded = false;
  if (p.artificials > 0) {
    p.phaseOne = true;
    if (!RunPhase(p, int64_t{100} * M, &unbounded)) return false;
    p.phaseOne = false;
    if (!EndPhaseOne(p)) {
      for (int32_t j = 0; j < n; ++j) x[j] = NAN;
      return true;
    }
  }
  if (!RunPhase(p, int64_t{100} * M + 1, &unbounded)) return false;
  ComputeBeta(p);
  for (int32_t j = 0; j < n; ++j) x[j] = unbounded ? INFINITY : 0.0;
  if (!unbounded) {
    for (int32_t i = 0; i < M; ++i) {
      if (p.basis[i] < n) x[p.basis[i]] = p.beta[i];
    }
  }
  for (int32_t j = 0; j < n; ++j) x[j] = p.negated[j] ? p.offset[j] - x[j] : p.offset[j] + x[j];
  return true;
}

}  // namespace kx
