// The frequency kernels: the transfer function at one point, the default
// frequency ranges, the state-space response and its singular values, and
// the default time spans.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lib/control/frequency_kernels.h"
#include "lib/control/model_conversion.h"
#include "lib/control/time_spans.h"
#include "lib/control/transfer_eval.h"

namespace kx {
namespace {

constexpr double kPi = 3.141592653589793;

// 1/s at s = 0 divides a real numerator by zero. The sign of the numerator picks the infinity, and
// the imaginary part stays exactly 0, so callers can test re with isinf and still read im.
TEST(EvalTransferFunction, PolesAtRealPointsGiveSignedInfinityWithZeroImaginaryPart) {
  const double num[] = {1};
  const double den[] = {1, 0};
  double re = 0, im = 0;
  EvalTransferFunction(num, 0, den, 1, 0, 0, &re, &im);
  EXPECT_EQ(re, HUGE_VAL);
  EXPECT_EQ(im, 0.0);
  // Just off the pole, 1/(1e-9 j) = -1e9 j is large but finite and points straight down, hence the
  // phase of -π/2.
  EvalTransferFunction(num, 0, den, 1, 0, 1e-9, &re, &im);
  EXPECT_TRUE(std::isfinite(re) && std::isfinite(im));
  EXPECT_DOUBLE_EQ(std::atan2(im, re), -kPi / 2);
  const double minus[] = {-1};
  EvalTransferFunction(minus, 0, den, 1, 0, 0, &re, &im);
  EXPECT_EQ(re, -HUGE_VAL);
}

// A numerator with a nonzero imaginary part gives no single direction for an infinity, so both
// parts become NaN instead of a signed infinity.
TEST(EvalTransferFunction, ZeroDenominatorWithComplexNumeratorIsNaN) {
  const double num[] = {1, 1};  // s + 1 at s = j: 1 + j
  const double den[] = {1, 0, 1};  // s^2 + 1 vanishes at s = j
  double re = 0, im = 0;
  EvalTransferFunction(num, 1, den, 2, 0, 1, &re, &im);
  EXPECT_TRUE(std::isnan(re) && std::isnan(im));
  // A zero numerator takes the real path even at a complex s: only the real part is NaN, and im is
  // still 0.
  const double zero[] = {0};
  EvalTransferFunction(zero, 0, den, 2, 0, 1, &re, &im);
  EXPECT_TRUE(std::isnan(re));  // 0/0
  EXPECT_EQ(im, 0.0);
}

TEST(EvalTransferFunction, HornerAndScaledDivisionAtComplexPoints) {
  struct Case {
    std::vector<double> num, den;
    double sRe, sIm, re, im;
  } cases[] = {
      {{1, 2}, {1, 2, 5}, 0, 1, 0.5, 0},                // (2 + j)/(4 + 2j)
      {{1}, {1, 1}, 0, 1, 0.5, -0.5},                   // 1/(1 + j)
      {{2, 0, 0}, {1, 0, 0, 0}, 2, 0, 1, 0},            // 2s²/s³ at 2
      {{1}, {1, 1}, std::cos(1.0), std::sin(1.0), 0, 0},  // checked below
  };
  for (const Case& c : cases) {
    double re = 0, im = 0;
    // Coefficients run from the highest power down and the degree is their count less one: {1, 2,
    // 5} at s = j is -1 + 2j + 5 = 4 + 2j.
    EvalTransferFunction(c.num.data(), static_cast<int32_t>(c.num.size()) - 1, c.den.data(),
                         static_cast<int32_t>(c.den.size()) - 1, c.sRe, c.sIm, &re, &im);
    // An expected pair of 0, 0 marks the row whose reference is computed here as 1/(s + 1) =
    // conj(s + 1)/|s + 1|². A new row with a response that really is zero would land in this
    // branch and be compared with the wrong formula.
    if (c.re == 0 && c.im == 0) {
      const double dr = c.sRe + 1, di = c.sIm;
      EXPECT_NEAR(re, dr / (dr * dr + di * di), 1e-15);
      EXPECT_NEAR(im, -di / (dr * dr + di * di), 1e-15);
    } else {
      EXPECT_DOUBLE_EQ(re, c.re);
      EXPECT_DOUBLE_EQ(im, c.im);
    }
  }
}

// The rows fix these rules: the top is ten times the largest pole magnitude, at most 1e6, and a
// linear range starts at 0. A logarithmic one starts a tenth of the smallest pole, but at most
// four decades below the top: poles near -1000 and -0.001 give 1e4 and 1e4/1e4 = 1, not 1e-4. A
// double pole at 0 gives 1e-3 to 10, and a constant denominator gives 1 to 10 in both modes.
TEST(DefaultFreqRangeTf, PolesDecideTheRange) {
  // (s + 2e6)(s + 1)^6
  std::vector<double> seventh = {1};
  // Multiplies p by (s + root), highest power first: each coefficient goes to its own place for
  // the s term and, times root, to the next place. {1} with root 2e6 becomes {1, 2e6}.
  auto times = [](std::vector<double> p, double root) {
    std::vector<double> q(p.size() + 1, 0.0);
    for (size_t i = 0; i < p.size(); ++i) {
      q[i] += p[i];
      q[i + 1] += p[i] * root;
    }
    return q;
  };
  seventh = times(seventh, 2e6);
  for (int k = 0; k < 6; ++k) seventh = times(seventh, 1);
  struct Case {
    std::vector<double> den;
    bool log;
    double wmin, wmax;
  } cases[] = {
      {{1, 1}, true, 0.1, 10},
      {{1, 1}, false, 0, 10},
      {{1, 0, 0}, false, 0, 10},
      {{1, 0, 0}, true, 1e-3, 10},
      {{1, 1000.001, 1}, true, 1, 1e4},
      {{1, 1000.001, 1}, false, 0, 1e4},
      {seventh, false, 0, 1e6},
      {seventh, true, 100, 1e6},
      {{3}, false, 1, 10},
      {{3}, true, 1, 10},
  };
  for (const Case& c : cases) {
    const int32_t d = static_cast<int32_t>(c.den.size()) - 1;
    std::vector<double> scratch(DefaultFreqRangeTfWorkSize(d));
    // No row expects -1, so an output the kernel fails to write shows up as a mismatch.
    double wmin = -1, wmax = -1;
    DefaultFreqRangeTf(c.den.data(), d, c.log, scratch.data(), &wmin, &wmax);
    EXPECT_NEAR(wmin, c.wmin, 1e-9 * c.wmax) << "degree " << d << " log " << c.log;
    EXPECT_NEAR(wmax, c.wmax, 1e-9 * c.wmax) << "degree " << d << " log " << c.log;
  }
}

// The eigenvalues -1 and -100 give 1/10 and 100 · 10, exactly four decades apart, so the limit on
// the logarithmic span does not move the lower end.
TEST(DefaultFreqRangeSs, EigenvaluesDecideTheRange) {
  const double A[] = {-1, 0, 0, -100};
  std::vector<double> scratch(DefaultFreqRangeSsWorkSize(2));
  double wmin = 0, wmax = 0;
  DefaultFreqRangeSs(A, 2, true, scratch.data(), &wmin, &wmax);
  EXPECT_NEAR(wmin, 0.1, 1e-12);
  EXPECT_NEAR(wmax, 1000, 1e-9);
  // A model without states has no eigenvalues: the matrix may be null, and the range is the 1 to
  // 10 of a constant denominator, even in linear mode.
  DefaultFreqRangeSs(nullptr, 0, false, scratch.data(), &wmin, &wmax);
  EXPECT_EQ(wmin, 1);
  EXPECT_EQ(wmax, 10);
}

TEST(EvalStateSpaceResponse, AgreesWithTheTransferFunctionOfItsCompanionRealisation) {
  const double num[] = {1, 2, 3};  // biproper, so D is not 0
  const double den[] = {2, 3, 4};
  double A[4], B[2], C[2], D[1];
  TfToSsCompanion(den, 2, num, 2, 1, A, B, C, D);
  std::vector<double> work(EvalStateSpaceResponseWorkSize(2, 1));
  for (double w : {0.0, 0.3, 1.0, 7.5}) {
    double re = 0, im = 0, tRe = 0, tIm = 0;
    EvalStateSpaceResponse({.A = A, .B = B, .C = C, .D = D, .n = 2, .nu = 1, .ny = 1}, 0, w, &re,
                           &im, work.data());
    EvalTransferFunction(num, 2, den, 2, 0, w, &tRe, &tIm);
    EXPECT_NEAR(re, tRe, 1e-14);
    EXPECT_NEAR(im, tIm, 1e-14);
    // Without D the response lacks the feed-through b0/a0.
    EvalStateSpaceResponse({.A = A, .B = B, .C = C, .D = nullptr, .n = 2, .nu = 1, .ny = 1}, 0, w,
                           &re, &im, work.data());
    // b0/a0 is 1/2 here. D is real, so dropping it shifts only the real part.
    EXPECT_NEAR(re, tRe - 0.5, 1e-14);
  }
}

// A dense realisation (the companion form turned by a reflection Q, which
// is its own inverse) answers the transfer function's values, before and
// after its reduction to Hessenberg form, which keeps them.
TEST(EvalStateSpaceResponse, ADenseModelAndItsHessenbergFormAnswerTheTransferFunction) {
  // (s + 1)(s + 2)(s + 3)(s² + s + 4.25) and a numerator of degree 3.
  const double den[] = {1, 7, 21.25, 42.5, 52.75, 25.5};
  const double num[] = {2, -1, 3, 5};
  constexpr int32_t n = 5;
  double Ac[n * n], Bc[n], Cc[n], Dc[1];
  TfToSsCompanion(den, n, num, 3, 1, Ac, Bc, Cc, Dc);
  // Q = I - 2vvᵀ/(vᵀv) is symmetric and orthogonal. No entry of v is zero, so the reflection mixes
  // all five states.
  const double v[n] = {1, -2, 0.5, 3, -1};
  double vv = 0;
  for (double x : v) vv += x * x;
  double Q[n * n];
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) Q[i * n + j] = (i == j ? 1 : 0) - 2 * v[i] * v[j] / vv;
  }
  // The change of basis is A = Q·Ac·Q, B = Q·Bc, C = Cc·Q, with T holding Q·Ac. The arrays start
  // at zero because the loops below accumulate into them.
  double A[n * n] = {}, B[n] = {}, C[n] = {}, T[n * n] = {};
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      for (int32_t k = 0; k < n; ++k) T[i * n + j] += Q[i * n + k] * Ac[k * n + j];
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      for (int32_t k = 0; k < n; ++k) A[i * n + j] += T[i * n + k] * Q[k * n + j];
    }
    for (int32_t k = 0; k < n; ++k) {
      B[i] += Q[i * n + k] * Bc[k];
      C[i] += Cc[k] * Q[k * n + i];
    }
  }
  // If this corner entry were already zero, the later check for zeros below the subdiagonal could
  // pass on it without any reduction.
  ASSERT_NE(A[4 * n], 0.0);  // dense below the subdiagonal
  std::vector<double> work(EvalStateSpaceResponseWorkSize(n, 1));
  const double points[][2] = {{0, 0}, {0, 0.7}, {0, 2}, {0, 40}, {0.3, -1}};
  // A, B and C are captured by reference, so the second call sees the model as the reduction has
  // rewritten it. D can be null because the numerator's degree is below the denominator's.
  auto expectTransferFunction = [&](const char* form) {
    for (const auto& s : points) {
      double re = 0, im = 0, tRe = 0, tIm = 0;
      EvalStateSpaceResponse({.A = A, .B = B, .C = C, .D = nullptr, .n = n, .nu = 1, .ny = 1}, s[0],
                             s[1], &re, &im, work.data());
      EvalTransferFunction(num, 3, den, n, s[0], s[1], &tRe, &tIm);
      // The tolerance scales with the response, which falls to about 2/40² = 0.00125 at s = 40j; a
      // fixed bound would be far looser there.
      const double size = std::hypot(tRe, tIm);
      EXPECT_NEAR(re, tRe, 1e-12 * size) << form << " at " << s[1];
      EXPECT_NEAR(im, tIm, 1e-12 * size) << form << " at " << s[1];
    }
  };
  expectTransferFunction("dense");
  std::vector<double> reduction(ReduceStateSpaceToHessenbergWorkSize(n));
  // The reduction works in place on all three matrices. B and C have to follow the change of basis
  // of A, or the response would change.
  ReduceStateSpaceToHessenberg(A, B, C, n, 1, 1, reduction.data());
  // Entries below the first subdiagonal must be exactly zero, not merely small; for n = 5 that is
  // six entries.
  for (int32_t i = 2; i < n; ++i) {
    for (int32_t j = 0; j + 1 < i; ++j) EXPECT_EQ(A[i * n + j], 0.0) << i << " " << j;
  }
  expectTransferFunction("Hessenberg");
}

