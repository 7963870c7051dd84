// Householder reflectors and Hessenberg reduction: the worked reflectors
// (x = (−3, 4), x = (0, 1), a zero vector, a single element), strided
// input, the complex reflector's phase, involution, the right application
// as the adjoint of the left one, and reductions that reconstruct A with
// an orthogonal (unitary) U and exact zeros below the subdiagonal.
#include "engine/linalg/householder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/linalg/complex_matrix_helpers.h"

namespace kx {
namespace {

using testing::Cx;
using testing::CxMatrix;

// Reflectors H = I − β·v·vᴴ are built, applied and compared with worked values or with a second
// route to the same result. The leading 1 of v is implied, so a reflector of length n stores n − 1
// entries. The vector routine has to run first, because its tail and β feed the apply routines,
// which overwrite their block in place. Complex data is held as separate real and imaginary
// arrays. The Hessenberg tests reduce a copy of A and hand the factors to one shared checker that
// multiplies them back.
TEST(HouseholderTest, WorkedRealReflectors) {
  struct Case {
    std::vector<double> x;
    std::vector<double> v;
    double beta;
    std::vector<double> image;  // H·x
  };
  // For x = (−3, 4), ‖x‖ = 5 and σ = −1, so the unscaled vector is (−3 − 5, 4) = (−8, 4). Dividing
  // by −8 leaves the tail −0.5, and β = 2/(1 + 0.25) = 1.6. The zero vector has β = 0, which makes
  // H the identity.
  const Case cases[] = {
      {{-3, 4}, {-0.5}, 1.6, {5, 0}},
      {{0, 1}, {1}, 1, {-1, 0}},
      {{0, 0, 0}, {0, 0}, 0, {0, 0, 0}},
      {{-7}, {}, 2, {7}},  // n = 1: H = −1
  };
  for (const Case& c : cases) {
    const int32_t n = static_cast<int32_t>(c.x.size());
    // The spare slot keeps the buffer non-empty for n = 1, where the tail has no entries. The 99s
    // and the −1 in beta expose a result that was never written.
    std::vector<double> v(c.v.size() + 1, 99);
    double beta = -1;
    HouseholderVectorReal(c.x.data(), 1, n, v.data(), &beta);
    v.resize(c.v.size());
    EXPECT_EQ(v, c.v);
    EXPECT_EQ(beta, c.beta);
    std::vector<double> y = c.x;  // an n x 1 block
    HouseholderApplyLeftReal(y.data(), 1, 1, n, v.data(), 1, beta);
    EXPECT_EQ(y, c.image);
  }
}

TEST(HouseholderTest, StridedInputAndInvolution) {
  // The reflector of column 1 of a 3 x 3 matrix, applied twice to it.
  const std::vector<double> a0 = {1, 2, 3, 4, -5, 6, 7, 8, 9};
  std::vector<double> v(2);
  double beta = 0;
  // Starting at offset 1 with stride 3 reads 2, −5, 8 from the row-major matrix, with no copy of
  // the column.
  HouseholderVectorReal(a0.data() + 1, 3, 3, v.data(), &beta);
  std::vector<double> a = a0;
  HouseholderApplyLeftReal(a.data(), 3, 3, 3, v.data(), 1, beta);
  // Column 1 becomes −σ‖x‖e1 with x0 = 2 > 0.
  EXPECT_NEAR(a[1], -std::sqrt(4.0 + 25 + 64), 1e-14);
  EXPECT_NEAR(a[4], 0, 1e-14);
  EXPECT_NEAR(a[7], 0, 1e-14);
  // H is its own inverse, so the second application brings back a0; the tolerance is wider because
  // two rounds of rounding add up.
  HouseholderApplyLeftReal(a.data(), 3, 3, 3, v.data(), 1, beta);
  for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], a0[k], 1e-13);
  // From the right: X·H is (H·Xᵀ)ᵀ.
  std::vector<double> x = a0;
  HouseholderApplyRightReal(3, x.data(), 3, 3, v.data(), beta);
  std::vector<double> t = {1, 4, 7, 2, -5, 8, 3, 6, 9};  // a0ᵀ
  HouseholderApplyLeftReal(t.data(), 3, 3, 3, v.data(), 1, beta);
  for (int i = 0; i < 3; ++i) {
    // Exact equality demands that the left and right routines round identically, not just that
    // they agree mathematically.
    for (int j = 0; j < 3; ++j) EXPECT_EQ(x[i * 3 + j], t[j * 3 + i]);
  }
}

