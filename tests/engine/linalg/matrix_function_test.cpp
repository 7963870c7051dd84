// Matrix functions from the Schur form: the Parlett recurrence on small
// triangular matrices whose results have closed forms, the accuracy
// estimate (n = 1, a diagonal, a zero first eigenvalue), the real-result
// test, equal eigenvalues left zero, full runs after SchurComplex, and the
// confluent variant on linked equal eigenvalues (Jordan blocks and an
// eigenvalue repeated around another one).
#include "engine/linalg/matrix_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "engine/linalg/schur_complex.h"
#include "tests/engine/linalg/complex_matrix_helpers.h"

namespace kx {
namespace {

using testing::Cx;
using testing::CxMatrix;

constexpr double kEps = 2.220446049250313e-16;

struct FunctionResult {
  CxMatrix f;
  uint8_t isComplex = 9;
  double estimate = -1;
};

// f(A) for A = U·T·Uᴴ with the given triangular T and unitary U.
FunctionResult RunFunction(const CxMatrix& t, const CxMatrix& u, int n,
                           const std::function<Cx(Cx)>& f) {
  std::vector<double> ts = testing::ToSplit(t);
  std::vector<double> us = testing::ToSplit(u);
  CxMatrix diag(n * n, 0.0);
  for (int i = 0; i < n; ++i) diag[i * n + i] = f(t[i * n + i]);
  std::vector<double> fs = testing::ToSplit(diag);
  FunctionResult r;
  EXPECT_TRUE(MatrixFunctionFromSchur(ts.data(), ts.data() + n * n, us.data(), us.data() + n * n,
                                      n, fs.data(), fs.data() + n * n, &r.isComplex,
                                      &r.estimate));
  r.f = testing::FromSplit(fs);
  return r;
}

// f(A) through SchurComplex first.
FunctionResult RunFunctionOf(const CxMatrix& a, int n, const std::function<Cx(Cx)>& f) {
  std::vector<double> s = testing::ToSplit(a);
  std::vector<double> u(2 * n * n), work(2 * n);
  EXPECT_TRUE(SchurComplex(work.data(), s.data(), s.data() + n * n, n, u.data(), u.data() + n * n));
  return RunFunction(testing::FromSplit(s), testing::FromSplit(u), n, f);
}

Cx Exp(Cx z) { return std::exp(z); }
Cx Sqrt(Cx z) { return std::sqrt(z); }

TEST(MatrixFunctionTest, ParlettRecurrenceOnTriangularMatrices) {
  const double e = std::exp(1.0);
  const double e2 = std::exp(2.0);
  // exp([1 1; 0 2]) = [e, e² − e; 0, e²]: den = 1 and the quotient is exact.
  FunctionResult r = RunFunction({1, 1, 0, 2}, testing::Identity(2), 2, Exp);
  EXPECT_EQ(r.f, (CxMatrix{e, e2 - e, 0, e2}));
  EXPECT_EQ(r.isComplex, 0);
  // A complex denominator: exp([i 1; 0 0]) has (1 − e^i)/(0 − i) above the diagonal.
  r = RunFunction({Cx(0, 1), 1, 0, 0}, testing::Identity(2), 2, Exp);
  EXPECT_LT(std::abs(r.f[1] - (1.0 - std::exp(Cx(0, 1))) / Cx(0, -1)), 1e-15);
  EXPECT_EQ(r.isComplex, 1);
  // A 3 x 3 triangle checked by F·T = T·F and the diagonal.
  const CxMatrix t = {1, 2, -1, 0, 3, 0.5, 0, 0, -2};
  r = RunFunction(t, testing::Identity(3), 3, Exp);
  EXPECT_LT(testing::MaxDistance(testing::Product(r.f, t, 3), testing::Product(t, r.f, 3)),
            1e-12);
  EXPECT_EQ(r.f[8], std::exp(Cx(-2, 0)));
}

TEST(MatrixFunctionTest, AccuracyEstimate) {
  // n = 1: N·ε/δ = ε.
  FunctionResult r = RunFunction({Cx(5, 0)}, testing::Identity(1), 1, Sqrt);
  EXPECT_EQ(r.estimate, kEps);
  EXPECT_EQ(r.f[0], std::sqrt(Cx(5, 0)));
  // A tiny single eigenvalue: N = |λ| clamped up to ε.
  r = RunFunction({Cx(1e-20, 0)}, testing::Identity(1), 1, Sqrt);
  EXPECT_EQ(r.estimate, kEps);
  // diag(1, 3): N = 3, δ = min(|1|, |3 − 1|) = 1.
  r = RunFunction({1, 0, 0, 3}, testing::Identity(2), 2, Sqrt);
  EXPECT_EQ(r.estimate, 3 * kEps);
  EXPECT_EQ(r.f, (CxMatrix{1, 0, 0, std::sqrt(Cx(3, 0))}));
  // A zero first eigenvalue: δ = 0, so the estimate is N, clamped to 1.
  r = RunFunction({0, 0.25, 0, 0.5}, testing::Identity(2), 2, Sqrt);
  EXPECT_EQ(r.estimate, 0.75);
  r = RunFunction({0, 2, 0, 4}, testing::Identity(2), 2, Sqrt);
  EXPECT_EQ(r.estimate, 1);
  // The empty matrix.
  uint8_t isComplex = 7;
  double estimate = 7;
  EXPECT_TRUE(MatrixFunctionFromSchur(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                      &isComplex, &estimate));
  EXPECT_EQ(isComplex, 0);
  EXPECT_EQ(estimate, 0);
}

TEST(MatrixFunctionTest, EqualEigenvaluesLeaveTheirElementZero) {
  const FunctionResult r = RunFunction({2, 1, 0, 2}, testing::Identity(2), 2, Sqrt);
  EXPECT_EQ(r.f, (CxMatrix{std::sqrt(Cx(2, 0)), 0, 0, std::sqrt(Cx(2, 0))}));
  EXPECT_EQ(r.estimate, 1);  // δ = 0: N = 3 clamped
}

TEST(MatrixFunctionTest, FunctionsOfGeneralMatrices) {
  // sqrt of the rotation by 90 degrees is the rotation by 45 degrees: real.
  const double c = std::sqrt(0.5);
  FunctionResult r = RunFunctionOf(testing::FromReal({0, -1, 1, 0}), 2, Sqrt);
  EXPECT_LT(testing::MaxDistance(r.f, testing::FromReal({c, -c, c, c})), 1e-15);
  EXPECT_EQ(r.isComplex, 0);
  // sqrt of a real matrix with a negative eigenvalue is complex.
  r = RunFunctionOf(testing::FromReal({-1, 1, 0, 4}), 2, Sqrt);
  EXPECT_EQ(r.isComplex, 1);
  EXPECT_LT(testing::MaxDistance(testing::Product(r.f, r.f, 2), testing::FromReal({-1, 1, 0, 4})),
            1e-14);
  // A 4 x 4 real matrix with positive eigenvalues: F² = A, real.
  const std::vector<double> a = {5, 1, 0, 0.5, 1, 4, 1, 0, 0, 1, 3, 1, 0.5, 0, 1, 6};
  r = RunFunctionOf(testing::FromReal(a), 4, Sqrt);
  EXPECT_EQ(r.isComplex, 0);
  EXPECT_LT(testing::MaxDistance(testing::Product(r.f, r.f, 4), testing::FromReal(a)), 1e-13);
  EXPECT_GT(r.estimate, kEps);
  EXPECT_LT(r.estimate, 1e-13);
}

// f(T) by the confluent variant with U = I, f⁽ᵏ⁾/k! given by `taylor`.
CxMatrix RunConfluent(const CxMatrix& t, int n, const std::function<Cx(Cx, int)>& taylor,
                      int32_t* termsOut = nullptr) {
  std::vector<double> ts = testing::ToSplit(t);
  std::vector<double> us = testing::ToSplit(testing::Identity(n));
  std::vector<double> flags(n);
  const int32_t terms = ConfluentTaylorTerms(ts.data(), ts.data() + n * n, n, flags.data());
  if (termsOut) *termsOut = terms;
  const int32_t k = terms > 0 ? terms : 1;
  std::vector<double> dre(n * k), dim(n * k);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < k; ++j) {
      const Cx v = taylor(t[i * n + i], j);
      dre[i * k + j] = v.real();
      dim[i * k + j] = v.imag();
    }
  }
  std::vector<double> fs(2 * n * n, 123.0);
  std::vector<double> work(ConfluentWorkSize(n, k));
  uint8_t isComplex = 9;
  const ConfluentMatrices matrices{.n = n,
                                   .terms = k,
                                   .tre = ts.data(),
                                   .tim = ts.data() + n * n,
                                   .ure = us.data(),
                                   .uim = us.data() + n * n,
                                   .dre = dre.data(),
                                   .dim = dim.data(),
                                   .fre = fs.data(),
                                   .fim = fs.data() + n * n};
  EXPECT_TRUE(MatrixFunctionFromSchurConfluent(matrices, work.data(), &isComplex));
  EXPECT_EQ(isComplex, 0);  // every case below is real
  return testing::FromSplit(fs);
}

