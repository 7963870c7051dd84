// Elimination solvers and determinants: exact results where every step is
// exact, the pivot rules (first strictly largest, NaN never chosen, ties
// keep the earlier row), logical interchanges recorded in the permutation,
// complex right-hand sides, singular systems and empty systems.
#include "engine/linalg/elimination.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kx {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(EliminationTest, SolveLeftRealExactSystem) {
  // 2x + y = 3, 4x + 4y = 8: the pivot of column 0 is the 4 of row 1, and
  // every operation is exact.
  std::vector<double> a = {2, 1, 4, 4};
  std::vector<double> b = {3, 8};
  std::vector<int32_t> perm(2);
  SolveLeftReal(1, a.data(), b.data(), 2, perm.data(), 0);
  EXPECT_EQ(b, (std::vector<double>{1, 1}));
  EXPECT_EQ(perm, (std::vector<int32_t>{1, 0}));
}

TEST(EliminationTest, SolveLeftRealSeveralColumnsAndComplexRightHandSide) {
  const std::vector<double> a0 = {4, -2, 1, 3, 6, -4, 2, 1, 8};
  const std::vector<double> re = {1, 2, 3, 4, 5, 6};  // 3 x 2
  const std::vector<double> im = {-1, 0.5, 7, 2, 0, 1};
  std::vector<int32_t> perm(3);
  // Complex B in one call ...
  std::vector<double> a = a0;
  std::vector<double> both = re;
  both.insert(both.end(), im.begin(), im.end());
  SolveLeftReal(2, a.data(), both.data(), 3, perm.data(), 1);
  // ... equals the two blocks solved apart, bit for bit.
  std::vector<double> a1 = a0;
  std::vector<double> x = re;
  SolveLeftReal(2, a1.data(), x.data(), 3, perm.data(), 0);
  std::vector<double> a2 = a0;
  std::vector<double> y = im;
  SolveLeftReal(2, a2.data(), y.data(), 3, perm.data(), 0);
  x.insert(x.end(), y.begin(), y.end());
  EXPECT_EQ(both, x);
  // And it is the solution.
  for (int part = 0; part < 2; ++part) {
    for (int i = 0; i < 3; ++i) {
      for (int c = 0; c < 2; ++c) {
        double s = 0;
        for (int k = 0; k < 3; ++k) s += a0[i * 3 + k] * both[part * 6 + k * 2 + c];
        EXPECT_NEAR(s, (part == 0 ? re : im)[i * 2 + c], 1e-12);
      }
    }
  }
}

TEST(EliminationTest, PivotRules) {
  // Equal magnitudes: the earlier row stays; the identity never swaps.
  std::vector<double> a = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<double> b = {1, 2, 3};
  std::vector<int32_t> perm(3);
  SolveLeftReal(1, a.data(), b.data(), 3, perm.data(), 0);
  EXPECT_EQ(perm, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(b, (std::vector<double>{1, 2, 3}));
  a = {-2, 1, 2, 1};
  b = {0, 4};
  SolveLeftReal(1, a.data(), b.data(), 2, perm.data(), 0);
  EXPECT_EQ(perm[0], 0);  // |-2| = |2|: the first stays
  EXPECT_EQ(b, (std::vector<double>{1, 2}));
  // A NaN candidate is passed over while a number exists.
  a = {kNaN, 1, 2, 3};
  b = {0, 0};
  SolveLeftReal(1, a.data(), b.data(), 2, perm.data(), 0);
  EXPECT_EQ(perm[0], 1);
}

TEST(EliminationTest, SingularAndEmptySystems) {
  std::vector<double> a = {1, 2, 2, 4};
  std::vector<double> b = {1, 1};
  std::vector<int32_t> perm(2);
  SolveLeftReal(1, a.data(), b.data(), 2, perm.data(), 0);
  EXPECT_TRUE(!std::isfinite(b[0]) || !std::isfinite(b[1]));
  a = {7};
  b = {5};
  SolveLeftReal(1, a.data(), b.data(), 0, perm.data(), 0);  // n = 0 changes nothing
  SolveRightReal(b.data(), 0, a.data(), 1, perm.data());
  EXPECT_EQ(a[0], 7);
  EXPECT_EQ(b[0], 5);
  double det = 0;
  DeterminantReal(0, a.data(), &det, perm.data());
  EXPECT_EQ(det, 1);
  double re = 0;
  double im = 7;
  DeterminantComplex(0, a.data(), a.data(), &re, &im, perm.data());
  EXPECT_EQ(re, 1);
  EXPECT_EQ(im, 0);
}

// The elimination exactly as written, one pivot at a time: the reference
// for the blocked solver, which must give the same bits.
void PlainSolveLeft(int m, std::vector<double> a, std::vector<double>& b, int n, bool complexB) {
  std::vector<int> perm(n);
  for (int i = 0; i < n; ++i) perm[i] = i;
  const int parts = complexB ? 2 : 1;
  auto brow = [&](int part, int r) { return &b[static_cast<size_t>(part) * n * m + r * m]; };
  for (int i = 0; i < n; ++i) {
    int best = i;
    double bestValue = -1;
    for (int k = i; k < n; ++k) {
      const double v = std::fabs(a[perm[k] * n + i]);
      if (v > bestValue) {
        bestValue = v;
        best = k;
      }
    }
    std::swap(perm[i], perm[best]);
    const int p = perm[i];
    const double r = 1.0 / a[p * n + i];
    for (int j = i + 1; j < n; ++j) a[p * n + j] *= r;
    for (int part = 0; part < parts; ++part) {
      for (int c = 0; c < m; ++c) brow(part, p)[c] *= r;
    }
    for (int k = i + 1; k < n; ++k) {
      const int q = perm[k];
      const double f = a[q * n + i];
      if (f == 0) continue;
      for (int j = i + 1; j < n; ++j) a[q * n + j] -= f * a[p * n + j];
      for (int part = 0; part < parts; ++part) {
        for (int c = 0; c < m; ++c) brow(part, q)[c] -= f * brow(part, p)[c];
      }
    }
  }
  for (int j = n - 1; j >= 0; --j) {
    for (int k = 0; k < j; ++k) {
      const int q = perm[k];
      const double f = a[q * n + j];
      if (f == 0) continue;
      for (int part = 0; part < parts; ++part) {
        for (int c = 0; c < m; ++c) brow(part, q)[c] -= f * brow(part, perm[j])[c];
      }
    }
  }
  std::vector<double> x(b.size());
  for (int part = 0; part < parts; ++part) {
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < m; ++c) x[static_cast<size_t>(part) * n * m + i * m + c] = brow(part, perm[i])[c];
    }
  }
  b = x;
}

