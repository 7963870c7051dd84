// Sylvester and discrete Lyapunov solvers: the worked cases (1 x 1, lyap of
// diag(−1, −2), dlyap with A = 0), a B whose Schur form has a 2 x 2 block,
// rectangular and Lyapunov-form random equations by their residuals (with
// a work area full of NaN, as unwritten cells of the data stack may be),
// the work size in 64 bits, and the refusal of an empty order.
#include "engine/linalg/sylvester.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/linalg/real_matrix_helpers.h"

namespace kx {
namespace {

using testing::Matrix;

constexpr double kEps = 2.220446049250313e-16;

// X with A·X + X·B + Q = 0 (B empty: Aᵀ); false when the solver fails.
bool Solve(const Matrix& a, const Matrix& b, const Matrix& q, int m, int n, Matrix* x) {
  Matrix aw = a;
  Matrix bw = b;
  *x = q;
  // The work area comes from the data stack with whatever it held: NaN
  // shows any cell read before it is written.
  std::vector<double> work(SylvesterWorkSize(n, m), std::nan(""));
  return SolveSylvester(m, n, aw.data(), b.empty() ? nullptr : bw.data(), x->data(), work.data());
}

// ‖A·X + X·B + Q‖ / ((‖A‖ + ‖B‖)·‖X‖ + ‖Q‖).
double SylvesterResidual(const Matrix& a, const Matrix& b0, const Matrix& q, const Matrix& x,
                         int m, int n) {
  const Matrix b = b0.empty() ? testing::Transpose(a, m, m) : b0;
  const Matrix ax = testing::Multiply(a, x, m, m, n);
  const Matrix xb = testing::Multiply(x, b, m, n, n);
  Matrix r(q.size());
  for (size_t k = 0; k < r.size(); ++k) r[k] = ax[k] + xb[k] + q[k];
  return testing::FrobeniusNorm(r) /
         ((testing::FrobeniusNorm(a) + testing::FrobeniusNorm(b)) * testing::FrobeniusNorm(x) +
          testing::FrobeniusNorm(q));
}

TEST(SolveSylvesterTest, WorkedCases) {
  Matrix x;
  ASSERT_TRUE(Solve({2}, {3}, {10}, 1, 1, &x));
  EXPECT_NEAR(x[0], -2, 1e-15);  // −Q/(A + B)
  ASSERT_TRUE(Solve({-1, 0, 0, -2}, {}, {1, 0, 0, 1}, 2, 2, &x));
  EXPECT_NEAR(x[0], 0.5, 1e-15);
  EXPECT_NEAR(x[1], 0, 1e-15);
  EXPECT_NEAR(x[2], 0, 1e-15);
  EXPECT_NEAR(x[3], 0.25, 1e-15);
}

TEST(SolveSylvesterTest, ComplexEigenvaluesOfBAreSolvedInPairs) {
  // B = [[0, −2, 0], [1, 0, 0], [0, 0, 1]]: eigenvalues ±i·√2 and 1.
  const Matrix a = {-3, 1, 0.5, 0, -2, 1, 0.25, 0, -4};
  const Matrix b = {0, -2, 0, 1, 0, 0, 0, 0, 1};
  const Matrix q = testing::RandomMatrix(9, 3, 3);
  Matrix x;
  ASSERT_TRUE(Solve(a, b, q, 3, 3, &x));
  EXPECT_LT(SylvesterResidual(a, b, q, x, 3, 3), 100 * 3 * kEps);
}

TEST(SolveSylvesterTest, RandomEquations) {
  struct Case {
    int m;
    int n;
    bool withB;
  };
  for (const Case& c : {Case{7, 5, true}, Case{4, 9, true}, Case{12, 12, false}}) {
    const Matrix a = testing::RandomMatrix(70 + c.m, c.m, c.m);
    const Matrix b = c.withB ? testing::RandomMatrix(80 + c.n, c.n, c.n) : Matrix{};
    const Matrix q = testing::RandomMatrix(90, c.m, c.n);
    Matrix x;
    ASSERT_TRUE(Solve(a, b, q, c.m, c.n, &x));
    EXPECT_LT(SylvesterResidual(a, b, q, x, c.m, c.n), 100.0 * c.m * kEps) << c.m << "x" << c.n;
  }
}

TEST(SolveSylvesterTest, WorkSizeAndEmptyOrders) {
  EXPECT_EQ(SylvesterWorkSize(10, 1), 121);
  EXPECT_EQ(SylvesterWorkSize(2, 2), 7 * 4 + 4 * 2);
  // Past 2^31 − 1 long before the orders are: 3·9e8 + 4·9e8 + 4·30000.
  EXPECT_EQ(SylvesterWorkSize(30000, 30000), int64_t{6300120000});
  double cell = 0;
  Matrix x = {1};
  EXPECT_FALSE(SolveSylvester(0, 1, &cell, &cell, x.data(), &cell));
  EXPECT_FALSE(SolveSylvester(1, 0, &cell, &cell, x.data(), &cell));
  EXPECT_EQ(x[0], 1);
}

TEST(SolveDiscreteLyapunovTest, ZeroMatrixAndRandomStableMatrix) {
  const int n = 3;
  Matrix a(9, 0.0);
  const Matrix q = testing::SymmetricPart(testing::RandomMatrix(3, n, n), n);
  Matrix x = q;
  std::vector<double> work(SylvesterWorkSize(n, n), std::nan(""));
  ASSERT_TRUE(SolveDiscreteLyapunov(n, a.data(), x.data(), work.data()));
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(x[k], q[k], 1e-15) << k;
  // A with spectral radius below 1: A·X·Aᵀ − X + Q = 0.
  const int m = 8;
  const Matrix a0 = testing::Scaled(testing::RandomMatrix(33, m, m), 0.2);
  const Matrix q0 = testing::RandomMatrix(34, m, m);
  Matrix aw = a0;
  x = q0;
  work.assign(SylvesterWorkSize(m, m), 0);
  ASSERT_TRUE(SolveDiscreteLyapunov(m, aw.data(), x.data(), work.data()));
  const Matrix axat = testing::Multiply(testing::Multiply(a0, x, m, m, m),
                                        testing::Transpose(a0, m, m), m, m, m);
  Matrix r(q0.size());
  for (size_t k = 0; k < r.size(); ++k) r[k] = axat[k] - x[k] + q0[k];
  EXPECT_LT(testing::FrobeniusNorm(r) / testing::FrobeniusNorm(x), 100.0 * m * kEps);
}

}  // namespace
}  // namespace kx
