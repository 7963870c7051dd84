// The root-locus walk. Room layout (doubles): n branches of stride S (a
// count, then (S − 1)/2 real parts and (S − 1)/2 imaginary parts), then the
// root sets of the ten refinement levels, the branches' previous last
// points, the assignment, the matching's work, the traced polynomial and
// the eigenvalue work of its companion matrix. The branches are compacted
// to the branch data at the end.
#include "lib/control/root_locus.h"

#include <algorithm>
#include <cmath>

#include "engine/core/builtin_api.h"

namespace kx {

namespace {

constexpr int32_t kLevels = 10;
constexpr double kFirstStep = 0.02;
constexpr double kLastStepBound = 0.995;
constexpr double kUnsetCost = 1e9;
constexpr int32_t kSearchSteps = 10000;
constexpr int32_t kPollInterval = 16;
constexpr double kLaguerreTolerance = 1e-7;  // as the root finder's own
// A polynomial's value at a root it holds to rounding, relative to the size
// of its terms there: far above the rounding of the evaluation itself.
constexpr double kRootResidual = 1e-10;

double Distance(double aRe, double aIm, double bRe, double bIm) {
  return std::fabs(aRe - bRe) + std::fabs(aIm - bIm);
}

bool OppositeSigns(double a, double b) { return !(a * b >= 0); }

// Whether every complex new root assigned to a complex old root has its
// conjugate (when present among the new roots) assigned to the conjugate
// of that old root.
bool KeepsConjugates(const double* oldRe, const double* oldIm, const double* newRe,
                     const double* newIm, int32_t newCount, const int32_t* a) {
  for (int32_t i = 0; i < newCount; ++i) {
    if (newIm[i] == 0 || oldIm[a[i]] == 0) continue;
    for (int32_t k = 0; k < newCount; ++k) {
      if (k == i || newRe[k] != newRe[i] || newIm[k] != -newIm[i]) continue;
      if (oldRe[a[k]] != oldRe[a[i]] || oldIm[a[k]] != -oldIm[a[i]]) return false;
      break;
    }
  }
  return true;
}

}  // namespace

void RootLocusPolynomial(const double* den, int32_t denDegree, const double* num,
                         int32_t numDegree, double k, double* out) {
  const int32_t shift = denDegree - numDegree;
  // A zero numerator adds nothing (instead of 0/0).
  const double weight = num[0] == 0 ? 0.0 : k / std::fabs(num[0]);
  for (int32_t i = 0; i <= denDegree; ++i) {
    out[i] = (1 - k) * den[i];
    if (i >= shift) out[i] += weight * num[i - shift];
  }
}

double MatchRootSets(const double* oldRe, const double* oldIm, int32_t oldCount,
                     const double* newRe, const double* newIm, int32_t newCount,
                     int32_t* assignment, double* worstMove, double* work) {
  bool hasNaN = false;
  for (int32_t i = 0; i < oldCount; ++i) hasNaN |= std::isnan(oldRe[i]) || std::isnan(oldIm[i]);
  for (int32_t i = 0; i < newCount; ++i) hasNaN |= std::isnan(newRe[i]) || std::isnan(newIm[i]);
  if (hasNaN) {
    for (int32_t i = 0; i < newCount; ++i) assignment[i] = i;
    *worstMove = NAN;
    return NAN;
  }
  // Ints first (used, taken, current, each new root's nearest old root),
  // then the search's partial sums and each new root's nearest distance.
  int32_t* used = reinterpret_cast<int32_t*>(work);
  int32_t* taken = used + oldCount;
  int32_t* current = taken + oldCount;
  int32_t* nearest = current + oldCount;
  double* partial = work + 2 * int64_t{oldCount} + 1;
  double* nearestDistance = partial + oldCount + 1;
  std::fill(used, used + oldCount, 0);
  std::fill(taken, taken + newCount, 0);
  // Greedy start: the closest admissible pair first, the first in scan
  // order (new roots, then old roots) on ties. Each new root keeps its
  // nearest free admissible old root, found again only when that one is
  // taken, so a round costs a pass over the new roots instead of over all
  // pairs.
  auto findNearest = [&](int32_t i) {
    nearest[i] = -1;
    for (int32_t j = 0; j < oldCount; ++j) {
      if (used[j] || OppositeSigns(newIm[i], oldIm[j])) continue;
      const double d = Distance(newRe[i], newIm[i], oldRe[j], oldIm[j]);
      if (nearest[i] < 0 || d < nearestDistance[i]) {
        nearest[i] = j;
        nearestDistance[i] = d;
      }
    }
  };
  for (int32_t i = 0; i < newCount; ++i) findNearest(i);
  double bound = 0;
  for (int32_t round = 0; round < newCount; ++round) {
    double best = HUGE_VAL;
    int32_t bi = -1;
    int32_t bj = -1;
    for (int32_t i = 0; i < newCount; ++i) {
      if (taken[i] || nearest[i] < 0) continue;
      if (bi < 0 || nearestDistance[i] < best) {
        best = nearestDistance[i];
        bi = i;
        bj = nearest[i];
      }
    }
    if (bi < 0) {  // only pairs of opposite signs remain: any unused old root
      for (int32_t i = 0; i < newCount && bi < 0; ++i) {
        if (!taken[i]) bi = i;
      }
      for (int32_t j = 0; j < oldCount && bj < 0; ++j) {
        if (!used[j]) bj = j;
      }
      best = Distance(newRe[bi], newIm[bi], oldRe[bj], oldIm[bj]);
    }
    taken[bi] = 1;
    used[bj] = 1;
    assignment[bi] = bj;
    bound += best;
    for (int32_t i = 0; i < newCount; ++i) {
      if (!taken[i] && nearest[i] == bj) findNearest(i);
    }
  }
  // Improvement: depth-first search pruned by the best sum so far.
  std::fill(used, used + oldCount, 0);
  int32_t depth = newCount > 0 ? 0 : -1;
  if (depth == 0) {
    current[0] = -1;
    partial[0] = 0;
  }
  int32_t steps = 0;
  while (depth >= 0 && steps < kSearchSteps) {
    int32_t j = current[depth] + 1;
    while (j < oldCount && used[j]) ++j;
    if (j >= oldCount) {
      --depth;
      if (depth >= 0) used[current[depth]] = 0;
      continue;
    }
    current[depth] = j;
    ++steps;
    if (newIm[depth] != 0 && oldIm[j] != 0 && OppositeSigns(newIm[depth], oldIm[j])) continue;
    const double sum = partial[depth] + Distance(newRe[depth], newIm[depth], oldRe[j], oldIm[j]);
    if (sum > bound) continue;
    if (depth == newCount - 1) {
      if (sum < bound && KeepsConjugates(oldRe, oldIm, newRe, newIm, newCount, current)) {
        std::copy(current, current + newCount, assignment);
        bound = sum;
      }
      continue;
    }
    used[j] = 1;
    partial[depth + 1] = sum;
    ++depth;
    current[depth] = -1;
  }
  double worst = 0;
  for (int32_t i = 0; i < newCount; ++i) {
    const int32_t j = assignment[i];
    if (newIm[i] == 0 && oldIm[j] == 0) continue;
    worst = std::max(worst, Distance(newRe[i], newIm[i], oldRe[j], oldIm[j]));
  }
  *worstMove = worst;
  return bound;
}

int64_t MatchRootSetsWorkSize(int32_t oldCount) {
  const int64_t n = std::max(oldCount, 0);
  return 2 * n + 1 + (n + 1) + n;
}

namespace {

// The walk's state: the branches in the room and the working arrays
// behind them. A branch's count lives in `counts` while the walk runs and
// goes to the branch's first double when the branches are compacted.
struct LocusWalk {
  // The traced pair, the denominator of the higher degree.
  const double* den;
  int32_t denDegree;
  const double* num;
  int32_t numDegree;
  int32_t n;       // branches
  int32_t stride;  // S
  int32_t half;    // points a branch can hold, (S − 1)/2
  double* branches;
  double* levelRe[kLevels];
  double* levelIm[kLevels];
  int32_t levelCount[kLevels];
  double* lastRe;  // each branch's last point before the round being stored
  double* lastIm;
  int32_t* assignment;
  double* matchWork;
  double* poly;
  double* rootWork;  // the companion matrix's eigenvalue work
  int32_t* counts;
  double res;
  double xmin, xmax, ymin, ymax;
  int32_t budget;
  bool started;  // the branches hold their first points
};

int32_t& CountOf(LocusWalk* w, int32_t b) { return w->counts[b]; }
double* ReOf(LocusWalk* w, int32_t b) { return w->branches + int64_t{b} * w->stride + 1; }
double* ImOf(LocusWalk* w, int32_t b) { return ReOf(w, b) + w->half; }

// c ÷ (x − r) and c ÷ (x² − 2·Re z·x + |z|²) in place, as the root
// finder's deflation does.
void DeflateByRealRoot(double* c, int32_t d, double r) {
  for (int32_t k = 1; k <= d; ++k) c[k] += r * c[k - 1];
}

void DeflateByPair(double* c, int32_t d, double re, double im) {
  const double u = 2 * re, v = re * re + im * im;
  for (int32_t k = 1; k <= d - 2; ++k) c[k] += u * c[k - 1] - v * (k >= 2 ? c[k - 2] : 0.0);
}

// Whether |p(z)| is below kRootResidual of the size of its terms at |z|.
bool NearlyARoot(const double* p, int32_t d, double re, double im) {
  double vr = 0, vi = 0, terms = 0;
  const double size = std::hypot(re, im);
  for (int32_t k = 0; k <= d; ++k) {
    const double r = vr * re - vi * im + p[k];
    vi = vr * im + vi * re;
    vr = r;
    terms = terms * size + std::fabs(p[k]);
  }
  return std::hypot(vr, vi) <= kRootResidual * terms;
}

// The roots of the traced polynomial p (degree d, leading coefficient not
// 0; changed in place) by Laguerre's iteration with deflation, as
// PolyRootsLaguerre finds them, but each root started from one of the
// branches' last points: a few steps from there converge where the fixed
// starting points take many. The first start that ends on no root hands
// the rest of the polynomial to the companion matrix's eigenvalues, which
// hold near clustered roots where deflation from fixed starts does not.
void RootsFromLastPoints(LocusWalk* w, double* p, int32_t d, double* re, double* im) {
  const double inverse = 1.0 / p[0];
  for (int32_t k = 1; k <= d; ++k) p[k] *= inverse;
  p[0] = 1.0;
  while (d >= 1 && p[d] == 0) {  // zero roots
    re[d - 1] = 0;
    im[d - 1] = 0;
    --d;
  }
  for (int32_t b = 0; b < w->n && d >= 3; ++b) {
    const int32_t c = CountOf(w, b);
    double zr = ReOf(w, b)[c - 1], zi = ImOf(w, b)[c - 1];
    if (!std::isfinite(zr) || !std::isfinite(zi)) continue;
    zi = zi == 0 ? -1.0 : std::fabs(zi);  // real mode from a real point
    // The step threshold is beyond reach near clustered roots, and a
    // complex iterate whose pair does not divide p is taken for a real root
    // at its real part: what counts is that p is as small at the root
    // taken as rounding leaves it.
    LaguerreRootReal(&zr, p, d, &zi, kLaguerreTolerance);
    if (!std::isfinite(zr) || !std::isfinite(zi)) break;
    if (!NearlyARoot(p, d, zr, zi < 0 ? 0.0 : zi)) break;
    if (zi < 0) {
      re[d - 1] = zr;
      im[d - 1] = 0;
      DeflateByRealRoot(p, d, zr);
      d -= 1;
    } else {
      re[d - 1] = zr;
      re[d - 2] = zr;
      im[d - 1] = zi;
      im[d - 2] = -zi;
      DeflateByPair(p, d, zr, zi);
      d -= 2;
    }
  }
  if (d > 0) PolyRootsReal(d, p, re, im, w->rootWork);
}

// The roots at k into level `level`: of the traced polynomial below 1, of
// the numerator (the zeros) at 1. Leading zero coefficients lower the
// degree, so roots that go to infinity are simply missing.
void EvaluateLevel(LocusWalk* w, int32_t level, double k) {
  const double* p = w->num;
  int32_t degree = w->numDegree;
  if (k < 1) {
    RootLocusPolynomial(w->den, w->denDegree, w->num, w->numDegree, k, w->poly);
    p = w->poly;
    degree = w->denDegree;
  }
  int32_t lead = 0;
  while (lead < degree && p[lead] == 0) ++lead;
  degree -= lead;
  std::copy(p + lead, p + lead + degree + 1, w->poly);
  if (degree > 0) {
    // The walk's first roots, and the zeros at its end, have no points to
    // start from: the companion matrix's eigenvalues give them.
    if (w->started && k < 1) {
      RootsFromLastPoints(w, w->poly, degree, w->levelRe[level], w->levelIm[level]);
    } else {
      PolyRootsReal(degree, w->poly, w->levelRe[level], w->levelIm[level], w->rootWork);
    }
  }
  w->levelCount[level] = std::max(degree, 0);
}

void SnapshotLastPoints(LocusWalk* w) {
  for (int32_t b = 0; b < w->n; ++b) {
    const int32_t c = CountOf(w, b);
    w->lastRe[b] = ReOf(w, b)[c - 1];
    w->lastIm[b] = ImOf(w, b)[c - 1];
  }
}

// Matches level `level`'s roots to the branches' last points; at k = 1 a
// branch left without a zero while still inside the view makes the cost
// prohibitive.
double MatchLevel(LocusWalk* w, int32_t level, double k, double* worst) {
  SnapshotLastPoints(w);
  const int32_t count = w->levelCount[level];
  double cost = MatchRootSets(w->lastRe, w->lastIm, w->n, w->levelRe[level], w->levelIm[level],
                              count, w->assignment, worst, w->matchWork);
  if (k >= 1 && count < w->n) {
    int32_t* receives = reinterpret_cast<int32_t*>(w->matchWork);
    std::fill(receives, receives + w->n, 0);
    for (int32_t i = 0; i < count; ++i) receives[w->assignment[i]] = 1;
    for (int32_t b = 0; b < w->n; ++b) {
      if (receives[b]) continue;
      const double x = w->lastRe[b];
      const double y = w->lastIm[b];
      if (x > w->xmin && x < w->xmax && y > w->ymin && y < w->ymax) {
        cost = kUnsetCost;
        *worst = kUnsetCost;
      }
    }
  }
  return cost;
}

void AppendPoint(LocusWalk* w, int32_t b, double x, double y) {
  int32_t& c = CountOf(w, b);
  ReOf(w, b)[c] = x;
  ImOf(w, b)[c] = y;
  ++c;
  w->budget -= 2;
}

void ReplaceLastPoint(LocusWalk* w, int32_t b, double x, double y) {
  const int32_t c = CountOf(w, b);
  ReOf(w, b)[c - 1] = x;
  ImOf(w, b)[c - 1] = y;
}

// The branch whose previous last point is exactly (x, y), other than b.
int32_t BranchEndingAt(const LocusWalk* w, int32_t b, double x, double y) {
  for (int32_t o = 0; o < w->n; ++o) {
    if (o != b && w->lastRe[o] == x && w->lastIm[o] == y) return o;
  }
  return -1;
}

// The new root (index) assigned to branch b, -1.
int32_t RootOfBranch(const LocusWalk* w, int32_t level, int32_t b) {
  for (int32_t i = 0; i < w->levelCount[level]; ++i) {
    if (w->assignment[i] == b) return i;
  }
  return -1;
}

bool BeyondSameSide(const LocusWalk* w, const double* x, const double* y) {
  auto all = [&](auto test) { return test(0) && test(1) && test(2); };
  return all([&](int i) { return x[i] < w->xmin; }) || all([&](int i) { return x[i] > w->xmax; }) ||
         all([&](int i) { return y[i] < w->ymin; }) || all([&](int i) { return y[i] > w->ymax; });
}

// Stores new root i of level `level` on its branch by the first rule that
// applies.
void StoreRoot(LocusWalk* w, int32_t level, int32_t i) {
  const int32_t b = w->assignment[i];
  const double x = w->levelRe[level][i];
  const double y = w->levelIm[level][i];
  const int32_t c = CountOf(w, b);
  const double* re = ReOf(w, b);
  const double* im = ImOf(w, b);
  const double lx = re[c - 1];
  const double ly = im[c - 1];
  const double near = 100 * w->res;
  // A run along the real axis keeps only its ends.
  if (c > 1 && y == 0 && ly == 0 && im[c - 2] == 0) {
    ReplaceLastPoint(w, b, x, 0);
    return;
  }
  if (c >= w->half - 1) {
    ReplaceLastPoint(w, b, x, y);
    return;
  }
  if (c > 1) {
    const double xs[3] = {re[c - 2], lx, x};
    const double ys[3] = {im[c - 2], ly, y};
    if (BeyondSameSide(w, xs, ys)) {
      ReplaceLastPoint(w, b, x, y);
      return;
    }
  }
  if (std::fabs(x - lx) < 0.0002 * (w->xmax - w->xmin) &&
      std::fabs(y - ly) < 0.0002 * (w->ymax - w->ymin)) {
    ReplaceLastPoint(w, b, x, y);
    return;
  }
  // Break-in: a complex pair meets the real axis and splits along it.
  if (y == 0 && ly != 0 && std::fabs(lx - x) < near && std::fabs(ly) < near) {
    const int32_t partner = BranchEndingAt(w, b, w->lastRe[b], -w->lastIm[b]);
    const int32_t partnerRoot = partner >= 0 ? RootOfBranch(w, level, partner) : -1;
    if (partnerRoot >= 0 && w->levelIm[level][partnerRoot] == 0 &&
        std::fabs(w->levelRe[level][partnerRoot] - x) > 1e-9) {
      AppendPoint(w, b, lx, 0);
      if (CountOf(w, partner) < w->half) AppendPoint(w, partner, lx, 0);
      AppendPoint(w, b, x, y);
      return;
    }
  }
  // Break-away: two real branches leave the axis as a complex pair.
  if (ly == 0 && y != 0 && std::fabs(lx - x) < near && std::fabs(y) < near) {
    int32_t partner = -1;
    for (int32_t k = 0; k < w->levelCount[level]; ++k) {
      if (w->levelRe[level][k] == x && w->levelIm[level][k] == -y && w->assignment[k] != b) {
        partner = w->assignment[k];
        break;
      }
    }
    if (partner >= 0 && std::fabs(w->lastRe[partner] - w->lastRe[b]) > 1e-9) {
      AppendPoint(w, b, x, 0);
      AppendPoint(w, b, x, y);
      return;
    }
  }
  AppendPoint(w, b, x, y);
}

void StoreLevel(LocusWalk* w, int32_t level) {
  SnapshotLastPoints(w);
  for (int32_t i = 0; i < w->levelCount[level]; ++i) StoreRoot(w, level, i);
}

int32_t CompactBranches(LocusWalk* w, double* out) {
  int64_t at = 0;
  for (int32_t b = 0; b < w->n; ++b) {
    const int32_t c = CountOf(w, b);
    const double* re = ReOf(w, b);
    const double* im = ImOf(w, b);
    out[at] = c;  // at most the branch's own start: everything moves down
    std::copy(re, re + c, out + at + 1);
    std::copy(im, im + c, out + at + 1 + c);
    at += 1 + 2 * int64_t{c};
  }
  out[at] = -1;
  return static_cast<int32_t>(at + 1);
}

}  // namespace

int32_t RootLocusBranches(const TransferView& model, const LocusDetail& detail, double* out,
                          int32_t room, const BreakPoll* poll) {
  const double* den = model.den;
  int32_t denDegree = model.denDegree;
  const double* num = model.num;
  int32_t numDegree = model.numDegree;
  const double res = detail.res;
  if (room < 1) return 0;
  LocusWalk w{};
  if (numDegree > denDegree) {  // the branches start at the zeros
    std::swap(den, num);
    std::swap(denDegree, numDegree);
  }
  w.den = den;
  w.denDegree = denDegree;
  w.num = num;
  w.numDegree = numDegree;
  w.n = denDegree;
  const int32_t n = w.n;
  const int64_t intCells = (int64_t{n} + 1) / 2 + 1;  // n int32
  const int64_t fixed = 2 * int64_t{kLevels} * n + 2 * int64_t{n} + 2 * intCells +
                        MatchRootSetsWorkSize(n) + n + 1 + PolyRootsRealWorkSize(n);
  int64_t stride = n > 0 ? (room - fixed) / n : 0;
  if (stride % 2 == 0) --stride;
  if (n <= 0 || stride < 5) {
    out[0] = -1;
    return 1;
  }
  w.stride = static_cast<int32_t>(stride);
  w.half = (w.stride - 1) / 2;
  w.branches = out;
  double* next = out + int64_t{n} * w.stride;
  for (int32_t l = 0; l < kLevels; ++l) {
    w.levelRe[l] = next;
    w.levelIm[l] = next + n;
    next += 2 * n;
  }
  w.lastRe = next;
  w.lastIm = next + n;
  next += 2 * n;
  w.assignment = reinterpret_cast<int32_t*>(next);
  next += intCells;
  w.counts = reinterpret_cast<int32_t*>(next);
  next += intCells;
  w.matchWork = next;
  next += MatchRootSetsWorkSize(n);
  w.poly = next;
  w.rootWork = next + n + 1;
  w.res = res;
  w.xmin = detail.xmin;
  w.xmax = detail.xmax;
  w.ymin = detail.ymin;
  w.ymax = detail.ymax;

  // k = 0: the branches start at the roots of the denominator.
  EvaluateLevel(&w, 0, 0);
  for (int32_t b = 0; b < n; ++b) {
    CountOf(&w, b) = 1;
    const bool found = b < w.levelCount[0];
    ReOf(&w, b)[0] = found ? w.levelRe[0][b] : NAN;
    ImOf(&w, b)[0] = found ? w.levelIm[0][b] : NAN;
  }
  w.budget = detail.pointBudget - 6 * n - 1;
  w.started = true;

  double left[kLevels] = {};
  double right[kLevels] = {};
  int32_t level = 0;
  right[0] = kFirstStep;
  double previousCost = kUnsetCost;
  int32_t pollCounter = kPollInterval - 1;  // the first pass asks at once
  EvaluateLevel(&w, 0, right[0]);
  while (w.budget >= 2) {
    if (BreakRequestedEvery(poll, &pollCounter, kPollInterval)) return -1;
    double worst = 0;
    const double k = right[level];
    const double cost = MatchLevel(&w, level, k, &worst);
    if (level + 1 < kLevels && worst > res && cost < 100 * previousCost) {
      previousCost = cost;
      right[level + 1] = (left[level] + right[level]) / 2;
      left[level + 1] = left[level];
      ++level;
      EvaluateLevel(&w, level, right[level]);
      continue;
    }
    int32_t stored = level;
    if (level > 0 && cost >= 100 * previousCost) {
      stored = level - 1;  // the midpoint jumped: keep the parent's roots
      previousCost = MatchLevel(&w, stored, right[stored], &worst);
    } else {
      previousCost = cost;
    }
    StoreLevel(&w, stored);
    const double storedK = right[stored];
    if (storedK >= 1) break;
    if (stored == 0) {
      left[0] = storedK;
      double nextK = storedK + kFirstStep;
      if (nextK > kLastStepBound) nextK = 1;
      right[0] = nextK;
      level = 0;
      previousCost = kUnsetCost;
      EvaluateLevel(&w, 0, nextK);
    } else {
      level = stored - 1;  // the parent's pending right end, matched again
      left[level] = storedK;
    }
  }
  return CompactBranches(&w, out);
}

}  // namespace kx
