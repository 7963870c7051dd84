// The simplex solver and the Runge-Kutta tableaux as plain functions over
// arrays, without an interpreter.
#include "lib/numeric/simplex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lib/numeric/rk_tableaux.h"

namespace kx {
namespace {

struct Lp {
  int32_t n;
  std::vector<double> A, b, cost, lb, ub;
};

std::vector<double> Solve(const Lp& p, bool* ok) {
  const int32_t m = static_cast<int32_t>(p.b.size());
  std::vector<double> scratch(static_cast<size_t>(SimplexScratchCells(p.n, m)), -1.0);
  std::vector<double> x(static_cast<size_t>(p.n), 0.0);
  const LinearProgram lp{.n = p.n,
                         .m = m,
                         .A = p.A.data(),
                         .b = p.b.data(),
                         .cost = p.cost.data(),
                         .lb = p.lb.data(),
                         .nlb = static_cast<int32_t>(p.lb.size()),
                         .ub = p.ub.data(),
                         .nub = static_cast<int32_t>(p.ub.size())};
  *ok = SimplexSolve(lp, x.data(), scratch.data());
  return x;
}

TEST(SimplexSolve, SolvesBoundedFreeAndPhaseOneProblems) {
  struct Case {
    Lp problem;
    std::vector<double> expected;
  };
  const Case cases[] = {
      // maximise x + y, x + 2y <= 4, 3x + y <= 6, x, y >= 0
      {{2, {1, 2, 3, 1}, {4, 6}, {1, 1}, {0, 0}, {}}, {1.6, 1.2}},
      // the same with free variables
      {{2, {1, 2, 3, 1}, {4, 6}, {1, 1}, {}, {}}, {1.6, 1.2}},
      // maximise -x - y with x + y >= 2: phase 1 first
      {{2, {-1, -1}, {-2}, {-1, -1}, {0, 0}, {}}, {2, 0}},
      // bounds on both sides add a row: 0 <= x <= 4, 0 <= y <= 3, x + y <= 10
      {{2, {1, 1}, {10}, {1, 2}, {0, 0}, {4, 3}}, {4, 3}},
      // only an upper bound, maximising x: x = 5
      {{1, {}, {}, {1}, {}, {5}}, {5}},
  };
  for (const Case& c : cases) {
    bool ok = false;
    const std::vector<double> x = Solve(c.problem, &ok);
    ASSERT_TRUE(ok);
    for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], c.expected[j], 1e-12) << j;
  }
}

TEST(SimplexSolve, MarksInfeasibleAndUnboundedProblems) {
  bool ok = false;
  // x <= -1 with x >= 0
  std::vector<double> x = Solve({1, {1}, {-1}, {1}, {0}, {}}, &ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(std::isnan(x[0]));
  // maximise x, x >= 0, no rows
  x = Solve({1, {}, {}, {1}, {0}, {}}, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(x[0], INFINITY);
  // maximise -x for a variable with only an upper bound: x = 5 - Inf
  x = Solve({1, {}, {}, {-1}, {}, {5}}, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(x[0], -INFINITY);
}

TEST(SimplexSolve, DegenerateCyclingProblemEnds) {
  // Beale's example, which cycles under the largest-gain rule without
  // protection: the perturbation ends it at the optimum.
  Lp p{4,
       {0.25, -60, -1.0 / 25, 9, 0.5, -90, -1.0 / 50, 3, 0, 0, 1, 0},
       {0, 0, 1},
       {0.75, -150, 1.0 / 50, -6},
       {0, 0, 0, 0},
       {}};
  bool ok = false;
  const std::vector<double> x = Solve(p, &ok);
  ASSERT_TRUE(ok);
  const double value = 0.75 * x[0] - 150 * x[1] + x[2] / 50 - 6 * x[3];
  EXPECT_NEAR(value, 0.05, 1e-6);
}

TEST(RungeKuttaTableau, PairsAreConsistent) {
  for (const double* table : {kDormandPrince45, kBogackiShampine23}) {
    const RungeKuttaTableau t = ViewTableau(table);
    double weights = 0.0, errors = 0.0;
    for (int32_t j = 0; j <= t.N; ++j) weights += t.b[j];
    for (int32_t j = 0; j < t.N + 2; ++j) errors += t.e[j];
    EXPECT_NEAR(weights, 1.0, 1e-15);
    EXPECT_NEAR(errors, 0.0, 1e-15);
    // Each stage's coefficients add up to its node.
    for (int32_t i = 0; i < t.N; ++i) {
      double sum = 0.0;
      for (int32_t j = 0; j <= i; ++j) sum += t.StageCoefficient(i, j);
      EXPECT_NEAR(sum, t.c[i], 1e-14) << i;
    }
    // The interpolant at theta = 1 gives the propagated solution.
    for (int32_t j = 0; j < t.N + 2; ++j) {
      double sum = 0.0;
      for (int32_t d = 0; d < t.D; ++d) sum += t.Interpolation(j, d);
      EXPECT_NEAR(sum, j <= t.N ? t.b[j] : 0.0, 1e-14) << j;
    }
  }
  EXPECT_EQ(TableauLength(5, 4), 75);
  EXPECT_EQ(TableauLength(2, 3), 29);
}

}  // namespace
}  // namespace kx
