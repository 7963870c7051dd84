// Matrix exponential and scalar-to-matrix powers: the row-sum norms, exact
// results (A = 0, a nilpotent A whose Padé sums and squarings are exact,
// 1^A), scalars across the scaling thresholds, a rotation, complex
// matrices, NaN, and powers of real, negative and imaginary bases.
#include "engine/linalg/matrix_exp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "tests/engine/linalg/complex_matrix_helpers.h"

namespace kx {
namespace {

using testing::Cx;
using testing::CxMatrix;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> ExpReal(std::vector<double> a, int n) {
  std::vector<double> x(n * n, -1), work(n * (2 * n + 1));
  MatrixExpReal(n, a.data(), x.data(), work.data());
  return x;
}

CxMatrix ExpComplex(const CxMatrix& a, int n) {
  std::vector<double> s = testing::ToSplit(a);
  std::vector<double> x(2 * n * n, -1), work(n * (4 * n + 2));
  MatrixExpComplex(n, s.data(), x.data(), work.data());
  return testing::FromSplit(x);
}

TEST(MatrixExpTest, RowSumNorms) {
  const std::vector<double> a = {1, -2, 3, 4};
  EXPECT_EQ(MatrixNorm1Real(a.data(), 2), 7);
  EXPECT_EQ(MatrixNorm1Real(a.data(), 0), 0);
  const std::vector<double> withNaN = {1, 2, kNaN, 0, 5, 6, 7, 8, 9};
  EXPECT_TRUE(std::isnan(MatrixNorm1Real(withNaN.data(), 3)));
  // |3 + 4i| + 0 = 5 against |1| + |i| = 2.
  const std::vector<double> re = {3, 0, 1, 0};
  const std::vector<double> im = {4, 0, 0, 1};
  EXPECT_EQ(MatrixNorm1Complex(re.data(), im.data(), 2), 5);
}

TEST(MatrixExpTest, ExactResults) {
  // A = 0 gives I exactly.
  EXPECT_EQ(ExpReal({0, 0, 0, 0, 0, 0, 0, 0, 0}, 3),
            (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(ExpComplex(CxMatrix(4, 0.0), 2), testing::Identity(2));
  // exp([0 1; 0 0]) = [1 1; 0 1]: scaled by 4, A² = 0, the Padé quotient
  // [1 1/4; 0 1] and two squarings are exact.
  EXPECT_EQ(ExpReal({0, 1, 0, 0}, 2), (std::vector<double>{1, 1, 0, 1}));
  EXPECT_EQ(ExpComplex({0, 1, 0, 0}, 2), (CxMatrix{1, 1, 0, 1}));
  // 1^A = I: A is multiplied by log 1 = 0.
  std::vector<double> a = {1, 2, 3, 4}, x(4), work(10);
  ScalarPowerMatrixReal(1, a.data(), 2, x.data(), work.data());
  EXPECT_EQ(x, (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(a, (std::vector<double>{0, 0, 0, 0}));
}

TEST(MatrixExpTest, ScalarsAcrossTheScalingThresholds) {
  // ν just below 1/2 (no scaling), 1/2 (one squaring), and larger.
  for (double v : {0.49999999999999994, 0.5, -0.7, 3.0, 10.0, -20.0}) {
    const std::vector<double> x = ExpReal({v}, 1);
    EXPECT_NEAR(x[0], std::exp(v), 2e-14 * std::exp(v)) << v;
  }
}

TEST(MatrixExpTest, MatricesWithKnownExponentials) {
  // A diagonal stays diagonal.
  std::vector<double> x = ExpReal({1, 0, 0, 2}, 2);
  EXPECT_NEAR(x[0], std::exp(1.0), 4e-15 * std::exp(1.0));
  EXPECT_NEAR(x[3], std::exp(2.0), 4e-15 * std::exp(2.0));
  EXPECT_EQ(x[1], 0);
  EXPECT_EQ(x[2], 0);
  // A rotation generator.
  x = ExpReal({0, -1, 1, 0}, 2);
  const double c = std::cos(1.0);
  const double s = std::sin(1.0);
  const std::vector<double> rotation = {c, -s, s, c};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(x[k], rotation[k], 1e-15);
  // Complex: exp([i 1; 0 i]) = e^i·[1 1; 0 1].
  const Cx e = std::exp(Cx(0, 1));
  EXPECT_LT(testing::MaxDistance(ExpComplex({Cx(0, 1), 1, 0, Cx(0, 1)}, 2), CxMatrix{e, e, 0, e}),
            1e-14);
  // A NaN spreads everywhere.
  for (double v : ExpReal({1, kNaN, 0, 1}, 2)) EXPECT_TRUE(std::isnan(v));
}

TEST(MatrixExpTest, LargeNormsAreScaledFarEnough) {
  // ‖A‖∞ = 2^31: b = 2^33 keeps the approximant in range, and e^A is the
  // rotation by 2^31 radians (to about ‖A‖·ε, the conditioning of the
  // doublings).
  const double t = 2147483648.0;
  const std::vector<double> x = ExpReal({0, t, -t, 0}, 2);
  const std::vector<double> rotation = {std::cos(t), std::sin(t), -std::sin(t), std::cos(t)};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(x[k], rotation[k], 1e-5) << k;
  EXPECT_NEAR(x[0] * x[0] + x[2] * x[2], 1, 1e-5);
  EXPECT_NEAR(x[0] * x[1] + x[2] * x[3], 0, 1e-5);
  // A norm that is not finite leaves b = 1: no endless doubling.
  EXPECT_TRUE(std::isnan(ExpReal({std::numeric_limits<double>::infinity()}, 1)[0]));
}

TEST(MatrixExpTest, ScalarPowersOfMatrices) {
  // 2^[1 0; 0 2] = [2 0; 0 4].
  std::vector<double> a = {1, 0, 0, 2}, x(4), work(10);
  ScalarPowerMatrixReal(2, a.data(), 2, x.data(), work.data());
  EXPECT_NEAR(x[0], 2, 1e-15);
  EXPECT_NEAR(x[3], 4, 1e-14);
  EXPECT_EQ(x[1], 0);
  EXPECT_EQ(x[2], 0);
  // (−1)^[1 0; 0 2] = diag(−1, 1) through θ = π.
  std::vector<double> ac = {1, 0, 0, 2, 0, 0, 0, 0}, xc(8), workc(20);
  ScalarPowerMatrixComplex(ac.data(), 2, xc.data(), workc.data(), -1, 0);
  EXPECT_LT(testing::MaxDistance(testing::FromSplit(xc), CxMatrix{-1, 0, 0, 1}), 1e-14);
  // (2i)^I = 2i·I.
  ac = {1, 0, 0, 1, 0, 0, 0, 0};
  ScalarPowerMatrixComplex(ac.data(), 2, xc.data(), workc.data(), 0, 2);
  EXPECT_LT(testing::MaxDistance(testing::FromSplit(xc), CxMatrix{Cx(0, 2), 0, 0, Cx(0, 2)}),
            1e-15);
  // z^(1 + i) for a 1 x 1 matrix.
  std::vector<double> one = {1, 1}, xo(2), worko(6);
  ScalarPowerMatrixComplex(one.data(), 1, xo.data(), worko.data(), 3, -1);
  EXPECT_LT(std::abs(Cx(xo[0], xo[1]) - std::pow(Cx(3, -1), Cx(1, 1))), 1e-14);
}

}  // namespace
}  // namespace kx