// H·x for a complex reflector built from x, as a 3 x 1 block.
CxMatrix ReflectComplex(const CxMatrix& x) {
  const int32_t n = static_cast<int32_t>(x.size());
  std::vector<double> re(n), im(n), vr(n), vi(n);
  for (int32_t k = 0; k < n; ++k) {
    re[k] = x[k].real();
    im[k] = x[k].imag();
  }
  double beta = 0;
  HouseholderVectorComplex(1, re.data(), im.data(), n, vr.data(), vi.data(), &beta);
  // The left application takes the imaginary array before the real one, unlike the vector routine
  // above and the right application. Swapping them would still compile.
  HouseholderApplyLeftComplex(1, im.data(), re.data(), n, 1, vr.data(), vi.data(), 1, beta);
  return testing::FromSplit(re.data(), im.data(), n);
}

TEST(HouseholderTest, ComplexReflectorMapsOntoMinusPhaseTimesNorm) {
  struct Case {
    CxMatrix x;
    Cx first;  // −σ‖x‖
  };
  // In the last case ‖x‖² = 2 + 4 + 1 = 7 and σ = x0/|x0| = (1 − i)/√2, which gives the first
  // entry −√7·(1 − i)/√2.
  const Case cases[] = {
      {{Cx(0, 3), Cx(4, 0), Cx(0, 0)}, Cx(0, -5)},       // σ = i
      {{Cx(0, 0), Cx(1, 1), Cx(0, 0)}, Cx(-std::sqrt(2.0), 0)},  // x0 = 0: σ = 1
      {{Cx(-3, 0), Cx(4, 0), Cx(0, 0)}, Cx(5, 0)},       // real data, σ = −1
      {{Cx(1, -1), Cx(0, 2), Cx(-1, 0)}, -std::sqrt(7.0) * Cx(1, -1) / std::sqrt(2.0)},
  };
  for (const Case& c : cases) {
    const CxMatrix y = ReflectComplex(c.x);
    EXPECT_NEAR(std::abs(y[0] - c.first), 0, 1e-14) << y[0];
    EXPECT_NEAR(std::abs(y[1]), 0, 1e-14);
    EXPECT_NEAR(std::abs(y[2]), 0, 1e-14);
  }
  // A zero vector gives β = 0 and v = 0.
  double re[2] = {0, 0}, im[2] = {0, 0}, vr[1] = {9}, vi[1] = {9}, beta = 9;
  // With n = 2 the tail is a single entry. The 9s show that the zero case writes its outputs
  // instead of returning early with them unset.
  HouseholderVectorComplex(1, re, im, 2, vr, vi, &beta);
  EXPECT_EQ(beta, 0);
  EXPECT_EQ(vr[0], 0);
  EXPECT_EQ(vi[0], 0);
}

TEST(HouseholderTest, ComplexRightApplicationIsTheAdjointOfTheLeftOne) {
  const CxMatrix x0 = {Cx(1, 2), Cx(-1, 0.5), Cx(3, -1)};
  std::vector<double> re = {1, -1, 3}, im = {2, 0.5, -1}, vr(2), vi(2);
  double beta = 0;
  HouseholderVectorComplex(1, re.data(), im.data(), 3, vr.data(), vi.data(), &beta);
  // X (2 x 3) and Xᴴ (3 x 2).
  const CxMatrix x = {Cx(1, 1), Cx(2, 0), Cx(0, -1), Cx(-2, 3), Cx(0.5, 0), Cx(1, 4)};
  std::vector<double> xr(6), xi(6), tr(6), ti(6);
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      xr[r * 3 + c] = x[r * 3 + c].real();
      xi[r * 3 + c] = x[r * 3 + c].imag();
      tr[c * 2 + r] = x[r * 3 + c].real();
      // The minus sign conjugates while the indices transpose, so (tr, ti) holds Xᴴ. As H is
      // Hermitian, (X·H)ᴴ = H·Xᴴ, and the final loop undoes both changes before comparing.
      ti[c * 2 + r] = -x[r * 3 + c].imag();
    }
  }
  HouseholderApplyRightComplex(3, xr.data(), xi.data(), 2, 3, vr.data(), vi.data(), beta);
  HouseholderApplyLeftComplex(2, ti.data(), tr.data(), 3, 2, vr.data(), vi.data(), 1, beta);
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(xr[r * 3 + c], tr[c * 2 + r], 1e-14);
      EXPECT_NEAR(xi[r * 3 + c], -ti[c * 2 + r], 1e-14);
    }
  }
  // Twice from the left restores the block.
  std::vector<double> yr = {1, -1, 3}, yi = {2, 0.5, -1};
  HouseholderApplyLeftComplex(1, yi.data(), yr.data(), 3, 1, vr.data(), vi.data(), 1, beta);
  HouseholderApplyLeftComplex(1, yi.data(), yr.data(), 3, 1, vr.data(), vi.data(), 1, beta);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(yr[k], std::real(x0[k]), 1e-14);
    EXPECT_NEAR(yi[k], std::imag(x0[k]), 1e-14);
  }
}

