// Complex Schur form: A = U·T·Uᴴ with U unitary and T triangular to within
// rounding, eigenvalues on the diagonal (complex pairs of real matrices
// through the final 2 x 2 pass), the 1 x 1 and empty cases, a 2 x 2 matrix
// that is never swept, the cyclic permutation that needs the exceptional
// shifts, Schur vectors that do not change T, one sweep as a similarity,
// and the failure of a matrix with a NaN.
#include "engine/linalg/schur_complex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/engine/linalg/complex_matrix_helpers.h"
#include "tests/engine/linalg/real_matrix_helpers.h"

namespace kx {
namespace {

using testing::Cx;
using testing::CxMatrix;

struct SchurResult {
  bool converged = false;
  CxMatrix t;
  CxMatrix u;
};

SchurResult RunSchur(const CxMatrix& a, int n, bool wantU = true) {
  std::vector<double> s = testing::ToSplit(a);
  std::vector<double> u(2 * n * n + 1);
  std::vector<double> work(2 * n);
  SchurResult r;
  r.converged = SchurComplex(work.data(), s.data(), s.data() + n * n, n,
                             wantU ? u.data() : nullptr, wantU ? u.data() + n * n : nullptr);
  r.t = testing::FromSplit(s);
  if (wantU) r.u = testing::FromSplit(u.data(), u.data() + n * n, n * n);
  return r;
}

// Sorted by real part, then imaginary part.
std::vector<Cx> SortedDiagonal(const CxMatrix& t, int n) {
  std::vector<Cx> d;
  for (int i = 0; i < n; ++i) d.push_back(t[i * n + i]);
  std::sort(d.begin(), d.end(), [](Cx a, Cx b) {
    if (std::fabs(a.real() - b.real()) > 1e-9) return a.real() < b.real();
    return a.imag() < b.imag();
  });
  return d;
}

void ExpectSchurForm(const CxMatrix& a, const SchurResult& r, int n,
                     const std::vector<Cx>& eigenvalues) {
  ASSERT_TRUE(r.converged);
  const double scale = testing::MaxModulus(a);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      if (j + 1 < i) {
        EXPECT_EQ(r.t[i * n + j], Cx(0, 0)) << i << "," << j;  // below the subdiagonal
      } else {
        EXPECT_LT(std::abs(r.t[i * n + j]), 1e-13 * scale) << i << "," << j;
      }
    }
  }
  const CxMatrix back =
      testing::Product(testing::Product(r.u, r.t, n), testing::Adjoint(r.u, n), n);
  EXPECT_LT(testing::MaxDistance(back, a), 1e-13 * scale);
  EXPECT_LT(testing::MaxDistance(testing::Product(testing::Adjoint(r.u, n), r.u, n),
                                 testing::Identity(n)),
            1e-13);
  const std::vector<Cx> d = SortedDiagonal(r.t, n);
  ASSERT_EQ(d.size(), eigenvalues.size());
  for (size_t k = 0; k < d.size(); ++k) {
    EXPECT_LT(std::abs(d[k] - eigenvalues[k]), 1e-10 * std::max(1.0, scale)) << d[k];
  }
}

TEST(SchurComplexTest, SmallCases) {
  // n = 1: true without a sweep, T = A, U = (1).
  SchurResult r = RunSchur({Cx(3, -2)}, 1);
  EXPECT_TRUE(r.converged);
  EXPECT_EQ(r.t, (CxMatrix{Cx(3, -2)}));
  EXPECT_EQ(r.u, (CxMatrix{Cx(1, 0)}));
  // The empty matrix.
  EXPECT_TRUE(SchurComplex(nullptr, nullptr, nullptr, 0, nullptr, nullptr));
  // Already triangular: nothing moves.
  r = RunSchur({Cx(2, 0), Cx(1, 0), Cx(0, 0), Cx(2, 0)}, 2);
  EXPECT_TRUE(r.converged);
  EXPECT_EQ(r.t, (CxMatrix{Cx(2, 0), Cx(1, 0), Cx(0, 0), Cx(2, 0)}));
  EXPECT_EQ(r.u, testing::Identity(2));
}

TEST(SchurComplexTest, TwoByTwoBlocksByTheFinalPass) {
  struct Case {
    std::vector<double> a;
    std::vector<Cx> eigenvalues;
  };
  const Case cases[] = {
      {{0, -1, 1, 0}, {Cx(0, -1), Cx(0, 1)}},         // rotation: ±i
      {{4, 1, 2, 3}, {Cx(2, 0), Cx(5, 0)}},           // real eigenvalues
      {{1, -5, 2, 3}, {Cx(2, -3), Cx(2, 3)}},         // 2 ± 3i
      {{0, 1, 0, 0}, {Cx(0, 0), Cx(0, 0)}},           // nilpotent, already triangular
  };
  for (const Case& c : cases) {
    const CxMatrix a = testing::FromReal(c.a);
    ExpectSchurForm(a, RunSchur(a, 2), 2, c.eigenvalues);
  }
}

