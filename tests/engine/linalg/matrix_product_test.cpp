// Matrix products: every element is the sum of its products in increasing
// k in one accumulator starting at zero, whatever the blocking (small,
// edge-tile and multi-block sizes are compared bit for bit with that sum);
// complex products accumulate both parts in the same pass.
#include "engine/linalg/matrix_product.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kx {
namespace {

// The defining sum, one element at a time.
std::vector<double> OrderedProduct(int m, int n, int k, const std::vector<double>& a,
                                   const std::vector<double>& b) {
  std::vector<double> p(static_cast<size_t>(m) * n);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int t = 0; t < k; ++t) s += a[i * k + t] * b[t * n + j];
      p[i * n + j] = s;
    }
  }
  return p;
}

// Values whose sums depend on the order of the terms.
std::vector<double> Pattern(size_t count, uint64_t seed) {
  std::vector<double> v(count);
  uint64_t x = seed;
  for (double& e : v) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    const double mantissa = static_cast<double>(x >> 11) / 9007199254740992.0;
    const int exponent = static_cast<int>((x >> 5) % 40) - 20;
    e = std::ldexp(mantissa - 0.5, exponent);
  }
  return v;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(MatrixProductTest, SumsInIncreasingKBitForBit) {
  const int sizes[][3] = {{1, 1, 1},   {2, 3, 4},     {5, 7, 3},     {6, 8, 256},
                          {7, 9, 257}, {13, 17, 600}, {150, 20, 40}, {61, 45, 513}};
  for (const auto& s : sizes) {
    const int m = s[0];
    const int n = s[1];
    const int k = s[2];
    SCOPED_TRACE(::testing::Message() << m << "x" << k << " * " << k << "x" << n);
    const std::vector<double> a = Pattern(static_cast<size_t>(m) * k, 7 + m);
    const std::vector<double> b = Pattern(static_cast<size_t>(k) * n, 11 + n);
    std::vector<double> p(static_cast<size_t>(m) * n, 12345.0);
    MultiplyRealMatrices(m, n, k, a.data(), b.data(), p.data());
    EXPECT_TRUE(SameBits(p, OrderedProduct(m, n, k, a, b)));
  }
}

TEST(MatrixProductTest, OrderOfTermsIsVisible) {
  // Each row sums 1e16, 1, -1e16, 1 (repeated): in increasing k every 1
  // that meets 1e16 in the accumulator is lost and each cycle ends at 1, so
  // 64 terms give 1 (another grouping of the terms can end elsewhere).
  const int m = 8;
  const int n = 8;
  const int k = 64;
  std::vector<double> a(m * k);
  std::vector<double> b(k * n, 1.0);
  const double cycle[4] = {1e16, 1, -1e16, 1};
  for (int i = 0; i < m; ++i) {
    for (int t = 0; t < k; ++t) a[i * k + t] = cycle[t % 4];
  }
  std::vector<double> p(m * n);
  MultiplyRealMatrices(m, n, k, a.data(), b.data(), p.data());
  for (double v : p) EXPECT_EQ(v, 1.0);
}

TEST(MatrixProductTest, EmptyInnerDimensionGivesZeros) {
  std::vector<double> p(6, 3.0);
  MultiplyRealMatrices(2, 3, 0, nullptr, nullptr, p.data());
  EXPECT_EQ(p, std::vector<double>(6, 0.0));
}

TEST(MatrixProductTest, ComplexProductAccumulatesBothParts) {
  const int m = 3;
  const int k = 5;
  const int n = 4;
  const std::vector<double> a = Pattern(2 * m * k, 3);
  const std::vector<double> b = Pattern(2 * k * n, 5);
  std::vector<double> p(2 * m * n);
  MultiplyComplexMatrices(m, k, n, a.data(), b.data(), p.data());
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      double re = 0.0;
      double im = 0.0;
      for (int t = 0; t < k; ++t) {
        const double ar = a[i * k + t];
        const double ai = a[m * k + i * k + t];
        const double br = b[t * n + j];
        const double bi = b[k * n + t * n + j];
        re += ar * br - ai * bi;
        im += ar * bi + ai * br;
      }
      EXPECT_EQ(p[i * n + j], re);
      EXPECT_EQ(p[m * n + i * n + j], im);
    }
  }
}

}  // namespace
}  // namespace kx
