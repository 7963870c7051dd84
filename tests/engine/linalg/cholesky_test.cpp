// Cholesky: empty and 1 x 1 matrices, the lower triangle ignored and
// returned as zeros, the Hermitian 2 x 2 formula with the diagonal's
// imaginary parts untouched, semidefinite and indefinite matrices refused,
// and random positive definite matrices by RᵀR = A.
#include "engine/linalg/cholesky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "tests/engine/linalg/real_matrix_helpers.h"

namespace kx {
namespace {

using testing::Matrix;

constexpr double kEps = 2.220446049250313e-16;

TEST(CholeskyTest, SmallCases) {
  EXPECT_TRUE(CholeskyReal(0, nullptr));
  Matrix a = {9};
  EXPECT_TRUE(CholeskyReal(1, a.data()));
  EXPECT_EQ(a[0], 3);
  for (double bad : {0.0, -4.0}) {
    a = {bad};
    EXPECT_FALSE(CholeskyReal(1, a.data())) << bad;
  }
  // [4 2; 2 5] with garbage below: R = [2 1; 0 2].
  a = {4, 2, 99, 5};
  ASSERT_TRUE(CholeskyReal(2, a.data()));
  EXPECT_EQ(a, (Matrix{2, 1, 0, 2}));
  // Semidefinite [1 1; 1 1]: the second pivot is exactly 0.
  a = {1, 1, 1, 1};
  EXPECT_FALSE(CholeskyReal(2, a.data()));
}

TEST(CholeskyTest, HermitianTwoByTwo) {
  // [a, b; conj b, c] with a = 4, b = 2 + 2i, c = 6: R = [√a, b/√a;
  // 0, √(c − |b|²/a)] = [2, 1 + i; 0, 2]. The diagonal's imaginary parts
  // (7 and −3 here) are neither read nor changed.
  Matrix re = {4, 2, 2, 6};
  Matrix im = {7, 2, -2, -3};
  ASSERT_TRUE(CholeskyComplex(re.data(), im.data(), 2));
  EXPECT_EQ(re, (Matrix{2, 1, 0, 2}));
  EXPECT_EQ(im, (Matrix{7, 1, 0, -3}));
  // |b|² = a·c (a = 4, b = 2 + 2i, c = 2): semidefinite, the second pivot
  // exactly 0.
  re = {4, 2, 2, 2};
  im = {0, 2, -2, 0};
  EXPECT_FALSE(CholeskyComplex(re.data(), im.data(), 2));
}

TEST(CholeskyTest, RandomPositiveDefinite) {
  for (int n : {7, 60}) {
    const Matrix b = testing::RandomMatrix(600 + n, n, n);
    Matrix a = testing::Multiply(testing::Transpose(b, n, n), b, n, n, n);
    for (int i = 0; i < n; ++i) a[i * n + i] += 0.1;
    Matrix r = a;
    ASSERT_TRUE(CholeskyReal(n, r.data()));
    for (int i = 1; i < n; ++i) {
      for (int j = 0; j < i; ++j) EXPECT_EQ(r[i * n + j], 0);
    }
    const Matrix rtr = testing::Multiply(testing::Transpose(r, n, n), r, n, n, n);
    EXPECT_LT(testing::FrobeniusDistance(rtr, a) / testing::FrobeniusNorm(a), 100.0 * n * kEps);
  }
}

}  // namespace
}  // namespace kx
