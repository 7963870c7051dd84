// LU factorisation: physical interchanges and the multipliers kept below
// the diagonal, the pivot that stays on the diagonal unless a strictly
// larger entry lies below, skipped zero columns, wide and tall matrices.
#include "engine/linalg/lu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kx {
namespace {

TEST(LuTest, ExactFactorisation) {
  // [2 1; 4 4]: rows swapped, l = 2/4, u22 = 1 - 0.5·4.
  std::vector<double> a = {2, 1, 4, 4};
  std::vector<int32_t> perm(2);
  LuDecomposeReal(a.data(), 2, 2, perm.data());
  EXPECT_EQ(a, (std::vector<double>{4, 4, 0.5, -1}));
  EXPECT_EQ(perm, (std::vector<int32_t>{1, 0}));
}

TEST(LuTest, PivotStaysOnTiesAndZeroColumnsAreSkipped) {
  std::vector<double> a = {-3, 1, 3, 2};
  std::vector<int32_t> perm(2);
  LuDecomposeReal(a.data(), 2, 2, perm.data());
  EXPECT_EQ(perm, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(a, (std::vector<double>{-3, 1, -1, 3}));
  a = {0, 1, 2, 0, 3, 4, 0, 5, 6};
  perm.resize(3);
  LuDecomposeReal(a.data(), 3, 3, perm.data());
  for (double v : a) EXPECT_FALSE(std::isnan(v));
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[3], 0);
  EXPECT_EQ(a[6], 0);
}

TEST(LuTest, ShapesAndReconstruction) {
  // One row: nothing moves.
  std::vector<double> row = {5, 6, 7};
  std::vector<int32_t> perm(4);
  LuDecomposeReal(row.data(), 1, 3, perm.data());
  EXPECT_EQ(row, (std::vector<double>{5, 6, 7}));
  EXPECT_EQ(perm[0], 0);
  // Tall and wide matrices: rows perm[i] of the input equal rows of L·U.
  for (int shape = 0; shape < 2; ++shape) {
    const int m = shape == 0 ? 4 : 2;
    const int n = shape == 0 ? 2 : 4;
    std::vector<double> a0 = {1, -2, 3, 0.5, 4, 1, -1, 2};
    std::vector<double> a = a0;
    LuDecomposeReal(a.data(), m, n, perm.data());
    const int steps = m < n ? m : n;
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < n; ++j) {
        double s = 0;
        for (int k = 0; k <= i && k < steps; ++k) {
          const double l = k == i ? 1.0 : a[i * n + k];
          const double u = j >= k ? a[k * n + j] : 0.0;
          s += l * u;
        }
        EXPECT_NEAR(s, a0[perm[i] * n + j], 1e-12) << "shape " << shape << " (" << i << "," << j
                                                    << ")";
      }
    }
  }
}

TEST(LuTest, ComplexFactorisation) {
  // [1 1; 2i 0]: the pivot 2i (modulus 4 against 2); l = 1 · conj(2i) / 4.
  std::vector<double> re = {1, 1, 0, 0};
  std::vector<double> im = {0, 0, 2, 0};
  std::vector<int32_t> perm(2);
  LuDecomposeComplex(re.data(), im.data(), 2, 2, perm.data());
  EXPECT_EQ(perm, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(re, (std::vector<double>{0, 0, 0, 1}));
  EXPECT_EQ(im, (std::vector<double>{2, 0, -0.5, 0}));
}

}  // namespace
}  // namespace kx