TEST(EliminationTest, BlockedSolveGivesThePlainAlgorithmsBits) {
  // Sizes across several panels, many zero entries (skipped multipliers),
  // signed zeros, one or several right-hand sides, real or complex.
  const int configs[][3] = {{70, 1, 0}, {70, 5, 1}, {33, 33, 0}, {100, 3, 1}};
  for (const auto& config : configs) {
    const int n = config[0];
    const int m = config[1];
    const bool complexB = config[2] != 0;
    SCOPED_TRACE(::testing::Message() << "n " << n << " m " << m << " complex " << complexB);
    std::vector<double> a(static_cast<size_t>(n) * n);
    uint64_t x = 12345;
    for (double& e : a) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      const int kind = static_cast<int>((x >> 60) % 4);
      e = kind == 0 ? 0.0 : (kind == 1 ? -0.0 : static_cast<double>(x >> 11) / 9.0e15 - 0.5);
    }
    for (int i = 0; i < n; i += 3) a[i * n + i] += 2.0;  // interchanges elsewhere
    std::vector<double> b(static_cast<size_t>(n) * m * (complexB ? 2 : 1));
    for (size_t k = 0; k < b.size(); ++k) b[k] = (k % 3 == 0) ? 0.0 : static_cast<double>(k % 17) - 8;
    std::vector<double> expected = b;
    PlainSolveLeft(m, a, expected, n, complexB);
    std::vector<double> work = a;
    std::vector<int32_t> perm(n);
    SolveLeftReal(m, work.data(), b.data(), n, perm.data(), complexB ? 1 : 0);
    ASSERT_EQ(b.size(), expected.size());
    EXPECT_EQ(std::memcmp(b.data(), expected.data(), b.size() * sizeof(double)), 0);
  }
}

// The right elimination exactly as written, column operations pivot by
// pivot over all rows.
void PlainSolveRight(std::vector<double>& b, int n, std::vector<double> a, int rows) {
  std::vector<int> perm(n);
  for (int i = 0; i < n; ++i) perm[i] = i;
  for (int i = 0; i < n; ++i) {
    int best = i;
    double bestValue = -1;
    for (int k = i; k < n; ++k) {
      const double v = std::fabs(a[i * n + perm[k]]);
      if (v > bestValue) {
        bestValue = v;
        best = k;
      }
    }
    std::swap(perm[i], perm[best]);
    const int p = perm[i];
    const double sc = 1.0 / a[i * n + p];
    for (int r = i + 1; r < n; ++r) a[r * n + p] *= sc;
    for (int r = 0; r < rows; ++r) b[r * n + p] *= sc;
    for (int k = i + 1; k < n; ++k) {
      const int q = perm[k];
      const double f = a[i * n + q];
      if (f == 0) continue;
      for (int r = i + 1; r < n; ++r) a[r * n + q] -= f * a[r * n + p];
      for (int r = 0; r < rows; ++r) b[r * n + q] -= f * b[r * n + p];
    }
  }
  for (int l = n - 1; l >= 0; --l) {
    for (int j = 0; j < l; ++j) {
      const int q = perm[j];
      const double f = a[l * n + q];
      if (f == 0) continue;
      for (int r = 0; r < rows; ++r) b[r * n + q] -= f * b[r * n + perm[l]];
    }
  }
  std::vector<double> x(b.size());
  for (int r = 0; r < rows; ++r) {
    for (int j = 0; j < n; ++j) x[r * n + j] = b[r * n + perm[j]];
  }
  b = x;
}

