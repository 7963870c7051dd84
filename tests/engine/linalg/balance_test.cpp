// Balancing by powers of two: the worked 2 x 2 example (real, and with its
// large element imaginary), a diagonal matrix and a matrix with a zero row
// left alone, and the similarity D⁻¹·A·D holding exactly.
#include "engine/linalg/balance.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/linalg/real_matrix_helpers.h"

namespace kx {
namespace {

using testing::Matrix;

TEST(BalanceMatrixTest, WorkedExamples) {
  Matrix a = {1, 1024, 1.0 / 1024, 1};
  std::vector<double> scale(2);
  BalanceMatrix(2, a.data(), nullptr, scale.data());
  EXPECT_EQ(a, (Matrix{1, 2, 0.5, 1}));
  EXPECT_EQ(scale, (std::vector<double>{64, 0.125}));
  // The same sums with the large element imaginary.
  Matrix re = {1, 0, 1.0 / 1024, 1};
  Matrix im = {0, 1024, 0, 0};
  BalanceMatrix(2, re.data(), im.data(), scale.data());
  EXPECT_EQ(re, (Matrix{1, 0, 0.5, 1}));
  EXPECT_EQ(im, (Matrix{0, 2, 0, 0}));
  EXPECT_EQ(scale, (std::vector<double>{64, 0.125}));
}

TEST(BalanceMatrixTest, NothingToDo) {
  Matrix d = {5, 0, 0, 0, 1e-9, 0, 0, 0, 3e7};
  const Matrix d0 = d;
  std::vector<double> scale(3);
  BalanceMatrix(3, d.data(), nullptr, scale.data());
  EXPECT_EQ(d, d0);
  EXPECT_EQ(scale, (std::vector<double>{1, 1, 1}));
  // Row 1 is zero: its factor stays 1 whatever its column holds.
  Matrix z = {1, 1e6, 0, 0, 0, 0, 0, 1e6, 1};
  BalanceMatrix(3, z.data(), nullptr, scale.data());
  EXPECT_EQ(scale[1], 1);
}

TEST(BalanceMatrixTest, SimilarityIsExact) {
  const int n = 5;
  Matrix a = testing::RandomMatrix(5, n, n);
  for (int j = 0; j < n; ++j) a[1 * n + j] *= 1e6;  // a heavy row
  for (int i = 0; i < n; ++i) a[i * n + 3] *= 1e-5;  // a light column
  Matrix b = a;
  std::vector<double> scale(n);
  BalanceMatrix(n, b.data(), nullptr, scale.data());
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) EXPECT_EQ(b[i * n + j], a[i * n + j] * scale[j] / scale[i]);
  }
  EXPECT_LT(testing::FrobeniusNorm(b), testing::FrobeniusNorm(a));
}

}  // namespace
}  // namespace kx