// Taylor coefficients of the square root: C(1/2, k)·λ^(1/2 − k).
Cx SqrtTaylor(Cx lambda, int k) {
  Cx c = std::sqrt(lambda);
  for (int j = 1; j <= k; ++j) c = c * (0.5 - (j - 1)) / (static_cast<double>(j) * lambda);
  return c;
}

TEST(MatrixFunctionTest, ConfluentTaylorTermsAskOnlyForLinkedEqualEigenvalues) {
  struct Case {
    CxMatrix t;
    int n;
    int32_t terms;
  };
  const Case cases[] = {
      {{2, 1, 0, 3}, 2, 0},                      // distinct
      {{2, 0, 0, 2}, 2, 0},                      // equal, not linked
      {{2, 1, 0, 2}, 2, 2},                      // a Jordan block
      {{2, 1, 0, 0, 3, 1, 0, 0, 2}, 3, 2},       // linked through 3
      {{2, 0, 0, 0, 3, 1, 0, 0, 2}, 3, 0},       // 0 and 2 not linked
      {{4, 1, 0, 0, 4, 1, 0, 0, 4}, 3, 3},       // a 3 x 3 Jordan block
  };
  for (const Case& c : cases) {
    std::vector<double> s = testing::ToSplit(c.t);
    std::vector<double> flags(c.n);
    EXPECT_EQ(ConfluentTaylorTerms(s.data(), s.data() + c.n * c.n, c.n, flags.data()), c.terms);
  }
}

