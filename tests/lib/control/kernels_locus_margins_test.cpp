// The stability test, the margin scans, the root-locus kernels and the
// adaptive curve samplers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/text_kernels/numconv.h"
#include "lib/control/curve_sampling.h"
#include "lib/control/root_locus.h"
#include "lib/control/stability_margins.h"
#include "lib/control/transfer_eval.h"

namespace kx {
namespace {

using Poly = std::vector<double>;
constexpr double kPi = 3.141592653589793;

// Coefficients are stored from the highest power down, leading zeros included, so this is the
// formal degree: {0, 0, 1, -0.5} counts as 3.
int32_t Degree(const Poly& p) { return static_cast<int32_t>(p.size()) - 1; }

// Roots on the circle count as unstable, as in z² + 1 and in the roots 1 and 0.5 of the last row.
// Leading zeros are skipped and the overall sign does not matter. A constant, even zero, has no
// root outside and is stable, while a NaN coefficient makes the answer false.
TEST(SchurCohnStable, RootsStrictlyInsideTheUnitCircle) {
  struct Case {
    Poly p;
    bool stable;
  } cases[] = {
      {{1, -0.5}, true},        {{1, -1.5}, false},        {{1, 0, 0.25}, true},
      {{1, 0, 1}, false},       {{1, -1}, false},          {{3}, true},
      {{0, 0, 1, -0.5}, true},  {{-1, 0.5}, true},         {{0, 0}, true},
      {{1, NAN}, false},        {{1, -1.2, 0.35}, true},   {{1, -1.5, 0.5}, false},
  };
  for (Case& c : cases) {
    Poly p = c.p;
    EXPECT_EQ(SchurCohnStable(Degree(p), p.data()), c.stable) << c.p.size() << " " << c.p[1];
  }
}

// Closing the loop around 2/z puts the root at -2, outside the unit circle. The kernel then
// returns false, and the -7 values must survive, so callers have to check the result before
// reading margins.
TEST(DiscreteGainPhaseMargins, UnstableLoopLeavesTheOutputsUntouched) {
  const double num[] = {2};
  const double den[] = {1, 0};  // closed loop z + 2
  LoopMargins margins{.pm = -7, .pmAt = -7, .gm = {-7, -7}, .gmAt = {-7, -7}};
  double scratch[2];
  EXPECT_FALSE(DiscreteGainPhaseMargins(TransferView{num, 0, den, 1}, &margins, scratch));
  EXPECT_EQ(margins.pm, -7);
  EXPECT_EQ(margins.gm[0], -7);
}

// Gain margins are plain factors, not decibels, and phase margins are in radians. For 2/(s + 1)³
// the phase reaches -π at √3, where the gain is 2/8, hence the upper factor 4; at zero frequency
// the gain is 2, hence the lower factor -1/2. For 1/(s(s + 1)) the gain at zero frequency is
// infinite, so the lower factor is 0, and the phase never reaches -π at a finite frequency, so the
// upper one is infinite.
TEST(GainPhaseMargins, ContinuousLoopsMappedToTheUnitCircle) {
  struct Case {
    Poly num, den;
    double lower, upper, lowerW, upperW, pm, pmW;
  } cases[] = {
      {{2}, {1, 3, 3, 1}, -0.5, 4, 0, std::sqrt(3.0), 1.1798, 0.7664},
      {{1}, {1, 1, 0}, 0, HUGE_VAL, 0, HUGE_VAL, 0.9046, 0.7862},
  };
  for (const Case& c : cases) {
    std::vector<double> scratch(3 * c.den.size());
    LoopMargins margins{};
    ASSERT_TRUE(
        GainPhaseMargins(TransferView{c.num.data(), Degree(c.num), c.den.data(), Degree(c.den)},
                         &margins, scratch.data()));
    const double pm = margins.pm;
    const double pmW = margins.pmAt;
    const double* gm = margins.gm;
    const double* gmW = margins.gmAt;
    EXPECT_EQ(gm[0], c.lower);
    // Infinity minus infinity is NaN, so an infinite margin is compared for equality rather than
    // within a tolerance.
    if (std::isinf(c.upper)) {
      EXPECT_EQ(gm[1], c.upper);
      EXPECT_EQ(gmW[1], HUGE_VAL);
    } else {
      EXPECT_NEAR(gm[1], c.upper, 1e-6);
      EXPECT_NEAR(gmW[1], c.upperW, 1e-6);
    }
    EXPECT_EQ(gmW[0], c.lowerW);
    EXPECT_NEAR(pm, c.pm, 1e-4);
    EXPECT_NEAR(pmW, c.pmW, 1e-4);
  }
}

// The denominator is weighted by 1 - 0.25 and the numerator by 0.25 · 0.5 = 0.125, where 0.5 is
// also the size ratio of the leading coefficients, 1/|-2|. The weight stays positive although the
// numerator leads with -2. The shorter numerator is aligned at the constant term, so it first
// enters at out[1].
TEST(RootLocusPolynomial, BlendsTheDenominatorAndTheScaledNumerator) {
  const double den[] = {1, 3, 2};
  const double num[] = {-2, 4};
  double out[3];
  RootLocusPolynomial(den, 2, num, 1, 0.25, out);
  EXPECT_DOUBLE_EQ(out[0], 0.75);
  EXPECT_DOUBLE_EQ(out[1], 0.75 * 3 + 0.125 * -2);
  EXPECT_DOUBLE_EQ(out[2], 0.75 * 2 + 0.125 * 4);
}

// The result is indexed by new root and holds the old one: a[0] = 2 sends -3.1 to the branch at
// -3. The returned cost is the sum of the distances, here 0.1 + 0.1 + 0.05 = 0.25.
TEST(MatchRootSets, NearestAdmissiblePairsAndConjugatesKeptTogether) {
  std::vector<double> work(MatchRootSetsWorkSize(3));
  int32_t a[3] = {-1, -1, -1};
  double worst = 0;
  {
    const double oldRe[] = {-1, -2, -3}, oldIm[] = {0, 0, 0};
    const double newRe[] = {-3.1, -0.9, -2.05}, newIm[] = {0, 0, 0};
    const double cost = MatchRootSets(oldRe, oldIm, 3, newRe, newIm, 3, a, &worst, work.data());
    EXPECT_EQ(a[0], 2);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], 1);
    EXPECT_NEAR(cost, 0.25, 1e-15);
    EXPECT_EQ(worst, 0);  // only real pairs
  }
  {
    // A pair leaving the axis: the root above goes to the branch above.
    const double oldRe[] = {-1.5, -1.5}, oldIm[] = {-0.1, 0.1};
    const double newRe[] = {-1.5, -1.5}, newIm[] = {0.3, -0.3};
    MatchRootSets(oldRe, oldIm, 2, newRe, newIm, 2, a, &worst, work.data());
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 0);
    // Both pairs move 0.2 along the imaginary axis. Unlike the purely real pairs above, they count
    // towards worst.
    EXPECT_NEAR(worst, 0.2, 1e-15);
  }
  {
    const double oldRe[] = {1, NAN}, oldIm[] = {0, 0};
    const double newRe[] = {2, 1}, newIm[] = {0, 0};
    // A NaN root makes the cost NaN, and the assignment falls back to index order, although the
    // new root 1 equals the old root 0. The indices therefore stay usable.
    const double cost = MatchRootSets(oldRe, oldIm, 2, newRe, newIm, 2, a, &worst, work.data());
    EXPECT_TRUE(std::isnan(cost));
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 1);
  }
  {
    // Fewer new roots than branches.
    const double oldRe[] = {-1, -5, -9}, oldIm[] = {0, 0, 0};
    const double newRe[] = {-8.5}, newIm[] = {0};
    // Only a[0] has a meaning here, as there is one new root: -8.5 is 0.5 from -9 but 3.5 from -5.
    MatchRootSets(oldRe, oldIm, 3, newRe, newIm, 1, a, &worst, work.data());
    EXPECT_EQ(a[0], 2);
  }
}