TEST(SchurComplexTest, RealAndComplexMatricesWithSweeps) {
  // The companion matrix of (x − 1)(x − 2)(x − 3)(x − 4)(x − 5).
  const std::vector<double> companion = {15, -85, 225, -274, 120, 1, 0, 0, 0, 0, 0, 1, 0,
                                         0,  0,   0,   0,    1,   0, 0, 0, 0, 0, 1, 0};
  ExpectSchurForm(testing::FromReal(companion), RunSchur(testing::FromReal(companion), 5), 5,
                  {Cx(1, 0), Cx(2, 0), Cx(3, 0), Cx(4, 0), Cx(5, 0)});
  // A real matrix with a complex pair: block diagonal [[1 −2; 2 1]] ⊕ [3] ⊕ [−4]
  // disguised by the orthogonal similarity Q·B·Qᵀ, Q a reflection.
  const int n = 4;
  CxMatrix b(n * n, 0.0);
  b[0] = 1;
  b[1] = -2;
  b[4] = 2;
  b[5] = 1;
  b[10] = 3;
  b[15] = -4;
  CxMatrix q = testing::Identity(n);
  const double w[4] = {0.5, 0.5, 0.5, 0.5};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) q[i * n + j] -= 2 * w[i] * w[j];
  }
  const CxMatrix a = testing::Product(testing::Product(q, b, n), q, n);
  ExpectSchurForm(a, RunSchur(a, n), n, {Cx(-4, 0), Cx(1, -2), Cx(1, 2), Cx(3, 0)});
  // A complex matrix.
  const CxMatrix c = {Cx(1, 2),  Cx(0, -1), Cx(3, 0),   Cx(1, 1),  Cx(-2, 0), Cx(4, 1),
                      Cx(0, 0),  Cx(1, -3), Cx(0, 5),   Cx(2, 2),  Cx(-1, 0), Cx(0, 1),
                      Cx(3, -1), Cx(0, 0),  Cx(1, 0.5), Cx(-2, -2)};
  const SchurResult r = RunSchur(c, n);
  ASSERT_TRUE(r.converged);
  // The eigenvalues are those of the matrix: their sum is the trace and
  // their product the determinant (by the reconstruction check).
  Cx trace = 0;
  Cx diagonalSum = 0;
  for (int i = 0; i < n; ++i) {
    trace += c[i * n + i];
    diagonalSum += r.t[i * n + i];
  }
  EXPECT_LT(std::abs(trace - diagonalSum), 1e-12);
  ExpectSchurForm(c, r, n, SortedDiagonal(r.t, n));
}

TEST(SchurComplexTest, CyclicPermutationNeedsTheExceptionalShifts) {
  // The 4-cycle: its eigenvalues are the fourth roots of unity, and plain
  // double shifts from its zero trailing block make no progress.
  const int n = 4;
  CxMatrix p(n * n, 0.0);
  p[0 * n + 3] = 1;
  p[1 * n + 0] = 1;
  p[2 * n + 1] = 1;
  p[3 * n + 2] = 1;
  ExpectSchurForm(p, RunSchur(p, n), n, {Cx(-1, 0), Cx(0, -1), Cx(0, 1), Cx(1, 0)});
}

TEST(SchurComplexTest, SchurVectorsDoNotChangeT) {
  const std::vector<double> a = {2, -1, 0, 3, 1, 4, -1, 2, 0, 5, 1, 1, 2, 0, -3, 1};
  const SchurResult with = RunSchur(testing::FromReal(a), 4, true);
  const SchurResult without = RunSchur(testing::FromReal(a), 4, false);
  ASSERT_TRUE(with.converged);
  ASSERT_TRUE(without.converged);
  EXPECT_EQ(with.t, without.t);
}

// The sweep takes the imaginary block first: typed blocks keep a call site
// from passing them the other way round.
void ComplexShiftQrStepTyped(int n, testing::ImagBlock aim, testing::RealBlock are, int lo,
                             int off, testing::RealBlock ure, testing::ImagBlock uim,
                             double shift) {
  ComplexShiftQrStep(n, aim.p, are.p, lo, off, ure.p, uim.p, shift);
}

TEST(SchurComplexTest, OneSweepIsASimilarityThatKeepsHessenbergForm) {
  const int n = 5;
  // An upper Hessenberg matrix, complex.
  CxMatrix h(n * n, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = std::max(0, i - 1); j < n; ++j) h[i * n + j] = Cx(1 + i - j, (i * 3 + j) % 4 - 1.5);
  }
  h[1 * n + 0] = 0;  // the active block starts at row 1
  std::vector<double> s = testing::ToSplit(h);
  std::vector<double> u = testing::ToSplit(testing::Identity(n));
  ComplexShiftQrStepTyped(n, testing::ImagBlock{s.data() + n * n}, testing::RealBlock{s.data()}, 1,
                          0, testing::RealBlock{u.data()}, testing::ImagBlock{u.data() + n * n},
                          0.38);
  const CxMatrix t = testing::FromSplit(s);
  const CxMatrix q = testing::FromSplit(u);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j + 1 < i; ++j) EXPECT_EQ(t[i * n + j], Cx(0, 0)) << i << "," << j;
  }
  const CxMatrix back = testing::Product(testing::Product(q, t, n), testing::Adjoint(q, n), n);
  EXPECT_LT(testing::MaxDistance(back, h), 1e-13);
  // Row 0 lies outside the block 1 … 4, yet it is updated (the sweep acts
  // on whole rows and columns); the block stays split from it.
  EXPECT_NE(t[0 * n + 1], h[0 * n + 1]);
  EXPECT_EQ(t[1 * n + 0], Cx(0, 0));
}

TEST(SchurComplexTest, NaNMeansNoConvergence) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CxMatrix a = testing::FromReal({nan, 1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_FALSE(RunSchur(a, 3).converged);
}

}  // namespace
}  // namespace kx
