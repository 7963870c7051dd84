// Householder QR: a 1 x n matrix (R = −A, Q = (−1)), the zero matrix with
// pivoting left alone, ties going to the lower index, full and economy Q,
// pivoted random and Kahan matrices (|diag R| non-increasing: the norms
// that cancel are computed again), complex factorisations at ordinary
// sizes and near the ends of the double range, and the clearing of the
// lower triangle.
#include "engine/linalg/qr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "tests/engine/linalg/complex_matrix_helpers.h"
#include "tests/engine/linalg/real_matrix_helpers.h"

namespace kx {
namespace {

using testing::Matrix;

constexpr double kEps = 2.220446049250313e-16;

struct RealQr {
  Matrix r;  // A after the call
  std::vector<double> beta;
  std::vector<int32_t> perm;
  Matrix q;  // m x q
};

RealQr RunQr(const Matrix& a, int m, int n, bool pivot, int qcols) {
  RealQr f{a, std::vector<double>(std::min(m, n), 0.0), std::vector<int32_t>(n, -1), {}};
  std::vector<double> work(QrWorkSize(m, n, pivot, false));
  QrHouseholderReal(n, f.r.data(), m, f.beta.data(), pivot ? f.perm.data() : nullptr, work.data());
  f.q.assign(static_cast<size_t>(m) * qcols, -1);
  QrFormQReal(m, qcols, f.q.data(), f.r.data(), n, f.beta.data());
  ZeroBelowDiagonal(f.r.data(), n, m);
  return f;
}

// ‖A·P − Q·R‖/‖A‖ with the full Q (m x m).
double QrResidual(const Matrix& a, const RealQr& f, int m, int n) {
  Matrix ap(a.size());
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) ap[i * n + j] = a[i * n + (f.perm[0] >= 0 ? f.perm[j] : j)];
  }
  return testing::FrobeniusDistance(testing::Multiply(f.q, f.r, m, m, n), ap) /
         testing::FrobeniusNorm(a);
}

TEST(QrHouseholderTest, SingleRowAndZeroMatrix) {
  RealQr f = RunQr({3, -1, 2}, 1, 3, false, 1);
  EXPECT_EQ(f.r, (Matrix{-3, 1, -2}));
  EXPECT_EQ(f.q, (Matrix{-1}));
  EXPECT_EQ(f.beta[0], 2);
  // Pivoting on zeros: no step, identity order, nothing changed.
  Matrix zero(12, 0.0);
  std::vector<double> beta(3, 42);
  std::vector<int32_t> perm(4, -1);
  std::vector<double> work(QrWorkSize(3, 4, true, false));
  QrHouseholderReal(4, zero.data(), 3, beta.data(), perm.data(), work.data());
  EXPECT_EQ(zero, Matrix(12, 0.0));
  EXPECT_EQ(perm, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(beta, (std::vector<double>{42, 42, 42}));
}

TEST(QrHouseholderTest, TiesGoToTheLowerIndex) {
  // Columns 1 and 2 both have norm 5, column 0 less.
  const Matrix a = {1, 3, 4, 1, 4, 3};
  const RealQr f = RunQr(a, 2, 3, true, 2);
  EXPECT_EQ(f.perm[0], 1);
  EXPECT_NEAR(std::fabs(f.r[0]), 5, 1e-15);
  EXPECT_LT(QrResidual(a, f, 2, 3), 10 * kEps);
}

TEST(QrHouseholderTest, FullAndEconomyQ) {
  const Matrix a = testing::RandomMatrix(42, 4, 2);
  const RealQr full = RunQr(a, 4, 2, false, 4);
  const RealQr economy = RunQr(a, 4, 2, false, 2);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 2; ++j) EXPECT_EQ(full.q[i * 4 + j], economy.q[i * 2 + j]);
  }
  EXPECT_LT(testing::OrthogonalityError(full.q, 4, 4), 10 * kEps);
  EXPECT_LT(QrResidual(a, full, 4, 2), 10 * kEps);
  // R's first two rows from the economy Q reproduce A as well.
  const Matrix r2(economy.r.begin(), economy.r.begin() + 4);
  EXPECT_LT(testing::FrobeniusDistance(testing::Multiply(economy.q, r2, 4, 2, 2), a), 10 * kEps);
}

void ExpectNonIncreasingDiagonal(const Matrix& r, int m, int n, double tol) {
  const int k = std::min(m, n);
  for (int i = 0; i + 1 < k; ++i) {
    const double here = std::fabs(r[i * n + i]);
    const double next = std::fabs(r[(i + 1) * n + i + 1]);
    EXPECT_GE(here * (1 + tol), next) << i;
  }
}