// Branch data walked into (re, im) point lists.
std::vector<std::vector<std::pair<double, double>>> Branches(const double* data, int32_t size) {
  // Each branch is stored as its point count c, then c real parts, then c imaginary parts; a
  // single -1 ends the data and is included in size. Two points take five slots: 2, x0, x1, y0,
  // y1.
  std::vector<std::vector<std::pair<double, double>>> out;
  int32_t at = 0;
  while (at < size && data[at] > 0) {
    int32_t c = 0;
    // Counts travel as doubles, so each must convert to an integer without loss before it is used
    // as an index.
    EXPECT_TRUE(DoubleToInt32Exact(data[at], &c));
    std::vector<std::pair<double, double>> b;
    for (int32_t i = 0; i < c; ++i) b.push_back({data[at + 1 + i], data[at + 1 + c + i]});
    out.push_back(b);
    at += 1 + 2 * c;
  }
  EXPECT_LT(at, size);
  EXPECT_EQ(data[at], -1);
  EXPECT_EQ(at + 1, size);
  return out;
}

// K = −den(s)/num(s) is real and non-negative at every point of the locus
// (relative to its size, 1e-6).
void ExpectOnLocus(const Poly& num, const Poly& den,
                   const std::vector<std::vector<std::pair<double, double>>>& branches) {
  for (const auto& b : branches) {
    for (const auto& [x, y] : b) {
      double re = 0, im = 0;
      // The polynomials are passed in swapped roles, so the quotient is den/num = -K. That is why
      // the real part is required to be non-positive below.
      EvalTransferFunction(den.data(), Degree(den), num.data(), Degree(num), x, y, &re, &im);
      if (std::isinf(re)) continue;  // a zero: K is infinite there
      // At a pole of the loop K is 0 and both parts vanish; the tiny term keeps the divisions
      // below from becoming 0/0.
      const double scale = std::fabs(re) + std::fabs(im) + 1e-300;
      EXPECT_LE(std::fabs(im) / scale, 1e-6) << x << " " << y;
      EXPECT_LE(re / scale, 1e-6) << x << " " << y;  // −K
    }
  }
}

