// Real Schur form and its complex conversion: the 2 x 2 cases (real
// eigenvalues rotated into triangular form without a sweep, the rotation
// kept as a block and turned into i, −i), 1 x 1 and empty orders, a
// triangular matrix left exactly as it is, the cyclic permutation that
// needs the exceptional shifts, and random matrices: A = U·T·Uᵀ with the
// stated block structure, and A = U·T·Uᴴ after the conversion (called
// through typed blocks, so that a swapped real and imaginary pair would not
// compile).
#include "engine/linalg/schur_real.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "tests/engine/linalg/complex_matrix_helpers.h"
#include "tests/engine/linalg/real_matrix_helpers.h"

namespace kx {
namespace {

using testing::Cx;
using testing::CxMatrix;
using testing::ImagBlock;
using testing::Matrix;
using testing::RealBlock;

constexpr double kEps = 2.220446049250313e-16;

void SchurRealToComplexTyped(ImagBlock uim, RealBlock tre, ImagBlock tim, RealBlock ure, int n) {
  SchurRealToComplex(uim.p, tre.p, tim.p, ure.p, n);
}

struct RealSchur {
  bool converged = false;
  uint8_t pairs = 7;
  Matrix t;
  Matrix u;
};

RealSchur RunSchurReal(const Matrix& a, int n) {
  RealSchur r;
  r.t = a;
  r.u.assign(static_cast<size_t>(n) * n, -1);
  std::vector<double> work(n > 1 ? n - 1 : 1);
  r.converged = SchurReal(work.data(), n, r.t.data(), r.u.data(), &r.pairs);
  return r;
}

double ReconstructionError(const Matrix& a, const RealSchur& r, int n) {
  const Matrix ut = testing::Multiply(r.u, r.t, n, n, n);
  const Matrix back = testing::Multiply(ut, testing::Transpose(r.u, n, n), n, n, n);
  return testing::FrobeniusDistance(back, a) / testing::FrobeniusNorm(a);
}

TEST(SchurRealTest, TwoByTwoCases) {
  // Real eigenvalues: no sweep; the rotation puts d + p = −0.3722813232690143
  // first.
  const Matrix a = {1, 2, 3, 4};
  RealSchur r = RunSchurReal(a, 2);
  ASSERT_TRUE(r.converged);
  EXPECT_EQ(r.pairs, 0);
  EXPECT_EQ(r.t[2], 0);
  EXPECT_NEAR(r.t[0], -0.3722813232690143, 1e-15);
  EXPECT_NEAR(r.t[3], 5.372281323269014, 1e-14);
  EXPECT_LT(ReconstructionError(a, r, 2), 4 * kEps);
  // The rotation keeps its block.
  const Matrix rot = {0, -1, 1, 0};
  r = RunSchurReal(rot, 2);
  ASSERT_TRUE(r.converged);
  EXPECT_EQ(r.pairs, 1);
  EXPECT_EQ(r.t, rot);
  EXPECT_EQ(r.u, testing::IdentityMatrix(2));
  Matrix tim(4), uim(4);
  SchurRealToComplexTyped(ImagBlock{uim.data()}, RealBlock{r.t.data()}, ImagBlock{tim.data()},
                          RealBlock{r.u.data()}, 2);
  EXPECT_NEAR(r.t[0], 0, 1e-16);
  EXPECT_NEAR(tim[0], 1, 1e-15);  // i first
  EXPECT_NEAR(r.t[3], 0, 1e-16);
  EXPECT_NEAR(tim[3], -1, 1e-15);
  EXPECT_EQ(r.t[2], 0);
  EXPECT_EQ(tim[2], 0);
}

TEST(SchurRealTest, TrivialOrders) {
  RealSchur r = RunSchurReal({-3}, 1);
  ASSERT_TRUE(r.converged);
  EXPECT_EQ(r.t, (Matrix{-3}));
  EXPECT_EQ(r.u, (Matrix{1}));
  EXPECT_EQ(r.pairs, 0);
  double none = 0;
  uint8_t flag = 7;
  EXPECT_FALSE(SchurReal(&none, 0, &none, &none, &flag));
  EXPECT_EQ(flag, 7);  // not written on failure
  // A triangular matrix converges without a sweep and stays as it is.
  const Matrix tri = {1, 2, 3, 4, 0, 5, 6, 7, 0, 0, 8, 9, 0, 0, 0, 10};
  r = RunSchurReal(tri, 4);
  ASSERT_TRUE(r.converged);
  EXPECT_EQ(r.t, tri);
  EXPECT_EQ(r.u, testing::IdentityMatrix(4));
}

// Exact zeros below the subdiagonal; a nonzero subdiagonal element only in
// an isolated 2 x 2 block with complex eigenvalues.
void ExpectQuasiTriangular(const RealSchur& r, int n) {
  bool anyBlock = false;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j + 1 < i; ++j) EXPECT_EQ(r.t[i * n + j], 0) << i << "," << j;
  }
  for (int j = 1; j < n; ++j) {
    const double c = r.t[j * n + j - 1];
    if (c == 0) continue;
    anyBlock = true;
    if (j + 1 < n) {
      EXPECT_EQ(r.t[(j + 1) * n + j], 0) << j;
    }
    const double a = r.t[(j - 1) * n + j - 1];
    const double b = r.t[(j - 1) * n + j];
    const double d = r.t[j * n + j];
    EXPECT_LT(4 * b * c + (a - d) * (a - d), 0) << j;
  }
  EXPECT_EQ(r.pairs, anyBlock ? 1 : 0);
}

