// Elimination Hessenberg reduction and the hqr iteration: the row-by-row
// reduction gives the bits of the stated interleaved loops (random
// matrices, zero multipliers, a zero pivot column, a multiplier that
// underflows), the pivot record, the eigenvalue table of small cases (1 x 1,
// a 2 x 2 with q exactly 0, the zero matrix, the rotation with +i first),
// the cyclic permutation that needs the exceptional shifts, a NaN that
// exhausts the shared budget, and known spectra (Rosser, Frank).
#include "engine/linalg/hessenberg_eig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/engine/linalg/real_matrix_helpers.h"

namespace kx {
namespace {

using testing::Matrix;

constexpr double kEps = 2.220446049250313e-16;

// The reduction exactly as stated: row and column operations interleaved
// per multiplier, the column operation walking down the matrix.
void ReferenceHessenbergReduce(int n, double* a, int* perm) {
  for (int r = 1; r + 1 < n; ++r) {
    double x = 0;
    int i = r;
    for (int j = r; j < n; ++j) {
      if (std::fabs(a[j * n + r - 1]) > std::fabs(x)) {
        x = a[j * n + r - 1];
        i = j;
      }
    }
    perm[r] = i;
    if (i != r) {
      for (int c = r - 1; c < n; ++c) std::swap(a[i * n + c], a[r * n + c]);
      for (int row = 0; row < n; ++row) std::swap(a[row * n + i], a[row * n + r]);
    }
    if (x == 0) continue;
    for (int j = r + 1; j < n; ++j) {
      double y = a[j * n + r - 1];
      if (y == 0) continue;
      y /= x;
      a[j * n + r - 1] = y;
      for (int c = r; c < n; ++c) a[j * n + c] -= y * a[r * n + c];
      for (int row = 0; row < n; ++row) a[row * n + r] += y * a[row * n + j];
    }
  }
}

bool SameBits(const Matrix& a, const Matrix& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(HessenbergReduceTest, RowByRowMatchesTheInterleavedLoopsBitForBit) {
  std::vector<Matrix> cases;
  for (int n : {3, 7, 40, 300}) cases.push_back(testing::RandomMatrix(100 + n, n, n));
  // Zeros in the pivot columns (skipped multipliers, a zero column).
  Matrix sparse = testing::RandomMatrix(7, 9, 9);
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j < 9; ++j) {
      if ((i * 3 + j) % 4 == 0) sparse[i * 9 + j] = 0;
    }
  }
  for (int i = 1; i < 9; ++i) sparse[i * 9 + 2] = 0;
  cases.push_back(sparse);
  // A multiplier that underflows to zero takes the stated order.
  Matrix tiny = testing::RandomMatrix(8, 6, 6);
  tiny[2 * 6 + 0] = 1e300;
  tiny[4 * 6 + 0] = 1e-300;
  cases.push_back(tiny);
  for (const Matrix& a0 : cases) {
    const int n = static_cast<int>(std::lround(std::sqrt(static_cast<double>(a0.size()))));
    Matrix a = a0;
    Matrix b = a0;
    std::vector<int32_t> perm(n, -7);
    std::vector<int> refPerm(n, -7);
    HessenbergReduce(n, a.data(), perm.data());
    ReferenceHessenbergReduce(n, b.data(), refPerm.data());
    EXPECT_TRUE(SameBits(a, b)) << "n = " << n;
    for (int r = 0; r < n; ++r) EXPECT_EQ(perm[r], refPerm[r]) << r;
    EXPECT_EQ(perm[0], -7);  // entries outside 1 … n − 2 are not written
    EXPECT_EQ(perm[n - 1], -7);
  }
}

TEST(HessenbergReduceTest, PivotsOnTheFirstLargestAndLeavesSmallMatricesAlone) {
  // Column 0 below the diagonal: 2, −3, 3: the first |3| wins.
  Matrix a = {1, 0, 0, 0, 2, 1, 0, 0, -3, 0, 1, 0, 3, 0, 0, 1};
  std::vector<int32_t> perm(4, -1);
  HessenbergReduce(4, a.data(), perm.data());
  EXPECT_EQ(perm[1], 2);
  EXPECT_EQ(a[1 * 4 + 0], -3);  // the pivot moved to the subdiagonal
  Matrix two = {1, 2, 3, 4};
  HessenbergReduce(2, two.data(), perm.data());
  EXPECT_EQ(two, (Matrix{1, 2, 3, 4}));
}

struct EigenCase {
  const char* name;
  int n;
  Matrix h;
  std::vector<double> wr;
  std::vector<double> wi;
};

TEST(HessenbergQrEigTest, SmallCases) {
  const EigenCase cases[] = {
      {"1 x 1", 1, {-2.5}, {-2.5}, {0}},
      // p = 0.5·(y − x) = 0, w = 0: q exactly 0, a "pair" with zero parts.
      {"q = 0", 2, {3, 1, 0, 3}, {3, 3}, {0, 0}},
      {"zero", 3, Matrix(9, 0.0), {0, 0, 0}, {0, 0, 0}},
      {"rotation", 2, {0, -1, 1, 0}, {0, 0}, {1, -1}},
  };
  for (const EigenCase& c : cases) {
    Matrix h = c.h;
    std::vector<double> wr(c.n, 99), wi(c.n, 99);
    ASSERT_TRUE(HessenbergQrEig(c.n, h.data(), wr.data(), wi.data(), kEps)) << c.name;
    EXPECT_EQ(wr, c.wr) << c.name;
    EXPECT_EQ(wi, c.wi) << c.name;
  }
}

TEST(HessenbergQrEigTest, RealPairOfATwoByTwo) {
  // x = 4, y = 1, w = 3·2: p = −1.5, q = 8.25 > 0, z = p − √q; the
  // eigenvalues x + z and x − w/z.
  Matrix h = {1, 2, 3, 4};
  std::vector<double> wr(2), wi(2, 99);
  ASSERT_TRUE(HessenbergQrEig(2, h.data(), wr.data(), wi.data(), kEps));
  const double z = -1.5 - std::sqrt(8.25);
  EXPECT_EQ(wr[0], 4 + z);
  EXPECT_EQ(wr[1], 4 - 6 / z);
  EXPECT_EQ(wi, (std::vector<double>{0, 0}));
}

std::vector<std::complex<double>> SortedEigenvalues(const std::vector<double>& wr,
                                                    const std::vector<double>& wi) {
  std::vector<std::complex<double>> e;
  for (size_t k = 0; k < wr.size(); ++k) e.emplace_back(wr[k], wi[k]);
  std::sort(e.begin(), e.end(), [](auto a, auto b) {
    return a.real() != b.real() ? a.real() < b.real() : a.imag() < b.imag();
  });
  return e;
}

TEST(HessenbergQrEigTest, CyclicPermutationNeedsTheExceptionalShift) {
  // The ordinary shifts of [0 0 1; 1 0 0; 0 1 0] are stationary; only the
  // exceptional shift after ten iterations moves the iteration.
  Matrix h = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  std::vector<double> wr(3), wi(3);
  ASSERT_TRUE(HessenbergQrEig(3, h.data(), wr.data(), wi.data(), kEps));
  const auto e = SortedEigenvalues(wr, wi);
  const double r = std::sqrt(3.0) / 2;
  EXPECT_NEAR(e[0].real(), -0.5, 1e-14);
  EXPECT_NEAR(e[0].imag(), -r, 1e-14);
  EXPECT_NEAR(e[1].imag(), r, 1e-14);
  EXPECT_NEAR(e[2].real(), 1, 1e-14);
  EXPECT_EQ(e[2].imag(), 0);
}

TEST(HessenbergQrEigTest, NaNExhaustsTheBudgetAndKeepsWhatWasFound) {
  // The trailing 1 x 1 deflates at once; the NaN block above never does.
  Matrix h = {1, 2, 3, 4, 5, std::numeric_limits<double>::quiet_NaN(), 7, 8, 0, 1, 2, 3,
              0, 0, 0, 9};
  std::vector<double> wr(4, -1), wi(4, -1);
  EXPECT_FALSE(HessenbergQrEig(4, h.data(), wr.data(), wi.data(), kEps));
  EXPECT_EQ(wr[3], 9);
  EXPECT_EQ(wi[3], 0);
}

TEST(HessenbergQrEigTest, KnownSpectraThroughTheReduction) {
  // Rosser: the sorted eigenvalues of the reference (GNU Octave on LAPACK).
  const double rosser[] = {-1020.049018429997, 0, 0.09804864072157216, 1000, 1000,
                           1019.901951359278,  1020, 1020.049018429997};
  Matrix a = testing::Rosser();
  std::vector<int32_t> perm(8);
  std::vector<double> wr(8), wi(8);
  HessenbergReduce(8, a.data(), perm.data());
  ASSERT_TRUE(HessenbergQrEig(8, a.data(), wr.data(), wi.data(), kEps));
  std::sort(wr.begin(), wr.end());
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(wr[k], rosser[k], 5e-12) << k;
    EXPECT_EQ(wi[k], 0) << k;
  }
  // Frank 12 is already Hessenberg; its determinant (the product of the
  // eigenvalues) is 1 and its eigenvalues are real and positive.
  Matrix f = testing::Frank(12);
  std::vector<double> fr(12), fi(12);
  ASSERT_TRUE(HessenbergQrEig(12, f.data(), fr.data(), fi.data(), kEps));
  double product = 1;
  for (int k = 0; k < 12; ++k) {
    EXPECT_GT(fr[k], 0);
    EXPECT_EQ(fi[k], 0);
    product *= fr[k];
  }
  EXPECT_NEAR(product, 1, 1e-6);  // the small eigenvalues are ill-conditioned
}

}  // namespace
}  // namespace kx