// A trace at resolution 0.02 keeping the points in [-2, 2] x [-2, 2].
LocusDetail Detail(int32_t pointBudget) {
  return {.pointBudget = pointBudget, .res = 0.02, .xmin = -2, .xmax = 2, .ymin = -2, .ymax = 2};
}

// The poles -1 and -2 move towards each other, meet midway at -1.5, where K = 0.25, and leave
// vertically.
TEST(RootLocusBranches, TwoPolesMeetAndLeaveTheAxisTogether) {
  const Poly num = {1};
  const Poly den = {1, 3, 2};
  std::vector<double> room(20000);
  const int32_t size = RootLocusBranches(TransferView{num.data(), 0, den.data(), 2}, Detail(1000),
                                         room.data(), 20000, nullptr);
  const auto branches = Branches(room.data(), size);
  ASSERT_EQ(branches.size(), 2u);
  // The test does not rely on which pole belongs to which branch, so the starting points are
  // sorted first.
  std::vector<double> starts = {branches[0][0].first, branches[1][0].first};
  std::sort(starts.begin(), starts.end());
  EXPECT_NEAR(starts[0], -2, 1e-12);
  EXPECT_NEAR(starts[1], -1, 1e-12);
  for (const auto& b : branches) {
    bool through = false;
    // The meeting point has to be stored itself, with an imaginary part of exactly 0. A walk that
    // stepped from the axis straight to the complex pair would cut the corner.
    for (const auto& [x, y] : b) through |= std::fabs(x + 1.5) < 1e-9 && y == 0;
    EXPECT_TRUE(through);
    // The view ends at an imaginary part of ±2, so the last stored point lies just beyond it and a
    // drawn line reaches the edge.
    EXPECT_GT(std::fabs(b.back().second), 2);  // left the view along Re s = -1.5
    EXPECT_NEAR(b.back().first, -1.5, 1e-9);
  }
  ExpectOnLocus(num, den, branches);
}

// For (s + 1)/s² the two branches leave the double pole at 0, run round the circle about -1 and
// meet again at -2. From there one goes to the zero at -1 and the other leaves to the left.
TEST(RootLocusBranches, OneBranchEndsAtTheZero) {
  const Poly num = {1, 1};
  const Poly den = {1, 0, 0};
  std::vector<double> room(20000);
  // The circle through -2 takes more points than 500 per degree at this
  // resolution: the budget bounds the data and ends the walk early.
  int32_t size = RootLocusBranches(TransferView{num.data(), 1, den.data(), 2}, Detail(1000),
                                   room.data(), 20000, nullptr);
  EXPECT_LE(size, 1000);
  size = RootLocusBranches(TransferView{num.data(), 1, den.data(), 2}, Detail(4000), room.data(),
                           20000, nullptr);
  const auto branches = Branches(room.data(), size);
  ASSERT_EQ(branches.size(), 2u);
  int endsAtZero = 0;
  for (const auto& b : branches) endsAtZero += std::fabs(b.back().first + 1) < 1e-9;
  EXPECT_EQ(endsAtZero, 1);
  ExpectOnLocus(num, den, branches);
}

