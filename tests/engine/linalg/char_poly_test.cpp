// Polynomials from roots and characteristic polynomials: exact expansions,
// the conjugate pairing (paired, unpaired, NaN, empty), the complex
// reduction with a zero pivot (block upper triangular matrices, whose
// polynomial is the product of the blocks'), and the real and complex
// routes agreeing on a real matrix.
#include "engine/linalg/char_poly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "tests/engine/linalg/real_matrix_helpers.h"

namespace kx {
namespace {

using Cx = std::complex<double>;

TEST(PolyFromRootsTest, RealAndComplexExpansions) {
  const double roots[] = {1, 2, 3};
  std::vector<double> c(4);
  PolyFromRealRoots(3, roots, c.data());
  EXPECT_EQ(c, (std::vector<double>{1, -6, 11, -6}));
  PolyFromRealRoots(0, roots, c.data());
  EXPECT_EQ(c[0], 1);

  struct Case {
    std::vector<double> re;
    std::vector<double> im;
    bool paired;
    std::vector<Cx> coefficients;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {{1, 1}, {2, -2}, true, {1, -2, 5}},
      {{1, 3}, {2, -2}, false, {1, {-4, 0}, {7, 4}}},
      {{0.5, -1, 0.5}, {-1, 0, 1}, true, {1, 0, 0.25, 1.25}},
      {{}, {}, true, {1}},
  };
  for (const Case& k : cases) {
    const int n = static_cast<int>(k.re.size());
    std::vector<double> cre(n + 1), cim(n + 1);
    EXPECT_EQ(PolyFromComplexRoots(k.re.data(), k.im.data(), n, cre.data(), cim.data()), k.paired);
    for (int i = 0; i <= n; ++i) {
      EXPECT_EQ(cre[i], k.coefficients[i].real()) << n << ":" << i;
      EXPECT_EQ(cim[i], k.coefficients[i].imag()) << n << ":" << i;
    }
  }
  // A real root with a NaN imaginary part pairs with nothing.
  const double re[] = {2, 2};
  const double im[] = {nan, nan};
  std::vector<double> cre(3), cim(3);
  EXPECT_FALSE(PolyFromComplexRoots(re, im, 2, cre.data(), cim.data()));
}

std::vector<Cx> RunCharPolyComplex(const std::vector<Cx>& a, int n) {
  std::vector<double> re(n * n), im(n * n);
  for (int k = 0; k < n * n; ++k) {
    re[k] = a[k].real();
    im[k] = a[k].imag();
  }
  std::vector<double> cre(n + 1), cim(n + 1);
  std::vector<double> work(CharPolyComplexWorkSize(n));
  CharPolyComplex(n, re.data(), im.data(), cre.data(), cim.data(), work.data());
  std::vector<Cx> c;
  for (int k = 0; k <= n; ++k) c.emplace_back(cre[k], cim[k]);
  return c;
}

TEST(CharPolyComplexTest, ZeroPivotMultipliesTheBlocksPolynomials) {
  const Cx i(0, 1);
  // diag(1i, 2): (x − i)(x − 2) = x² − (2 + i)x + 2i, exactly.
  EXPECT_EQ(RunCharPolyComplex({i, 0, 0, 2}, 2), (std::vector<Cx>{1, -2.0 - i, 2.0 * i}));
  // [[1, 2, 5], [3, 4, 6], [0, 0, 7i]]: (x² − 5x − 2)(x − 7i), the zero
  // pivot at the second step.
  const std::vector<Cx> c = RunCharPolyComplex({1, 2, 5, 3, 4, 6, 0, 0, 7.0 * i}, 3);
  const std::vector<Cx> expected = {1, -5.0 - 7.0 * i, -2.0 + 35.0 * i, 14.0 * i};
  for (int k = 0; k < 4; ++k) EXPECT_LT(std::abs(c[k] - expected[k]), 1e-13) << k;
  EXPECT_EQ(RunCharPolyComplex({}, 0), (std::vector<Cx>{1}));
}

TEST(CharPolyTest, RealAndComplexRoutesAgree) {
  // [1 2; 3 4]: x² − 5x − 2.
  std::vector<double> a = {1, 2, 3, 4};
  std::vector<double> c(3);
  std::vector<double> work(CharPolyRealWorkSize(2));
  CharPolyReal(a.data(), 2, work.data(), c.data());
  EXPECT_NEAR(c[1], -5, 1e-14);
  EXPECT_NEAR(c[2], -2, 1e-14);
  const int n = 6;
  const testing::Matrix m = testing::RandomMatrix(61, n, n);
  std::vector<double> real = m;
  std::vector<double> cr(n + 1);
  work.assign(CharPolyRealWorkSize(n), 0);
  CharPolyReal(real.data(), n, work.data(), cr.data());
  std::vector<Cx> mc(m.begin(), m.end());
  const std::vector<Cx> cc = RunCharPolyComplex(mc, n);
  for (int k = 0; k <= n; ++k) {
    EXPECT_NEAR(cr[k], cc[k].real(), 1e-12) << k;
    EXPECT_NEAR(cc[k].imag(), 0, 1e-12) << k;
  }
}

}  // namespace
}  // namespace kx