void ExpectHessenbergReconstruction(const CxMatrix& a0, const CxMatrix& h, const CxMatrix& u,
                                    int n) {
  for (int r = 0; r < n; ++r) {
    // Only entries at least two below the diagonal are tested, and they must be exact zeros: for r
    // = 4 that means columns 0 to 2. Rounding residue left there would fail.
    for (int c = 0; c + 1 < r; ++c) EXPECT_EQ(h[r * n + c], Cx(0, 0)) << r << "," << c;
  }
  const CxMatrix back = testing::Product(testing::Product(u, h, n), testing::Adjoint(u, n), n);
  EXPECT_LT(testing::MaxDistance(back, a0), 1e-13 * testing::MaxModulus(a0));
  // Unitarity is checked separately, since the reconstruction alone does not measure how far UᴴU
  // is from I.
  EXPECT_LT(testing::MaxDistance(testing::Product(testing::Adjoint(u, n), u, n),
                                 testing::Identity(n)),
            1e-14);
}

TEST(HouseholderTest, RealHessenbergReduction) {
  const int n = 5;
  const std::vector<double> a0 = {4, 1, -2, 2, 0, 1, 2, 0, 1, 3, -2, 0, 3, -2, 1,
                                  2, 1, -2, -1, 5, 7, 0, 1, 2, -3};
  std::vector<double> a = a0, u(n * n), work(n - 1);
  HessenbergHouseholderReal(n, a.data(), u.data(), work.data());
  ExpectHessenbergReconstruction(testing::FromReal(a0), testing::FromReal(a), testing::FromReal(u),
                                 n);
  // Without U the same Hessenberg form.
  std::vector<double> b = a0;
  // A null U skips the accumulation. The comparison below is exact, so accumulating U must not
  // influence the arithmetic on A.
  HessenbergHouseholderReal(n, b.data(), nullptr, work.data());
  EXPECT_EQ(a, b);
}

TEST(HouseholderTest, ComplexHessenbergReduction) {
  const int n = 4;
  const CxMatrix a0 = {Cx(1, 2),  Cx(0, -1), Cx(3, 0),  Cx(1, 1),   Cx(-2, 0), Cx(4, 1),
                       Cx(0, 0),  Cx(1, -3), Cx(0, 5),  Cx(2, 2),   Cx(-1, 0), Cx(0, 1),
                       Cx(3, -1), Cx(0, 0),  Cx(1, 0.5), Cx(-2, -2)};
  // The n·n real parts come first and the n·n imaginary parts follow, hence the n * n offsets
  // below. The workspace is 2n − 2 doubles, twice the n − 1 of the real routine.
  std::vector<double> a = testing::ToSplit(a0), u(2 * n * n), work(2 * n - 2);
  HessenbergHouseholderComplex(n, a.data(), a.data() + n * n, u.data(), u.data() + n * n,
                               work.data());
  ExpectHessenbergReconstruction(a0, testing::FromSplit(a), testing::FromSplit(u), n);
}

TEST(HouseholderTest, SmallMatricesAreLeftAlone) {
  for (int n = 1; n <= 2; ++n) {
    std::vector<double> a = {1, 2, 3, 4}, u(8, 7), work(2);
    // For n = 1 this cuts the data to 1 + 2i; for n = 2 it appends four imaginary parts of 0.5.
    // Neither size has an entry below the subdiagonal, so A must stay bit for bit the same while
    // U, prefilled with 7s, becomes the identity.
    a.resize(2 * n * n, 0.5);
    const std::vector<double> a0 = a;
    HessenbergHouseholderComplex(n, a.data(), a.data() + n * n, u.data(), u.data() + n * n,
                                 work.data());
    EXPECT_EQ(a, a0);
    const CxMatrix identity = testing::Identity(n);
    EXPECT_EQ(testing::FromSplit(u.data(), u.data() + n * n, n * n), identity);
  }
}

}  // namespace
}  // namespace kx