TEST(RootLocusBranches, AHigherNumeratorDegreeStartsAtTheZerosAndASmallRoomGivesNothing) {
  const Poly num = {1, 3, 2};
  const Poly den = {1, 0};
  std::vector<double> room(20000);
  const int32_t size = RootLocusBranches(TransferView{num.data(), 2, den.data(), 1}, Detail(1000),
                                         room.data(), 20000, nullptr);
  const auto branches = Branches(room.data(), size);
  // The number of branches is the larger of the two degrees. With more zeros than poles the
  // branches begin at the zeros -1 and -2.
  ASSERT_EQ(branches.size(), 2u);
  std::vector<double> starts = {branches[0][0].first, branches[1][0].first};
  std::sort(starts.begin(), starts.end());
  EXPECT_NEAR(starts[0], -2, 1e-12);
  EXPECT_NEAR(starts[1], -1, 1e-12);
  // Too little room yields just the terminator and a size of 1. The buffer still held a branch
  // count in its first slot, so the -1 read there was written by this call.
  EXPECT_EQ(RootLocusBranches(TransferView{num.data(), 2, den.data(), 1}, Detail(1000), room.data(),
                              40, nullptr),
            1);
  EXPECT_EQ(room[0], -1);
}

TEST(RootLocusBranches, TheBreakCheckStopsTheWalk) {
  const Poly num = {1};
  const Poly den = {1, 3, 2};
  std::vector<double> room(20000);
  // The callback asks to stop at its first call. The result -1 is distinct from the size 1 of
  // empty data, so a caller can tell a stopped walk from one that had no room.
  BreakPoll poll{[](void*) { return true; }, nullptr};
  EXPECT_EQ(RootLocusBranches(TransferView{num.data(), 0, den.data(), 2}, Detail(1000), room.data(),
                              20000, &poll),
            -1);
}

struct Curve {
  std::vector<double> x, y, w;
};

// A curve is its point count n, then all x, all y and, if requested, all w. The written length
// must therefore be 1 + 2n or 1 + 3n, and withW has to match the storeW the curve was sampled
// with.
Curve ReadCurve(const std::vector<double>& out, int32_t written, bool withW) {
  Curve c;
  int32_t n = 0;
  EXPECT_TRUE(DoubleToInt32Exact(out[0], &n));
  EXPECT_EQ(written, 1 + (withW ? 3 : 2) * n);
  c.x.assign(out.begin() + 1, out.begin() + 1 + n);
  c.y.assign(out.begin() + 1 + n, out.begin() + 1 + 2 * n);
  if (withW) c.w.assign(out.begin() + 1 + 2 * n, out.begin() + 1 + 3 * n);
  return c;
}

const SamplingView kWideView{-50, 50, -50, 50, 0.05, 0.05};

// With both band limits at 0 the samples run from w = 0, where 1/(s² + 2s + 2) is 0.5, to infinite
// frequency, where it is 0.
TEST(SampleNyquistContinuous, FromZeroToInfiniteFrequencyOnTheCurve) {
  const Poly num = {1};
  const Poly den = {1, 2, 2};
  std::vector<double> out(5000);
  const int32_t written = SampleContinuousCurve(
      CurveKind::kNyquist, {num.data(), 0, den.data(), 2}, FrequencyWalk{.wmin = 0, .wmax = 0},
      CurveStorage{.storeW = true}, CurveBuffer{out.data(), 5000, 800}, kWideView, nullptr);
  const Curve c = ReadCurve(out, written, true);
  ASSERT_GT(c.x.size(), 10u);
  EXPECT_EQ(c.w.front(), 0);
  EXPECT_EQ(c.w.back(), HUGE_VAL);
  EXPECT_NEAR(c.x.front(), 0.5, 1e-15);
  EXPECT_NEAR(c.x.back(), 0, 1e-15);
  for (size_t i = 0; i + 1 < c.x.size(); ++i) {
    EXPECT_LE(c.w[i], c.w[i + 1]);
    // The final parameter is infinite, and the polynomials cannot be evaluated there; that end
    // point is checked by the x.back() test above.
    if (!std::isfinite(c.w[i])) continue;
    double re = 0, im = 0;
    EvalTransferFunction(num.data(), 0, den.data(), 2, 0, c.w[i], &re, &im);
    EXPECT_NEAR(c.x[i], re, 1e-9);
    EXPECT_NEAR(c.y[i], im, 1e-9);
  }
  // NegFreq mirrors the curve about the real axis with negative parameters.
  std::vector<double> mirror(5000);
  const int32_t m = SampleContinuousCurve(
      CurveKind::kNyquist, {num.data(), 0, den.data(), 2}, FrequencyWalk{.wmin = 0, .wmax = 0},
      CurveStorage{.storeW = true, .negFreq = true}, CurveBuffer{mirror.data(), 5000, 800},
      kWideView, nullptr);
  const Curve d = ReadCurve(mirror, m, true);
  // Mirroring must not change the sampling, so the two curves are compared point by point,
  // including the final -HUGE_VAL.
  ASSERT_EQ(d.x.size(), c.x.size());
  for (size_t i = 0; i < c.x.size(); ++i) {
    EXPECT_NEAR(d.x[i], c.x[i], 1e-15);
    EXPECT_NEAR(d.y[i], -c.y[i], 1e-15);
    EXPECT_EQ(d.w[i], -c.w[i]);
  }
}

