// The layout converters between the value model and LAPACK: every copy
// into LAPACK against the index formula on a matrix larger than one tile,
// the copies out as their inverses, the empty and one-row cases, and the
// result shapes (permuted lower factor, unpacked eigenvectors, triangles).
#include "lib/linalg/lapack/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kx {
namespace {

using Doubles = std::vector<double>;

// m x n values row by row: element (i, j) = 1000·i + j (+ 0.5 for the
// imaginary block), so that every misplaced element shows.
Doubles Values(int m, int n, double offset = 0) {
  Doubles v(static_cast<size_t>(m) * n);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) v[i * n + j] = 1000.0 * i + j + offset;
  }
  return v;
}

TEST(LayoutTest, CopiesIntoLapackFollowTheIndexFormulas) {
  const int m = 70;  // more than two tiles each way, with remainders
  const int n = 45;
  const int ld = 73;
  const Doubles re = Values(m, n);
  const Doubles im = Values(m, n, 0.5);
  Doubles d(2 * ld * std::max(m, n) + 2 * m * n, -1.0);
  CopyToLapackRealLd(m, n, re.data(), d.data(), ld);
  for (int i = 0; i < ld; ++i) {
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(d[i + ld * j], i < m ? re[i * n + j] : -1.0) << i << "," << j;
    }
  }
  CopyToLapackComplex(m, n, re.data(), im.data(), d.data());
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      ASSERT_EQ(d[2 * (i + m * j)], re[i * n + j]);
      ASSERT_EQ(d[2 * (i + m * j) + 1], im[i * n + j]);
    }
  }
  CopyToLapackComplex(m, n, re.data(), nullptr, d.data());
  EXPECT_EQ(d[2 * (5 + m * 7) + 1], 0.0);
  CopyToLapackConjTransposedComplexLd(m, n, re.data(), im.data(), d.data(), ld);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      ASSERT_EQ(d[2 * (i * ld + j)], re[i * n + j]);
      ASSERT_EQ(d[2 * (i * ld + j) + 1], -im[i * n + j]);
    }
  }
  CopyToLapackTransposedRealLd(m, n, re.data(), d.data(), ld);
  EXPECT_EQ(d[3 * ld + 4], re[3 * n + 4]);
}

TEST(LayoutTest, CopiesOutOfLapackInvertTheCopiesIn) {
  const int m = 37;
  const int n = 66;
  const Doubles re = Values(m, n);
  const Doubles im = Values(m, n, 0.5);
  Doubles lapack(2 * m * n);
  Doubles outRe(m * n);
  Doubles outIm(m * n);
  CopyToLapackReal(m, n, re.data(), lapack.data());
  CopyFromLapackReal(m, n, lapack.data(), outRe.data());
  EXPECT_EQ(outRe, re);
  CopyToLapackComplexLd(m, n, re.data(), im.data(), lapack.data(), m);
  CopyFromLapackComplexLd(m, n, lapack.data(), m, outRe.data(), outIm.data());
  EXPECT_EQ(outRe, re);
  EXPECT_EQ(outIm, im);
  CopyToLapackConjTransposedComplex(m, n, re.data(), im.data(), lapack.data());
  CopyFromLapackConjTransposedComplex(m, n, lapack.data(), outRe.data(), outIm.data());
  EXPECT_EQ(outRe, re);
  EXPECT_EQ(outIm, im);
  // The transposed block of an ld-array: the first m rows of n columns.
  const int ld = 40;
  Doubles block(ld * n, 7.0);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < m; ++i) block[i + ld * j] = re[i * n + j];
  }
  Doubles t(n * m);
  CopyFromLapackTransposedRealLd(m, n, block.data(), ld, t.data());
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) ASSERT_EQ(t[i + m * j], re[i * n + j]);
  }
}

TEST(LayoutTest, EmptyMatricesWriteNothingAndARowKeepsItsOrder) {
  Doubles d(4, 9.0);
  const double one = 1.0;
  CopyToLapackReal(0, 3, &one, d.data());
  CopyToLapackComplex(2, 0, &one, &one, d.data());
  CopyFromLapackTransposedComplex(0, 2, &one, d.data(), d.data());
  FillInfinity(0, d.data(), 5);
  EXPECT_EQ(d, Doubles(4, 9.0));
  const Doubles row = {1, 2, 3, 4};
  Doubles a(4);
  Doubles b(4);
  CopyToLapackReal(1, 4, row.data(), a.data());
  CopyToLapackTransposedReal(1, 4, row.data(), b.data());
  EXPECT_EQ(a, b);
}

TEST(LayoutTest, ShapesOfTheResults) {
  // Column-major [1, 0; a, 1] with perm = [1, 0]: [a, 1; 1, 0].
  const double a = 0.25;
  const Doubles unitLower = {1, a, 0, 1};
  const int32_t perm[2] = {1, 0};
  Doubles l(4);
  ExtractPermutedLowerReal(2, perm, unitLower.data(), l.data(), 2);
  EXPECT_EQ(l, (Doubles{a, 1, 1, 0}));
  // Column-major [1 2 3; 4 5 6] as ld 2: upper trapezoid and lower part.
  const Doubles s = {1, 4, 2, 5, 3, 6};
  Doubles u(6);
  ExtractUpperReal(2, s.data(), u.data(), 3);
  EXPECT_EQ(u, (Doubles{1, 2, 3, 0, 5, 6}));
  Doubles lower(4);
  ExtractLowerReal(s.data(), lower.data(), 2, 2);
  EXPECT_EQ(lower, (Doubles{1, 0, 4, 5}));
  Doubles diag(6);
  const Doubles values = {7, 8};
  DiagonalMatrixReal(values.data(), diag.data(), 3, 2);
  EXPECT_EQ(diag, (Doubles{7, 0, 0, 8, 0, 0}));
  Doubles identity(8);
  FillIdentityInterleaved(2, identity.data());
  EXPECT_EQ(identity, (Doubles{1, 0, 0, 0, 0, 0, 1, 0}));
}

TEST(LayoutTest, RealEigenvectorPairsBecomeConjugateColumns) {
  // WI = [0, 1, -1]: column 0 real, columns 1 and 2 a conjugate pair.
  const Doubles vr = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // column-major
  const Doubles wi = {0, 1, -1};
  Doubles re(9);
  Doubles im(9);
  UnpackRealEigenvectors(3, vr.data(), wi.data(), re.data(), im.data());
  EXPECT_EQ(re, (Doubles{1, 4, 4, 2, 5, 5, 3, 6, 6}));
  EXPECT_EQ(im, (Doubles{0, 7, -7, 0, 8, -8, 0, 9, -9}));
}

}  // namespace
}  // namespace kx
