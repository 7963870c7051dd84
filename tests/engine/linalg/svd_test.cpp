// Singular value decompositions: real tall, square and wide matrices
// (A = U·S·Vᵀ, values descending and non-negative, the wide matrix's extra
// values zero), the same values without V, no rows at all, a budget of
// sweeps cut short reported as failure, the complex values through the
// real embedding, and the complex decomposition (full and economy U and V,
// wide matrices, elements near the ends of the double range) called
// through typed blocks.
#include "engine/linalg/svd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "tests/engine/linalg/complex_matrix_helpers.h"
#include "tests/engine/linalg/real_matrix_helpers.h"

namespace kx {
namespace {

using testing::Matrix;

// Checks the real and complex decompositions by multiplying the factors back together, so no
// expected factor is stored. Each Run helper copies its input, sizes the work area and gathers the
// outputs in a struct; the residual helpers then rebuild the matrix from that struct and compare
// it with the untouched original. Bounds are multiples of kEps that mostly grow with the matrix
// size. Complex factors travel as separate real and imaginary arrays and are joined only after the
// solver returns.
constexpr double kEps = 2.220446049250313e-16;

// All matrices are stored row by row. Without V the member v stays at its initial zeros, so only w
// and u carry results then.
struct RealSvd {
  bool converged = false;
  Matrix u;  // m x n
  std::vector<double> w;
  Matrix v;  // n x n
};

// The solver works in place: u goes in as a copy of A and comes out as U, which leaves the
// caller's a intact for the residual.
RealSvd RunSvdReal(const Matrix& a, int m, int n, bool wantV, int budget = 30) {
  RealSvd r{false, a, std::vector<double>(n), Matrix(static_cast<size_t>(n) * n)};
  // The extra element keeps the buffer non-empty even if the size function returns 0.
  std::vector<double> work(SvdRealWorkSize(n, wantV) + 1);
  r.converged = SvdRealWithSweepBudget(n, r.u.data(), m, r.w.data(),
                                       wantV ? r.v.data() : nullptr, work.data(), budget);
  return r;
}

// Needs a result computed with V: a v left at zero makes the product zero and the residual exactly
// 1. A must not be zero, since its norm is the divisor.
double SvdResidual(const Matrix& a, const RealSvd& r, int m, int n) {
  Matrix us = r.u;
  for (int i = 0; i < m; ++i) {
    // Scaling column k by w[k] forms U·S without building a diagonal matrix.
    for (int k = 0; k < n; ++k) us[i * n + k] *= r.w[k];
  }
  const Matrix back = testing::Multiply(us, testing::Transpose(r.v, n, n), m, n, n);
  return testing::FrobeniusDistance(back, a) / testing::FrobeniusNorm(a);
}

// A NaN fails too, because every comparison with it is false.
void ExpectDescendingNonNegative(const std::vector<double>& w) {
  for (size_t k = 0; k < w.size(); ++k) {
    EXPECT_GE(w[k], 0) << k;
    if (k > 0) {
      EXPECT_GE(w[k - 1], w[k]) << k;
    }
  }
}

TEST(SvdRealTest, TallSquareAndWideMatrices) {
  struct Shape {
    int m;
    int n;
  };
  for (const Shape s : {Shape{8, 5}, Shape{6, 6}, Shape{3, 7}}) {
    const Matrix a = testing::RandomMatrix(200 + s.m * 10 + s.n, s.m, s.n);
    const RealSvd r = RunSvdReal(a, s.m, s.n, true);
    ASSERT_TRUE(r.converged);
    ExpectDescendingNonNegative(r.w);
    EXPECT_LT(SvdResidual(a, r, s.m, s.n), 100.0 * s.m * kEps);
    EXPECT_LT(testing::OrthogonalityError(r.v, s.n, s.n), 100.0 * s.n * kEps);
    // Only here can the n columns of U be orthonormal: for 3 x 7 they would be seven columns of
    // length three.
    if (s.m >= s.n) {
      EXPECT_LT(testing::OrthogonalityError(r.u, s.m, s.n), 100.0 * s.m * kEps);
    }
    // The loop has work only for the wide shape: 3 x 7 has rank at most 3, so w[3] to w[6] must
    // vanish up to rounding.
    for (int k = std::min(s.m, s.n); k < s.n; ++k) EXPECT_LT(r.w[k], 1e-14) << k;
    // Without V: the same values, bit for bit.
    const RealSvd values = RunSvdReal(a, s.m, s.n, false);
    EXPECT_TRUE(values.converged);
    EXPECT_EQ(values.w, r.w);
  }
}

TEST(SvdRealTest, NoRows) {
  double none = 0;
  // The fills 5 and −1 differ from the expected zeros and identity, so both results must really be
  // written by the call.
  std::vector<double> w(3, 5);
  Matrix v(9, -1);
  std::vector<double> work(SvdRealWorkSize(3, true));
  EXPECT_TRUE(SvdReal(3, &none, 0, w.data(), v.data(), work.data()));
  EXPECT_EQ(w, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(v, testing::IdentityMatrix(3));
}

TEST(SvdRealTest, ExhaustedSweepsAreReported) {
  const Matrix a = testing::RandomMatrix(5, 10, 10);
  const RealSvd cut = RunSvdReal(a, 10, 10, true, 1);
  EXPECT_FALSE(cut.converged);
  for (double x : cut.w) EXPECT_TRUE(std::isfinite(x));  // the loop still completes
  // The same matrix converges with the default budget of 30, so the failure above comes from the
  // budget and not from the data.
  EXPECT_TRUE(RunSvdReal(a, 10, 10, true).converged);
}

// u is m x nu and v is n x nv; s has max(nu, nv) entries, of which the tests read the first
// min(nu, nv).
struct ComplexSvd {
  bool converged = false;
  std::vector<double> s;
  testing::CxMatrix u;
  testing::CxMatrix v;
};

// re and im are taken by value because the solver gets writable pointers, while the callers still
// need the originals for the residual.
ComplexSvd RunSvdFull(Matrix re, Matrix im, int m, int n, int nu, int nv) {
  ComplexSvd r;
  // An entry the solver leaves unwritten stays −1 and fails the non-negative check.
  r.s.assign(std::max(nu, nv), -1);
  Matrix ure(static_cast<size_t>(m) * nu), uim(ure.size());
  Matrix vre(static_cast<size_t>(n) * nv), vim(vre.size());
  std::vector<double> work(SvdFullWorkSize(m, n, true, true, nv));
  const ComplexSvdMatrices matrices{.m = m,
                                    .n = n,
                                    .re = re.data(),
                                    .im = im.data(),
                                    .s = r.s.data(),
                                    .ure = ure.data(),
                                    .uim = uim.data(),
                                    .nu = nu,
                                    .vre = vre.data(),
                                    .vim = vim.data(),
                                    .nv = nv};
  r.converged = SvdFull(matrices, work.data());
  r.u = testing::FromSplit(ure.data(), uim.data(), ure.size());
  r.v = testing::FromSplit(vre.data(), vim.data(), vre.size());
  return r;
}

// max |A − U·S·Vᴴ| over max |A| with the first k = min(nu, nv) columns,
// and the orthonormality of those columns.
double ComplexSvdResidual(const Matrix& re, const Matrix& im, const ComplexSvd& r, int m, int n,
                          int nu, int nv) {
  const int k = std::min(nu, nv);
  double worst = 0;
  double size = 0;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      std::complex<double> x = 0;
      for (int t = 0; t < k; ++t) x += r.u[i * nu + t] * r.s[t] * std::conj(r.v[j * nv + t]);
      const std::complex<double> a(re[i * n + j], im[i * n + j]);
      // Largest moduli replace the Frobenius norm here: for elements near 1e200 the squares would
      // reach 1e400, beyond the double range.
      worst = std::max(worst, std::abs(x - a));
      size = std::max(size, std::abs(a));
    }
  }
  // Largest element of |Qᴴ·Q − I|. It runs over all columns of each factor, also those past k,
  // such as the last two of V for 3 x 5 with nv = 5.
  const auto columnsError = [](const testing::CxMatrix& q, int rows, int cols) {
    double e = 0;
    for (int a = 0; a < cols; ++a) {
      for (int b = 0; b < cols; ++b) {
        std::complex<double> s = 0;
        for (int t = 0; t < rows; ++t) s += std::conj(q[t * cols + a]) * q[t * cols + b];
        e = std::max(e, std::abs(s - (a == b ? 1.0 : 0.0)));
      }
    }
    return e;
  };
  EXPECT_LT(columnsError(r.u, m, nu), 100 * std::max(m, n) * kEps);
  EXPECT_LT(columnsError(r.v, n, nv), 100 * std::max(m, n) * kEps);
  return worst / size;
}

TEST(SvdFullTest, FullAndEconomyFactors) {
  struct Case {
    int m;
    int n;
    int nu;
    int nv;
  };
  // The first three cases decompose the same 6 x 4 matrix, since the generator arguments depend
  // only on m and n: full U, economy U, then a V cut to two columns.
  const Case cases[] = {{6, 4, 6, 4}, {6, 4, 4, 4}, {6, 4, 4, 2}, {3, 5, 3, 3}, {3, 5, 3, 5}};
  for (const Case& c : cases) {
    const Matrix re = testing::RandomMatrix(300 + c.m, c.m, c.n);
    const Matrix im = testing::RandomMatrix(400 + c.n, c.m, c.n);
    const ComplexSvd r = RunSvdFull(re, im, c.m, c.n, c.nu, c.nv);
    ASSERT_TRUE(r.converged);
    const int k = std::min(c.nu, c.nv);
    ExpectDescendingNonNegative(std::vector<double>(r.s.begin(), r.s.begin() + k));
    // With fewer than min(m, n) columns the product is only a partial sum: 6 x 4 with nv = 2 drops
    // two of four terms, so no small residual can be expected.
    if (k == std::min(c.m, c.n)) {
      EXPECT_LT(ComplexSvdResidual(re, im, r, c.m, c.n, c.nu, c.nv), 100 * 6 * kEps)
          << c.m << "x" << c.n << " " << c.nu << "/" << c.nv;
    }
  }
}

TEST(SvdFullTest, ValuesAgreeWithTheRealEmbedding) {
  const int m = 5;
  const int n = 4;
  const Matrix re = testing::RandomMatrix(55, m, n);
  const Matrix im = testing::RandomMatrix(56, m, n);
  std::vector<double> s(n);
  std::vector<double> work(SingularValuesComplexWorkSize(m, n));
  // For 5 x 4 this is 80 + 20 + 1 = 101; the 80 equals the element count of the 10 x 8 real
  // embedding.
  EXPECT_EQ(SingularValuesComplexWorkSize(m, n), 4 * m * n + 5 * n + 1);
  ASSERT_TRUE(SingularValuesComplex(re.data(), im.data(), m, n, s.data(), work.data()));
  const ComplexSvd r = RunSvdFull(re, im, m, n, n, n);
  // The tolerance scales with the largest value, because rounding errors in the small values are
  // relative to the norm of the matrix.
  for (int k = 0; k < n; ++k) EXPECT_NEAR(s[k], r.s[k], 1e-14 * r.s[0]) << k;
  // A real matrix: the values of SvdReal.
  const Matrix zero(re.size(), 0.0);
  ASSERT_TRUE(SingularValuesComplex(re.data(), zero.data(), m, n, s.data(), work.data()));
  const RealSvd real = RunSvdReal(re, m, n, false);
  for (int k = 0; k < n; ++k) EXPECT_NEAR(s[k], real.w[k], 1e-14 * real.w[0]) << k;
}

TEST(SvdFullTest, ElementsNearTheEndsOfTheRange) {
  const int m = 5;
  const int n = 3;
  const Matrix re = testing::RandomMatrix(57, m, n);
  const Matrix im = testing::RandomMatrix(58, m, n);
  const ComplexSvd plain = RunSvdFull(re, im, m, n, n, n);
  // 1e−150: squared column norms fall below the skip threshold 1e−292.
  for (double f : {1e200, 1e-200, 1e-150}) {
    const Matrix sre = testing::Scaled(re, f);
    const Matrix sim = testing::Scaled(im, f);
    const ComplexSvd r = RunSvdFull(sre, sim, m, n, n, n);
    ASSERT_TRUE(r.converged) << f;
    // Scaling A by f scales the values by f and nothing else, so dividing by f must give back the
    // unscaled result.
    for (int k = 0; k < n; ++k) EXPECT_NEAR(r.s[k] / f, plain.s[k], 1e-14) << f << ":" << k;
    EXPECT_LT(ComplexSvdResidual(sre, sim, r, m, n, n, n), 100 * m * kEps) << f;
  }
}

}  // namespace
}  // namespace kx