TEST(QrHouseholderTest, PivotedFactorisations) {
  const Matrix a = testing::RandomMatrix(17, 9, 6);
  const RealQr f = RunQr(a, 9, 6, true, 9);
  ExpectNonIncreasingDiagonal(f.r, 9, 6, 0);
  EXPECT_LT(QrResidual(a, f, 9, 6), 100 * 9 * kEps);
  EXPECT_LT(testing::OrthogonalityError(f.q, 9, 9), 100 * 9 * kEps);
  // Kahan (c = 0.5, n = 150: diagonal down to about 4e−10) and a matrix of
  // nearly equal columns beside two small ones: downdated norms cancel, and
  // without computing them again the pivots come out of order.
  const Matrix k = testing::Kahan(150, 0.5);
  const RealQr g = RunQr(k, 150, 150, true, 150);
  ExpectNonIncreasingDiagonal(g.r, 150, 150, 1e-12);
  EXPECT_LT(QrResidual(k, g, 150, 150), 100.0 * 150 * kEps);
  const Matrix noise = testing::RandomMatrix(23, 20, 8);
  Matrix d(160);
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 6; ++j) d[i * 8 + j] = noise[i * 8] + 1e-10 * noise[i * 8 + j];
    d[i * 8 + 6] = 3e-9 * noise[i * 8 + 6];
    d[i * 8 + 7] = 3e-9 * noise[i * 8 + 7];
  }
  const RealQr h = RunQr(d, 20, 8, true, 20);
  ExpectNonIncreasingDiagonal(h.r, 20, 8, 1e-12);
  EXPECT_LT(QrResidual(d, h, 20, 8), 100.0 * 20 * kEps);
}

testing::CxMatrix ToCx(const Matrix& re, const Matrix& im) {
  return testing::FromSplit(re.data(), im.data(), re.size());
}

// A·P = Q·R for a complex m x n matrix (Q full, m x m), relative to ‖A‖.
double ComplexQrResidual(const Matrix& re0, const Matrix& im0, int m, int n, bool pivot) {
  Matrix re = re0;
  Matrix im = im0;
  std::vector<double> beta(std::min(m, n));
  std::vector<int32_t> perm(n);
  std::vector<double> work(QrWorkSize(m, n, pivot, true));
  QrHouseholderComplex(n, re.data(), im.data(), m, beta.data(), pivot ? perm.data() : nullptr,
                       work.data());
  Matrix qre(static_cast<size_t>(m) * m), qim(static_cast<size_t>(m) * m);
  QrFormQComplex(m, m, re.data(), im.data(), n, beta.data(), qre.data(), qim.data());
  ZeroBelowDiagonal(re.data(), n, m);
  ZeroBelowDiagonal(im.data(), n, m);
  const testing::CxMatrix q = ToCx(qre, qim);
  const testing::CxMatrix r = ToCx(re, im);
  const testing::CxMatrix a = ToCx(re0, im0);
  double worst = 0;
  double size = 0;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      std::complex<double> s = 0;
      for (int t = 0; t < m; ++t) s += q[i * m + t] * r[t * n + j];
      const std::complex<double> want = a[i * n + (pivot ? perm[j] : j)];
      worst = std::max(worst, std::abs(s - want));
      size = std::max(size, std::abs(want));
    }
  }
  double unitary = 0;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) {
      std::complex<double> s = 0;
      for (int t = 0; t < m; ++t) s += std::conj(q[t * m + i]) * q[t * m + j];
      unitary = std::max(unitary, std::abs(s - (i == j ? 1.0 : 0.0)));
    }
  }
  EXPECT_LT(unitary, 100 * m * kEps);
  return worst / size;
}

TEST(QrHouseholderTest, ComplexFactorisations) {
  const int m = 7;
  const int n = 5;
  const Matrix re = testing::RandomMatrix(71, m, n);
  const Matrix im = testing::RandomMatrix(72, m, n);
  EXPECT_LT(ComplexQrResidual(re, im, m, n, false), 100 * m * kEps);
  EXPECT_LT(ComplexQrResidual(re, im, m, n, true), 100 * m * kEps);
  EXPECT_LT(ComplexQrResidual(re, im, 3, 5, true), 100 * m * kEps);  // wide
  // Squared moduli beyond the double range, both ends.
  for (double f : {1e200, 1e-200}) {
    EXPECT_LT(ComplexQrResidual(testing::Scaled(re, f), testing::Scaled(im, f), m, n, true),
              100 * m * kEps)
        << f;
    EXPECT_LT(ComplexQrResidual(testing::Scaled(re, f), testing::Scaled(im, f), m, n, false),
              100 * m * kEps)
        << f;
  }
}

TEST(QrHouseholderTest, RealPivotingNearTheEndsOfTheRange) {
  // The residual is taken on R/f, so that the test's own sums of squares
  // stay in range.
  const Matrix a = testing::RandomMatrix(19, 6, 4);
  for (double f : {1e200, 1e-200}) {
    RealQr g = RunQr(testing::Scaled(a, f), 6, 4, true, 6);
    ExpectNonIncreasingDiagonal(g.r, 6, 4, 0);
    g.r = testing::Scaled(g.r, 1 / f);
    EXPECT_LT(QrResidual(a, g, 6, 4), 100 * 6 * kEps) << f;
  }
}

TEST(ZeroBelowDiagonalTest, WideAndTall) {
  Matrix wide(12, 1.0);  // 3 x 4
  ZeroBelowDiagonal(wide.data(), 4, 3);
  EXPECT_EQ(wide, (Matrix{1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 1}));
  Matrix tall(12, 1.0);  // 4 x 3
  ZeroBelowDiagonal(tall.data(), 3, 4);
  EXPECT_EQ(tall, (Matrix{1, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0}));
}

}  // namespace
}  // namespace kx