TEST(SchurRealTest, CyclicPermutationNeedsTheExceptionalShift) {
  const Matrix a = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  const RealSchur r = RunSchurReal(a, 3);
  ASSERT_TRUE(r.converged);
  ExpectQuasiTriangular(r, 3);
  EXPECT_EQ(r.pairs, 1);
  EXPECT_LT(ReconstructionError(a, r, 3), 100 * kEps);
}

TEST(SchurRealTest, RandomMatricesAndTheirComplexForm) {
  for (int n : {6, 50}) {
    const Matrix a = testing::RandomMatrix(500 + n, n, n);
    RealSchur r = RunSchurReal(a, n);
    ASSERT_TRUE(r.converged);
    ExpectQuasiTriangular(r, n);
    EXPECT_LT(ReconstructionError(a, r, n), 100.0 * n * kEps);
    EXPECT_LT(testing::OrthogonalityError(r.u, n, n), 100.0 * n * kEps);
    Matrix tim(static_cast<size_t>(n) * n), uim(static_cast<size_t>(n) * n);
    SchurRealToComplexTyped(ImagBlock{uim.data()}, RealBlock{r.t.data()}, ImagBlock{tim.data()},
                            RealBlock{r.u.data()}, n);
    const CxMatrix t = testing::FromSplit(r.t.data(), tim.data(), r.t.size());
    const CxMatrix u = testing::FromSplit(r.u.data(), uim.data(), r.u.size());
    for (int i = 1; i < n; ++i) {
      for (int j = 0; j < i; ++j) EXPECT_EQ(t[i * n + j], Cx(0, 0)) << i << "," << j;
    }
    for (int i = 0; i + 1 < n; ++i) {
      // A pair stands as λ, conj λ, the positive imaginary part first.
      const Cx l = t[i * n + i];
      if (l.imag() != 0 && std::abs(t[(i + 1) * n + i + 1] - std::conj(l)) < 1e-12) {
        EXPECT_GT(l.imag(), 0) << i;
        ++i;
      }
    }
    const CxMatrix back = testing::Product(testing::Product(u, t, n), testing::Adjoint(u, n), n);
    EXPECT_LT(testing::MaxDistance(back, testing::FromReal(a)), 100.0 * n * kEps) << n;
    EXPECT_LT(testing::MaxDistance(testing::Product(testing::Adjoint(u, n), u, n),
                                   testing::Identity(n)),
              100.0 * n * kEps);
  }
}

}  // namespace
}  // namespace kx