TEST(MatrixFunctionTest, ConfluentVariantGivesTheClosedForms) {
  // sqrt([2 1; 0 2]) = [√2, 1/(2√2); 0, √2].
  const double r2 = std::sqrt(2.0);
  CxMatrix f = RunConfluent({2, 1, 0, 2}, 2, SqrtTaylor);
  EXPECT_LT(testing::MaxDistance(f, CxMatrix{r2, 1 / (2 * r2), 0, r2}), 1e-15);
  // sqrt of the 3 x 3 Jordan block of 4: 2·I + N/4 − N²/64.
  f = RunConfluent({4, 1, 0, 0, 4, 1, 0, 0, 4}, 3, SqrtTaylor);
  EXPECT_LT(testing::MaxDistance(f, CxMatrix{2, 0.25, -1.0 / 64, 0, 2, 0.25, 0, 0, 2}), 1e-15);
  // 2 … 3 … 2: F(0, 2) = f[2, 2, 3] = (f[2, 3] − f'(2))/(3 − 2).
  f = RunConfluent({2, 1, 0, 0, 3, 1, 0, 0, 2}, 3, SqrtTaylor);
  const double r3 = std::sqrt(3.0);
  EXPECT_LT(testing::MaxDistance(
                f, CxMatrix{r2, r3 - r2, r3 - r2 - 1 / (2 * r2), 0, r3, r3 - r2, 0, 0, r2}),
            1e-14);
  const CxMatrix t = {2, 1, 0, 0, 3, 1, 0, 0, 2};
  EXPECT_LT(testing::MaxDistance(testing::Product(f, f, 3), t), 1e-14);
  // Where nothing is confluent the variant reproduces the plain recurrence.
  const CxMatrix distinct = {1, 2, -1, 0, 3, 0.5, 0, 0, 5};
  f = RunConfluent(distinct, 3, SqrtTaylor);
  const FunctionResult plain = RunFunction(distinct, testing::Identity(3), 3, Sqrt);
  EXPECT_EQ(f, plain.f);
}

}  // namespace
}  // namespace kx