// The loop starts at 10 and reaches -20j at w = 1, far outside the view of ±1, so long stretches
// of the curve cannot be seen.
TEST(SampleNyquistCurve, RunsInOneOutsideRegionKeepOnlyTheirEnds) {
  const Poly num = {10};
  const Poly den = {1, 0.5, 1};  // a resonant loop that leaves a small view
  const SamplingView small{-1, 1, -1, 1, 0.004, 0.004};
  std::vector<double> out(20000);
  const int32_t written = SampleContinuousCurve(
      CurveKind::kNyquist, {num.data(), 0, den.data(), 2}, FrequencyWalk{.wmin = 0, .wmax = 0},
      CurveStorage{}, CurveBuffer{out.data(), 20000, 800}, small, nullptr);
  const Curve c = ReadCurve(out, written, false);
  // Numbers the areas around the view counterclockwise from the right, 1 to 8, with 0 for the view
  // and its border. Each outer area is convex and misses the view, so a line between two points of
  // one area never crosses it, and the points between the ends of a run can go.
  auto region = [&](double x, double y) {
    if (x > 1) return y > 1 ? 2 : (y < -1 ? 8 : 1);
    if (x < -1) return y > 1 ? 4 : (y < -1 ? 6 : 5);
    if (y > 1) return 3;
    if (y < -1) return 7;
    return 0;
  };
  // Inner points: no three in a row in one outside region (the last point
  // is placed separately).
  for (size_t i = 2; i + 1 < c.x.size(); ++i) {
    const int r = region(c.x[i], c.y[i]);
    EXPECT_FALSE(r != 0 && r == region(c.x[i - 1], c.y[i - 1]) &&
                 r == region(c.x[i - 2], c.y[i - 2]))
        << i;
  }
}

TEST(SampleNyquistCurve, TooLittleRoomGivesAnEmptyCurve) {
  const Poly num = {1};
  const Poly den = {1, 1};
  // The fill value 7 makes the 0 in the first slot proof of a write. Forty slots could hold 13
  // points with w (1 + 3 · 13), yet the sampler gives up with a count of zero and a length of 1.
  std::vector<double> out(40, 7.0);
  EXPECT_EQ(SampleDiscreteCurve(CurveKind::kNyquist, {num.data(), 0, den.data(), 1},
                                CurveStorage{.storeW = true}, CurveBuffer{out.data(), 40, 800},
                                kWideView, 0, kPi, nullptr),
            1);
  EXPECT_EQ(out[0], 0);
}

TEST(SampleNicholsContinuous, PhaseRunsWithoutJumpsAndTheBreakCheckStops) {
  const Poly num = {1};
  const Poly den = {1, 1, 0};
  // The bounds are so wide that no point of this curve is thinned out for leaving the view.
  const SamplingView open{-1e18, 1e18, -1e18, 1e18, 0.05, 0.05};
  std::vector<double> out(5000);
  const FrequencyWalk band{.wmin = 0, .wmax = 0};
  const CurveStorage storage{.storeW = true, .logMagnitude = true};
  const int32_t written =
      SampleContinuousCurve(CurveKind::kNichols, {num.data(), 0, den.data(), 2}, band, storage,
                            CurveBuffer{out.data(), 5000, 200}, open, nullptr);
  const Curve c = ReadCurve(out, written, true);
  ASSERT_GT(c.x.size(), 5u);
  // Here x is the phase in radians. A phase wrapped into one turn would jump by about 2π between
  // neighbours, so steps below π show that it was unwrapped.
  for (size_t i = 1; i < c.x.size(); ++i) EXPECT_LT(std::fabs(c.x[i] - c.x[i - 1]), kPi);
  // From -π/2 (the integrator) towards -π.
  EXPECT_NEAR(c.x[1], -kPi / 2, 0.1);
  EXPECT_NEAR(c.x.back(), -kPi, 0.05);
  // The curve samplers report a requested stop as -1, as the root-locus walk does, and not as an
  // empty curve of length 1.
  BreakPoll poll{[](void*) { return true; }, nullptr};
  EXPECT_EQ(SampleContinuousCurve(CurveKind::kNichols, {num.data(), 0, den.data(), 2}, band,
                                  storage, CurveBuffer{out.data(), 5000, 200}, open, &poll),
            -1);
}

}  // namespace
}  // namespace kx