// The state with the smaller gain comes first (1/2 before 1 at s = 0), so results left in model
// order would fail.
TEST(StateSpaceSingularValues, DiagonalModelGivesItsGainsInDecreasingOrder) {
  const double A[] = {-2, 0, 0, -1};
  const double B[] = {1, 0, 0, 1};
  const double C[] = {1, 0, 0, 1};
  std::vector<double> work(StateSpaceSingularValuesWorkSize(2, 2, 2));
  double sv[2] = {0, 0};
  const StateSpaceView model{.A = A, .B = B, .C = C, .D = nullptr, .n = 2, .nu = 2, .ny = 2};
  EXPECT_TRUE(StateSpaceSingularValues(model, 0, 0, sv, work.data()));
  EXPECT_NEAR(sv[0], 1, 1e-14);
  EXPECT_NEAR(sv[1], 0.5, 1e-14);
  // At s = j: |1/(j + 1)| and |1/(j + 2)|.
  EXPECT_TRUE(StateSpaceSingularValues(model, 0, 1, sv, work.data()));
  EXPECT_NEAR(sv[0], 1 / std::sqrt(2.0), 1e-14);
  EXPECT_NEAR(sv[1], 1 / std::sqrt(5.0), 1e-14);
}

// Each pole adds 10/|Re p|: poles -1 and -2 give 10 + 5 = 15. Poles at 0 add nothing, a constant
// gives 10, and 10/2e-6 = 5e6 is cut to 1e6. In discrete time a pole z adds 10·Ts/|ln|z||, so z =
// 0.5 with Ts = 0.1 gives 1/ln 2.
TEST(DefaultTimeSpans, TenTimeConstantsPerPoleAtMostAMillion) {
  struct Case {
    std::vector<double> den;
    bool discrete;
    double Ts, span;
  } cases[] = {
      {{1, 1}, false, 1, 10},
      {{1, 3, 2}, false, 1, 15},
      {{4}, false, 1, 10},
      {{1, 0, 0}, false, 1, 0},
      {{1, 2e-6}, false, 1, 1e6},
      {{1, -0.5}, true, 1, 10 / std::log(2.0)},
      {{1, -0.5}, true, 0.1, 1 / std::log(2.0)},
      {{1, 0}, true, 1, 0},   // a root at z = 0 contributes nothing
      {{1, -1}, true, 1, 0},  // nor one at z = 1
      {{2}, true, 1, 10},
  };
  for (const Case& c : cases) {
    const int32_t n = static_cast<int32_t>(c.den.size()) - 1;
    std::vector<double> work(DefaultTimeSpanTfWorkSize(n));
    double T = -1;
    if (c.discrete) {
      DefaultTimeSpanTfDiscrete(n, c.den.data(), work.data(), &T, c.Ts);
    } else {
      DefaultTimeSpanTf(n, c.den.data(), work.data(), &T);
    }
    // The 1 in the tolerance keeps it above zero for the rows that expect a span of 0.
    EXPECT_NEAR(T, c.span, 1e-12 * (1 + c.span)) << c.den.size() << " " << c.discrete;
  }
  const double A[] = {-1, 0, 0, -2};
  std::vector<double> work(DefaultTimeSpanSsWorkSize(2));
  double T = 0;
  DefaultTimeSpanSs(2, A, work.data(), &T);
  EXPECT_NEAR(T, 15, 1e-12);
  // With order 0 the span is the 10 of a constant denominator, although A still points at data.
  DefaultTimeSpanSs(0, A, work.data(), &T);
  EXPECT_EQ(T, 10);
  const double Ad[] = {0.5, 0, 0, 0.25};
  DefaultTimeSpanSsDiscrete(2, Ad, work.data(), &T, 1);
  EXPECT_NEAR(T, 10 / std::log(2.0) + 10 / std::log(4.0), 1e-12);
}

}  // namespace
}  // namespace kx
