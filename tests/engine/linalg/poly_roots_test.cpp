// Polynomial roots: zero roots stored last, degree 1, the companion-matrix
// path, the Laguerre driver's closed forms and positions (0 ± i in order,
// the near-double root −1, a cubic with a pair), the complex path and the
// complex driver's delegation to the real one, and the bounded searches for
// roots near 1e8 that no starting point brings below the step threshold.
#include "engine/linalg/poly_roots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "engine/linalg/char_poly.h"

namespace kx {
namespace {

using Cx = std::complex<double>;

struct Roots {
  bool result = false;
  std::vector<double> re;
  std::vector<double> im;
};

Roots RealRoots(std::vector<double> c) {
  const int n = static_cast<int>(c.size()) - 1;
  Roots r{false, std::vector<double>(n, 99), std::vector<double>(n, 99)};
  std::vector<double> work(PolyRootsRealWorkSize(n) + 1);
  r.result = PolyRootsReal(n, c.data(), r.re.data(), r.im.data(), work.data());
  return r;
}

Roots LaguerreRoots(std::vector<double> c) {
  const int n = static_cast<int>(c.size()) - 1;
  Roots r{false, std::vector<double>(n, 99), std::vector<double>(n, 99)};
  r.result = PolyRootsLaguerre(n, c.data(), r.re.data(), r.im.data());
  return r;
}

// Each expected root matched by a distinct found root within tol·|root|
// (tol absolute for a zero root).
void ExpectRoots(const std::vector<double>& re, const std::vector<double>& im,
                 std::vector<Cx> expected, double tol) {
  ASSERT_EQ(re.size(), expected.size());
  std::vector<bool> used(re.size(), false);
  for (const Cx& e : expected) {
    bool found = false;
    for (size_t k = 0; k < re.size() && !found; ++k) {
      const double scale = std::abs(e) > 0 ? std::abs(e) : 1.0;
      if (!used[k] && std::abs(Cx(re[k], im[k]) - e) <= tol * scale) {
        used[k] = true;
        found = true;
      }
    }
    EXPECT_TRUE(found) << e;
  }
}

TEST(PolyRootsRealTest, ZeroRootsDegreeOneAndCompanion) {
  Roots r = RealRoots({2, 0, 0});
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.re, (std::vector<double>{0, 0}));
  EXPECT_EQ(r.im, (std::vector<double>{0, 0}));
  r = RealRoots({2, 4});
  EXPECT_EQ(r.re, (std::vector<double>{-2}));
  EXPECT_FALSE(r.result);
  r = RealRoots({1, -6, 11, -6});
  EXPECT_FALSE(r.result);
  ExpectRoots(r.re, r.im, {1, 2, 3}, 1e-13);
  r = RealRoots({1, 0, 1});
  EXPECT_TRUE(r.result);
  ExpectRoots(r.re, r.im, {{0, 1}, {0, -1}}, 1e-15);
  // x³ − 3x² + 2x: the zero root last.
  r = RealRoots({1, -3, 2, 0});
  EXPECT_EQ(r.re[2], 0);
  EXPECT_EQ(r.im[2], 0);
  ExpectRoots({r.re[0], r.re[1]}, {r.im[0], r.im[1]}, {1, 2}, 1e-14);
}

TEST(PolyRootsLaguerreTest, ClosedFormsAndPositions) {
  Roots r = LaguerreRoots({1, 0, 1});
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.re, (std::vector<double>{0, 0}));
  EXPECT_EQ(r.im, (std::vector<double>{1, -1}));
  // D ≈ −4.4e−15, √−D below 1e−7: the double root −1, real.
  r = LaguerreRoots({1, 2, 1 + 1e-15});
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.re, (std::vector<double>{-1, -1}));
  EXPECT_EQ(r.im, (std::vector<double>{0, 0}));
  // (x − 2)(x² + 1), normalised from a leading 2: the first root found
  // stands last.
  r = LaguerreRoots({2, -4, 2, -4});
  EXPECT_TRUE(r.result);
  if (r.im[2] == 0) {  // the real root first, the pair from the quadratic
    EXPECT_NEAR(r.re[2], 2, 1e-8);
    EXPECT_GT(r.im[0], 0);
    EXPECT_LT(r.im[1], 0);
  } else {  // the pair first, positive imaginary part at the higher index
    EXPECT_GT(r.im[2], 0);
    EXPECT_EQ(r.im[1], -r.im[2]);
    EXPECT_EQ(r.im[0], 0);
  }
  // Laguerre stops once its step is below about 5e−9 (not applying it).
  ExpectRoots(r.re, r.im, {2, {0, 1}, {0, -1}}, 1e-8);
}