TEST(EliminationTest, RightSolveGivesThePlainAlgorithmsBits) {
  const int n = 45;
  const int rows = 7;
  std::vector<double> a(n * n);
  uint64_t x = 999;
  for (double& e : a) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    const int kind = static_cast<int>((x >> 60) % 4);
    e = kind == 0 ? 0.0 : (kind == 1 ? -0.0 : static_cast<double>(x >> 11) / 9.0e15 - 0.5);
  }
  for (int i = 0; i < n; i += 3) a[i * n + i] += 2.0;
  std::vector<double> b(rows * n);
  for (size_t k = 0; k < b.size(); ++k) b[k] = (k % 5 == 0) ? -0.0 : static_cast<double>(k % 13) - 6;
  std::vector<double> expected = b;
  PlainSolveRight(expected, n, a, rows);
  std::vector<int32_t> perm(n);
  SolveRightReal(b.data(), n, a.data(), rows, perm.data());
  EXPECT_EQ(std::memcmp(b.data(), expected.data(), b.size() * sizeof(double)), 0);
}

TEST(EliminationTest, SolveRightRealExactSystem) {
  // X · [2 1; 4 4] = [6 5] has X = [1 1]; every step is exact.
  std::vector<double> a = {2, 1, 4, 4};
  std::vector<double> b = {6, 5};
  std::vector<int32_t> perm(2);
  SolveRightReal(b.data(), 2, a.data(), 1, perm.data());
  EXPECT_EQ(b, (std::vector<double>{1, 1}));
}

TEST(EliminationTest, SolveRightRealRowsAndSplitComplex) {
  const std::vector<double> a0 = {3, 1, -1, 2, 5, 1, 0, 1, 4};
  const std::vector<double> b0 = {1, 2, 3, -1, 0, 2, 5, 5, 5, 0.5, 0.25, 2};  // 4 x 3
  std::vector<double> a = a0;
  std::vector<double> x = b0;
  std::vector<int32_t> perm(3);
  SolveRightReal(x.data(), 3, a.data(), 4, perm.data());
  for (int r = 0; r < 4; ++r) {
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += x[r * 3 + k] * a0[k * 3 + j];
      EXPECT_NEAR(s, b0[r * 3 + j], 1e-12);
    }
  }
}

TEST(EliminationTest, ComplexSolvers) {
  // A = [1+i 2; 0 2i], X = [1; i]: A X = [1 + i + 2i; 2i·i] = [1+3i; -2].
  const std::vector<double> a0 = {1, 2, 0, 0, /* imaginary */ 1, 0, 0, 2};
  std::vector<double> a = a0;
  std::vector<double> b = {1, -2, /* imaginary */ 3, 0};
  std::vector<int32_t> perm(2);
  SolveLeftComplex(a.data(), b.data(), 2, 1, perm.data());
  EXPECT_NEAR(b[0], 1, 1e-15);
  EXPECT_NEAR(b[1], 0, 1e-15);
  EXPECT_NEAR(b[2], 0, 1e-15);
  EXPECT_NEAR(b[3], 1, 1e-15);
  // X · A = B for the row X = [1 i]: [1+i, 2 + i·2i] = [1+i, 0].
  a = a0;
  std::vector<double> row = {1, 0, /* imaginary */ 1, 0};
  SolveRightComplex(row.data(), a.data(), 2, 1, perm.data());
  EXPECT_NEAR(row[0], 1, 1e-15);
  EXPECT_NEAR(row[1], 0, 1e-15);
  EXPECT_NEAR(row[2], 0, 1e-15);
  EXPECT_NEAR(row[3], 1, 1e-15);
}

TEST(EliminationTest, Determinants) {
  // [1 2; 3 4]: one interchange, pivots 3 and 2 - 4/3; the rounded product
  // is exactly -2.
  std::vector<double> a = {1, 2, 3, 4};
  std::vector<int32_t> perm(3);
  double det = 0;
  DeterminantReal(2, a.data(), &det, perm.data());
  EXPECT_EQ(det, -2);
  // A zero pivot ends the elimination with a signed zero.
  a = {0, 1, 0, 0, 2, 3, 0, 5, 6};
  DeterminantReal(3, a.data(), &det, perm.data());
  EXPECT_EQ(det, 0);
  // Triangular complex matrix: the product of its diagonal.
  std::vector<double> c = {1, 5, 0, 2, /* imaginary */ 1, -3, 0, 0};
  double re = 0;
  double im = 0;
  DeterminantComplex(2, c.data() + 4, c.data(), &re, &im, perm.data());
  EXPECT_EQ(re, 2);
  EXPECT_EQ(im, 2);
}

}  // namespace
}  // namespace kx
