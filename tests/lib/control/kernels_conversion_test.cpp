// The conversion and discretisation kernels: companion realisations, state
// space to transfer function, the zero-pole cascade, the bilinear
// substitution, and the holds and the matched mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lib/control/discretisation.h"
#include "lib/control/model_conversion.h"
#include "lib/control/transfer_eval.h"

namespace kx {
namespace {

using Poly = std::vector<double>;

void ExpectNear(const double* got, const Poly& want, double tol, const char* what) {
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
  }
}

int32_t Degree(const Poly& p) { return static_cast<int32_t>(p.size()) - 1; }

TEST(TfToSsCompanion, StrictlyProperAndBiproperRows) {
  const double den[] = {2, 6, 4};     // 2(s² + 3s + 2)
  const double nums[] = {0, 2, 4,     // 2s + 4: strictly proper as a row of degree 2
                         2, 2, 2};    // biproper
  double A[4], B[2], C[4], D[2];
  TfToSsCompanion(den, 2, nums, 2, 2, A, B, C, D);
  ExpectNear(A, {-3, -2, 1, 0}, 0, "A");
  ExpectNear(B, {1, 0}, 0, "B");
  // Row 0 read as biproper with b0 = 0 gives C = b/a0, D = 0.
  ExpectNear(C, {1, 2, 1 - 6 * 2 / 4.0, 1 - 4 * 2 / 4.0}, 1e-15, "C");
  ExpectNear(D, {0, 1}, 0, "D");
  const double strict[] = {1, 2};
  TfToSsCompanion(den, 2, strict, 1, 1, A, nullptr, C, D);
  ExpectNear(C, {0.5, 1}, 0, "strict C");
  EXPECT_EQ(D[0], 0);
  const double three[] = {1, 0, 0, 0};
  const double one[] = {5};
  double A3[9], C3[3];
  TfToSsCompanion(three, 3, one, 0, 1, A3, nullptr, C3, nullptr);
  ExpectNear(C3, {0, 0, 5}, 0, "right-aligned C");
}

TEST(SsToTf, WithoutDTheNumeratorsAreOneCoefficientShorter) {
  const double A[] = {0, 1, -2, -3};
  const double B[] = {0, 1};
  const double C[] = {1, 0, 3, 1};  // two outputs
  const double D[] = {0, 2};
  std::vector<double> work(SsToTfWorkSize(2));
  double num[6], den[3];
  const StateSpaceView model{.A = A, .B = B, .C = C, .D = D, .n = 2, .nu = 1, .ny = 2};
  SsToTf(model, 0, num, den, work.data());
  ExpectNear(den, {1, 3, 2}, 1e-14, "den");
  ExpectNear(num, {0, 0, 1, 2, 7, 7}, 1e-13, "num with D");  // 1, s + 3 + 2(s²+3s+2)
  StateSpaceView withoutD = model;
  withoutD.D = nullptr;
  SsToTf(withoutD, 0, num, den, work.data());
  ExpectNear(num, {0, 1, 1, 3}, 1e-13, "num without D");
  const StateSpaceView gainOnly{
      .A = nullptr, .B = nullptr, .C = nullptr, .D = D + 1, .n = 0, .nu = 1, .ny = 1};
  SsToTf(gainOnly, 0, num, den, work.data());
  EXPECT_EQ(den[0], 1);
  EXPECT_EQ(num[0], 2);  // a static gain
}

TEST(ZpToSs, SectionsInListOrderEachBetweenTheInputAndTheChain) {
  double pRe[] = {-1, -1, -3};
  double pIm[] = {2, -2, 0};
  double A[9], B[3], C[3], D = 0;
  ASSERT_TRUE(ZpToSs(RootArrays{nullptr, nullptr, 0}, RootArrays{pRe, pIm, 3}, 3,
                     StateSpaceOut{.A = A, .B = B, .C = C, .D = &D}));
  // The pair on states 0 and 1, the real pole on state 2 feeding them.
  ExpectNear(A, {-2, -5, 1, 1, 0, 0, 0, 0, -3}, 0, "A");
  ExpectNear(B, {0, 0, 1}, 0, "B");
  ExpectNear(C, {0, 3, 0}, 0, "C");
  EXPECT_EQ(D, 0);
  // Its transfer function is 3/((s² + 2s + 5)(s + 3)).
  double Bcol[3] = {B[0], B[1], B[2]};
  double num[3], den[4];
  std::vector<double> work(SsToTfWorkSize(3));
  SsToTf(StateSpaceView{.A = A, .B = Bcol, .C = C, .D = nullptr, .n = 3, .nu = 1, .ny = 1}, 0, num,
         den, work.data());
  ExpectNear(den, {1, 5, 11, 15}, 1e-12, "den");
  ExpectNear(num, {0, 0, 3}, 1e-12, "num");
}

TEST(ZpToSs, UnpairedValuesAndEmptyLists) {
  double pRe[] = {-1, -1};
  double pIm[] = {2, -1.9999};
  double A[4], B[2], C[2], D = 0;
  const StateSpaceOut out{.A = A, .B = B, .C = C, .D = &D};
  const RootArrays none{nullptr, nullptr, 0};
  EXPECT_FALSE(ZpToSs(none, RootArrays{pRe, pIm, 2}, 1, out));
  double zRe[] = {0, 0};
  double zIm[] = {1, 1};
  double qRe[] = {-1, -2};
  EXPECT_FALSE(ZpToSs(RootArrays{zRe, zIm, 2}, RootArrays{qRe, nullptr, 2}, 1, out));
  EXPECT_TRUE(ZpToSs(none, none, 4, out));
  EXPECT_EQ(D, 4);
}

TEST(BilinearSubstituteTf, TustinNormalisationAndTheDenominatorAsWork) {
  const double num[] = {1};
  double den[] = {1, 1};
  double outNum[2], outDen[2], work[2];
  const TransferView lag{num, 0, den, 1};
  const BilinearMap tustin{2, -2, 1, 1};
  BilinearSubstituteTf(lag, tustin, outNum, outDen, work);
  ExpectNear(outNum, {1 / 3.0, 1 / 3.0}, 1e-16, "num");
  ExpectNear(outDen, {1, -1 / 3.0}, 1e-16, "den");
  // Without outDen nothing is divided.
  BilinearSubstituteTf(lag, tustin, outNum, nullptr, work);
  ExpectNear(outNum, {1, 1}, 0, "unnormalised");
  // The denominator's own storage as the work gives the same result.
  BilinearSubstituteTf(lag, tustin, outNum, outDen, den);
  ExpectNear(outDen, {1, -1 / 3.0}, 1e-16, "den in place");
  // Degree 0.
  const double gain[] = {6};
  const double three[] = {3};
  BilinearSubstituteTf(TransferView{gain, 0, three, 0}, tustin, outNum, outDen, work);
  EXPECT_EQ(outNum[0], 2);
  EXPECT_EQ(outDen[0], 1);
  // A pole of the result at w = ∞ (den(1) = 0 under s = (w − 1)/(w + 1))
  // leaves the results unnormalised instead of dividing by 0.
  const double unstable[] = {1, -1};
  BilinearSubstituteTf(TransferView{gain, 0, unstable, 1}, BilinearMap{1, -1, 1, 1}, outNum, outDen,
                       work);
  ExpectNear(outDen, {0, -2}, 0, "pole at infinity");
  ExpectNear(outNum, {6, 6}, 0, "its numerator");
}

// The value of a discrete transfer function at z = e^{jθ} and of the
// continuous one at s = jw, for comparisons.
void Eval(const Poly& num, const Poly& den, double re, double im, double* vr, double* vi) {
  EvalTransferFunction(num.data(), Degree(num), den.data(), Degree(den), re, im, vr, vi);
}

TEST(Discretisation, StaticGainGivesTheGainOverOne) {
  const double num[] = {6};
  const double den[] = {3};
  std::vector<double> work(TfToDiscreteFohWorkSize(0) + MatchedPoleZeroTfWorkSize(0, 0) + 64);
  double n = 0, d = 0;
  TfToDiscreteZoh(num, 0, den, 0, 0.5, &n, &d, work.data());
  EXPECT_EQ(n, 2);
  EXPECT_EQ(d, 1);
  TfToDiscreteFoh(num, 0, den, 0, 0.5, &n, &d, work.data());
  EXPECT_NEAR(n, 2, 1e-15);
  EXPECT_EQ(d, 1);
  MatchedPoleZeroTf(num, 0, den, 0, 0.5, &n, &d, work.data());
  EXPECT_EQ(n, 2);
  EXPECT_EQ(d, 1);
}

TEST(Discretisation, ZeroOrderHoldOfFirstOrderLag) {
  const double num[] = {1};
  const double den[] = {1, 1};
  std::vector<double> work(TfToDiscreteZohWorkSize(1));
  double n[2] = {-1, -1}, d[2];
  TfToDiscreteZoh(num, 0, den, 1, 1, n, d, work.data());
  EXPECT_NEAR(d[0], 1, 0);
  EXPECT_NEAR(d[1], -std::exp(-1.0), 1e-15);
  EXPECT_NEAR(n[0], 1 - std::exp(-1.0), 1e-15);
  EXPECT_EQ(n[1], -1);  // one coefficient only
  // A biproper system keeps n + 1 numerator coefficients: (2s + 3)/(s + 1)
  // = 2 + 1/(s + 1).
  const double bi[] = {2, 3};
  TfToDiscreteZoh(bi, 1, den, 1, 0.5, n, d, work.data());
  ExpectNear(n, {2, 1 - 3 * std::exp(-0.5)}, 1e-14, "biproper");
}

TEST(Discretisation, ZeroOrderHoldOfStateSpaceAgreesWithTheTransferFunctionForm) {
  const Poly num = {1, 4};
  const Poly den = {1, 3, 2};
  double A[4], B[2], C[2], D[1];
  TfToSsCompanion(den.data(), 2, num.data(), 1, 1, A, B, C, D);
  std::vector<double> work(SsToDiscreteZohWorkSize(2, 1) + SsToTfWorkSize(2) +
                           TfToDiscreteZohWorkSize(2));
  double Ad[4], Bd[2];
  SsToDiscreteZoh(A, B, 2, 1, 0.3, Ad, Bd, work.data());
  double ssNum[2], ssDen[3], tfNum[2], tfDen[3];
  SsToTf(StateSpaceView{.A = Ad, .B = Bd, .C = C, .D = nullptr, .n = 2, .nu = 1, .ny = 1}, 0, ssNum,
         ssDen, work.data());
  TfToDiscreteZoh(num.data(), 1, den.data(), 2, 0.3, tfNum, tfDen, work.data());
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(ssDen[i], tfDen[i], 1e-13);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(ssNum[i], tfNum[i], 1e-13);
  // The step response of the sampled model equals the continuous one at
  // the samples: the gain at z = 1 is the gain at s = 0.
  double vr = 0, vi = 0;
  Eval({tfNum[0], tfNum[1]}, {tfDen[0], tfDen[1], tfDen[2]}, 1, 0, &vr, &vi);
  EXPECT_NEAR(vr, 2, 1e-12);
}

TEST(Discretisation, FirstOrderHoldOfFirstOrderLag) {
  const double num[] = {1};
  const double den[] = {1, 1};
  std::vector<double> work(TfToDiscreteFohWorkSize(1));
  double n[2], d[2];
  TfToDiscreteFoh(num, 0, den, 1, 1, n, d, work.data());
  const double e = std::exp(-1.0);
  ExpectNear(n, {e, 1 - 2 * e}, 1e-14, "num");
  ExpectNear(d, {1, -e}, 1e-14, "den");
}

TEST(Discretisation, FirstOrderHoldMovesTheInitialState) {
  const double A[] = {-1};
  const double B[] = {1};
  const double C[] = {2};
  std::vector<double> work(SsToDiscreteFohWorkSize(1, 1));
  double Ad = 0, Bd = 0, Dd = 0, x0 = 1;
  const double u0 = 2;
  SsToDiscreteFoh(StateSpaceView{.A = A, .B = B, .C = C, .D = nullptr, .n = 1, .nu = 1, .ny = 1}, 1,
                  StateSpaceOut{.A = &Ad, .B = &Bd, .C = nullptr, .D = &Dd}, &x0, &u0, work.data());
  const double e = std::exp(-1.0);  // Γ2 = (e^{-1} − 1 + 1)/1
  EXPECT_NEAR(Ad, e, 1e-15);
  EXPECT_NEAR(Bd, (1 - e) - e + e * e, 1e-15);
  EXPECT_NEAR(Dd, 2 * e, 1e-15);
  EXPECT_NEAR(x0, 1 - e * 2, 1e-15);
}

TEST(Discretisation, MatchedZerosAtMinusOneAndTheGainAtZOne) {
  const double num[] = {2};
  const double den[] = {1, 6, 11, 6};  // (s + 1)(s + 2)(s + 3)
  std::vector<double> work(MatchedPoleZeroTfWorkSize(0, 3));
  double n[3], d[4];
  MatchedPoleZeroTf(num, 0, den, 3, 0.1, n, d, work.data());
  // Three coefficients with two roots at −1: proportional to [1 2 1].
  EXPECT_NEAR(n[1] / n[0], 2, 1e-12);
  EXPECT_NEAR(n[2] / n[0], 1, 1e-12);
  double sd = 0;
  for (double c : d) sd += c;
  EXPECT_NEAR((n[0] + n[1] + n[2]) / sd, 2 / 6.0, 1e-12);
  // The poles are e^{pT}.
  double vr = 0, vi = 0;
  Eval({1}, {d[0], d[1], d[2], d[3]}, std::exp(-0.2), 0, &vr, &vi);
  EXPECT_TRUE(std::fabs(vr) > 1e10 || std::isinf(vr));
}

}  // namespace
}  // namespace kx