TEST(PolyRootsComplexTest, CompanionPathAndDelegation) {
  const double re[] = {1, 2, -3, 0};
  const double im[] = {1, -1, 0, 0};
  std::vector<double> cre(5), cim(5);
  PolyFromComplexRoots(re, im, 4, cre.data(), cim.data());
  std::vector<double> rr(4, 99), ri(4, 99);
  std::vector<double> work(PolyRootsComplexWorkSize(4));
  PolyRootsComplex(4, cre.data(), cim.data(), rr.data(), ri.data(), work.data());
  EXPECT_EQ(rr[3], 0);  // the zero root last
  EXPECT_EQ(ri[3], 0);
  ExpectRoots({rr[0], rr[1], rr[2]}, {ri[0], ri[1], ri[2]}, {{1, 1}, {2, -1}, -3}, 1e-13);
  // Real coefficients with zero imaginary parts: the real driver's result.
  std::vector<double> c = {1, -1, 4, 3, -2};
  std::vector<double> zero(5, 0.0);
  std::vector<double> c2 = c;
  std::vector<double> ar(4), ai(4), br(4), bi(4);
  PolyRootsLaguerreComplex(4, c.data(), zero.data(), ar.data(), ai.data());
  PolyRootsLaguerre(4, c2.data(), br.data(), bi.data());
  EXPECT_EQ(std::memcmp(ar.data(), br.data(), 4 * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(ai.data(), bi.data(), 4 * sizeof(double)), 0);
}

TEST(PolyRootsLaguerreTest, RootsNear1e8EndWithinTheBoundOfStartingPoints) {
  // No step of these polynomials falls below the threshold 1e−9: every
  // start fails, and the best final iterate is divided out.
  Roots r = LaguerreRoots({1, -6e8, 1.1e17, -6e24});
  ExpectRoots(r.re, r.im, {1e8, 2e8, 3e8}, 1e-6);
  EXPECT_FALSE(r.result);

  const double re[] = {1e8, 0, 3e8};
  const double im[] = {1e8, 2e8, 0};
  std::vector<double> cre(4), cim(4);
  PolyFromComplexRoots(re, im, 3, cre.data(), cim.data());
  std::vector<double> rr(3), ri(3);
  PolyRootsLaguerreComplex(3, cre.data(), cim.data(), rr.data(), ri.data());
  ExpectRoots(rr, ri, {{1e8, 1e8}, {0, 2e8}, 3e8}, 1e-6);
}

TEST(LaguerreRootTest, RealModeMarksRealRoots) {
  // x³ − 6x² + 11x − 6 from 1 − i in the real mode: a real root, marked −1.
  const double c[] = {1, -6, 11, -6};
  double zr = 0.5;
  double zi = -1;
  EXPECT_TRUE(LaguerreRootReal(&zr, c, 3, &zi, 1e-7));
  EXPECT_EQ(zi, -1);
  EXPECT_NEAR(zr, 1, 1e-8);
  // x² + 4 in complex arithmetic from 1 − i: 2i or −2i.
  const double q[] = {1, 0, 4};
  const double qi[] = {0, 0, 0};
  double wr = 1;
  double wi = -1;
  EXPECT_TRUE(LaguerreRootComplex(q, qi, 2, &wr, &wi, 1e-7));
  EXPECT_NEAR(wr, 0, 1e-8);
  EXPECT_NEAR(std::fabs(wi), 2, 1e-8);
}

}  // namespace
}  // namespace kx
