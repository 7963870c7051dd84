// Symmetric Jacobi: a diagonal matrix comes back in order with V = I, the
// strict lower triangle is ignored (and untouched), V may be null, n = 1,
// random symmetric matrices satisfy A·V = V·D with orthogonal V, and the
// known spectra of Rosser's matrix and of W21+.
#include "engine/linalg/jacobi_eig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/engine/linalg/real_matrix_helpers.h"

namespace kx {
namespace {

using testing::Matrix;

struct JacobiResult {
  std::vector<double> d;
  Matrix v;
  Matrix a;  // A after the call
};

JacobiResult RunJacobi(const Matrix& a, int n, bool wantV = true) {
  JacobiResult r{std::vector<double>(n), Matrix(static_cast<size_t>(n) * n, -1.0), a};
  std::vector<double> work(2 * n);
  JacobiEigSymmetric(n, r.a.data(), r.d.data(), wantV ? r.v.data() : nullptr, work.data());
  return r;
}

TEST(JacobiEigSymmetricTest, DiagonalMatrixInOrderWithIdentityVectors) {
  const Matrix a = {3, 0, 0, 0, -1, 0, 0, 0, 2};
  const JacobiResult r = RunJacobi(a, 3);
  EXPECT_EQ(r.d, (std::vector<double>{3, -1, 2}));
  EXPECT_EQ(r.v, testing::IdentityMatrix(3));
  const JacobiResult one = RunJacobi({-4}, 1);
  EXPECT_EQ(one.d, (std::vector<double>{-4}));
  EXPECT_EQ(one.v, (Matrix{1}));
}

TEST(JacobiEigSymmetricTest, LowerTriangleIgnoredAndUntouched) {
  // Upper triangle of [2 1; 1 2] (eigenvalues 1 and 3), garbage below.
  const Matrix a = {2, 1, 77, 2};
  const JacobiResult r = RunJacobi(a, 2);
  std::vector<double> d = r.d;
  std::sort(d.begin(), d.end());
  EXPECT_NEAR(d[0], 1, 1e-15);
  EXPECT_NEAR(d[1], 3, 1e-15);
  EXPECT_EQ(r.a[2], 77);
  // Without V the values are the same.
  EXPECT_EQ(RunJacobi(a, 2, false).d, r.d);
}

TEST(JacobiEigSymmetricTest, RandomSymmetricMatricesDecompose) {
  for (int n : {5, 30}) {
    const Matrix a = testing::SymmetricPart(testing::RandomMatrix(40 + n, n, n), n);
    const JacobiResult r = RunJacobi(a, n);
    Matrix vd = r.v;
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < n; ++k) vd[i * n + k] *= r.d[k];
    }
    const double residual =
        testing::FrobeniusDistance(testing::Multiply(a, r.v, n, n, n), vd) /
        (testing::FrobeniusNorm(a) * testing::FrobeniusNorm(r.v));
    EXPECT_LT(residual, 100.0 * n * 2.220446049250313e-16) << n;
    EXPECT_LT(testing::OrthogonalityError(r.v, n, n), 100.0 * n * 2.220446049250313e-16) << n;
  }
}

TEST(JacobiEigSymmetricTest, KnownSpectra) {
  const double rosser[] = {-1020.049018429997, 0, 0.09804864072157216, 1000, 1000,
                           1019.901951359278,  1020, 1020.049018429997};
  std::vector<double> d = RunJacobi(testing::Rosser(), 8).d;
  std::sort(d.begin(), d.end());
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(d[k], rosser[k], 5e-12) << k;
  // W21+: the two largest eigenvalues agree to about 1e−14.
  d = RunJacobi(testing::WilkinsonPlus21(), 21).d;
  std::sort(d.begin(), d.end());
  EXPECT_NEAR(d[19], 10.746194182903322, 1e-13);
  EXPECT_NEAR(d[20], 10.746194182903393, 1e-13);
}

}  // namespace
}  // namespace kx
