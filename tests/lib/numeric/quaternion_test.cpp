// The quaternion kernels (products, functions, rotations, interpolation)
// and the storage of quaternion arrays: the header, the checked reading,
// the empty arrays that the language cannot build, the end keyword's folding
// of trailing dimensions and the dump hook's refusal to cut its text.
#include "lib/numeric/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/machine/builtin_records.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "lib/numeric/quaternion_builtins.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

// Covers quaternion arithmetic on plain values first, then arrays stored as blocks on the
// interpreter's value stack. The kernel tests compare through Near, mostly by algebraic identities
// and round trips. The storage tests allocate an array, call a builtin with its argument count and
// read the result at position 0. They pop that result before the next array is pushed, so that
// position 0 is free again.
constexpr double kPi = 3.141592653589793;

::testing::AssertionResult Near(const Quat& a, const Quat& b, double tol) {
  // The distance is the sum of the component differences, and a tolerance of 0 demands equality.
  // NaN, also from the difference of two equal infinities, fails the comparison, so infinite
  // results are checked by component instead.
  const double d = std::fabs(a.w - b.w) + std::fabs(a.x - b.x) + std::fabs(a.y - b.y) +
                   std::fabs(a.z - b.z);
  if (d <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.w << ", " << a.x << ", " << a.y << ", " << a.z
                                       << ") vs (" << b.w << ", " << b.x << ", " << b.y << ", "
                                       << b.z << ")";
}

TEST(QuaternionKernels, HamiltonProductTable) {
  const Quat one{1, 0, 0, 0}, i{0, 1, 0, 0}, j{0, 0, 1, 0}, k{0, 0, 0, 1};
  const Quat minusOne{-1, 0, 0, 0};
  EXPECT_TRUE(Near(HamiltonProduct(i, j), k, 0));
  EXPECT_TRUE(Near(HamiltonProduct(j, k), i, 0));
  EXPECT_TRUE(Near(HamiltonProduct(k, i), j, 0));
  // Swapping the factors changes the sign, so this line catches a product computed in the wrong
  // order.
  EXPECT_TRUE(Near(HamiltonProduct(j, i), QuatScale(k, -1), 0));
  EXPECT_TRUE(Near(HamiltonProduct(i, i), minusOne, 0));
  EXPECT_TRUE(Near(HamiltonProduct(one, k), k, 0));
  const Quat q{1, 2, 3, 4};
  // The squared norm is 1 + 4 + 9 + 16 = 30, so the inverse is not exact in binary and a small
  // tolerance is needed.
  EXPECT_TRUE(Near(HamiltonProduct(q, QuatInverse(q)), one, 1e-15));
  EXPECT_EQ(QuatNorm(q), std::sqrt(30.0));
}

TEST(QuaternionKernels, ElementaryFunctions) {
  // A negative real number has no vector direction to follow, so the root is placed on the x axis.
  // The logarithm of -1 below does the same with pi.
  EXPECT_TRUE(Near(QuatSqrt(Quat{-4, 0, 0, 0}), Quat{0, 2, 0, 0}, 0));
  EXPECT_TRUE(Near(QuatExp(Quat{1, 0, 0, 0}), Quat{std::exp(1.0), 0, 0, 0}, 0));
  EXPECT_TRUE(Near(QuatLog(Quat{-1, 0, 0, 0}), Quat{0, kPi, 0, 0}, 0));
  EXPECT_EQ(QuatLog(Quat{0, 0, 0, 0}).w, -INFINITY);
  const Quat q{0.3, -0.2, 0.5, 0.1};
  EXPECT_TRUE(Near(QuatExp(QuatLog(q)), q, 1e-15));
  const Quat r = QuatSqrt(q);
  EXPECT_TRUE(Near(HamiltonProduct(r, r), q, 1e-15));
  const Quat s = QuatSqrt(Quat{-0.5, 0.1, 0.2, 0.3});  // the branch for w < 0
  EXPECT_TRUE(Near(HamiltonProduct(s, s), Quat{-0.5, 0.1, 0.2, 0.3}, 1e-15));
  // sin^2 + cos^2 = 1 in the plane of 1 and the vector part.
  const Quat sin = QuatSin(q), cos = QuatCos(q);
  const Quat sum{HamiltonProduct(sin, sin).w + HamiltonProduct(cos, cos).w,
                 HamiltonProduct(sin, sin).x + HamiltonProduct(cos, cos).x,
                 HamiltonProduct(sin, sin).y + HamiltonProduct(cos, cos).y,
                 HamiltonProduct(sin, sin).z + HamiltonProduct(cos, cos).z};
  EXPECT_TRUE(Near(sum, Quat{1, 0, 0, 0}, 1e-15));
  EXPECT_EQ(QuatExp(Quat{INFINITY, 0, 0, 0}).w, INFINITY);
}

TEST(QuaternionKernels, RotationsRoundTripAndGimbalLock) {
  for (double roll : {-2.0, 0.1, 1.3}) {
    // Pitch stays inside plus or minus pi / 2, and roll and yaw inside plus or minus pi. Outside
    // these ranges the same rotation has other angles and the round trip would not return the
    // inputs.
    for (double pitch : {-1.2, 0.2, 1.5}) {
      for (double yaw : {-3.0, 0.3, 2.9}) {
        double r = 0, p = 0, y = 0;
        QuatToRollPitchYaw(QuatFromRollPitchYaw(roll, pitch, yaw), &r, &p, &y);
        EXPECT_NEAR(r, roll, 1e-13);
        EXPECT_NEAR(p, pitch, 1e-13);
        EXPECT_NEAR(y, yaw, 1e-13);
      }
    }
  }
  // Starting from 1 shows that the zeros expected below are really written.
  double r = 1, p = 1, y = 1;
  // At a pitch of pi / 2 roll and yaw turn about the same axis and can't be told apart. The kernel
  // reports roll 0 and leaves the whole turn to yaw.
  QuatToRollPitchYaw(QuatFromRollPitchYaw(0, kPi / 2, 0.3), &r, &p, &y);
  EXPECT_EQ(r, 0.0);
  EXPECT_NEAR(p, kPi / 2, 1e-15);
  EXPECT_NEAR(y, 0.3, 1e-12);
  QuatToRollPitchYaw(Quat{0, 0, 0, 0}, &r, &p, &y);
  EXPECT_EQ(r + p + y, 0.0);
  // The matrix rotates like the quaternion: q v q* for v = (0, 1, 0, 0).
  const Quat q = QuatFromRollPitchYaw(0.4, -0.7, 1.1);
  double m[9];
  QuatToMatrix(q, m);
  // The conjugate can stand in for the inverse because a rotation quaternion has unit length.
  const Quat v = HamiltonProduct(HamiltonProduct(q, Quat{0, 1, 0, 0}), Quat{q.w, -q.x, -q.y, -q.z});
  // The matrix is stored row by row, so elements 0, 3 and 6 form its first column, the image of
  // the x axis.
  EXPECT_NEAR(m[0], v.x, 1e-15);
  EXPECT_NEAR(m[3], v.y, 1e-15);
  EXPECT_NEAR(m[6], v.z, 1e-15);
  QuatToMatrix(Quat{0, 0, 0, 0}, m);
  // A zero quaternion has no rotation to give; the diagonal sum of 3 is that of the identity
  // matrix.
  EXPECT_EQ(m[0] + m[4] + m[8], 3.0);
}

TEST(QuaternionKernels, SlerpEndsAndOppositeQuaternions) {
  const Quat a{1, 2, 2, 4}, b{0, 1, 0, 0};
  // The norm of a is 5, so even at parameter 0 the result is a / 5 and not a itself.
  EXPECT_TRUE(Near(QuatSlerp(a, b, 0), Quat{0.2, 0.4, 0.4, 0.8}, 1e-16));
  EXPECT_TRUE(Near(QuatSlerp(a, b, 1), b, 1e-15));
  // q2 = -q1: the arc leaves q1 orthogonally (with w1, not w2, in the
  // fallback direction) and keeps unit length.
  const Quat q1{0.5, 0.5, 0.5, 0.5};
  const Quat mid = QuatSlerp(q1, QuatScale(q1, -1), 0.5);
  EXPECT_NEAR(mid.w * q1.w + mid.x * q1.x + mid.y * q1.y + mid.z * q1.z, 0.0, 1e-15);
  EXPECT_NEAR(QuatNorm(mid), 1.0, 1e-15);
  const Quat real = QuatSlerp(Quat{1, 0, 0, 0}, Quat{-1, 0, 0, 0}, 0.5);
  // From the real unit the fallback direction is the x axis, and halfway along the half turn the
  // result lies on it. The w part is the rounded cosine of pi / 2, not an exact 0.
  EXPECT_TRUE(Near(real, Quat{std::cos(kPi / 2), 1, 0, 0}, 1e-15));
}

class QuaternionStorageTest : public testing::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    // Array blocks carry the current class and are refused under another one, so a class must be
    // set before the first allocation.
    ctx->currentClass = kBlockFirstNativeClass + 1;
  }
};

TEST_F(QuaternionStorageTest, HeaderDropsTrailingOnesAndIsChecked) {
  const int32_t sizes[] = {2, 3, 1, 1};
  QuaternionView q;
  ASSERT_EQ(AllocQuaternionArray(ctx, 4, sizes, &q), kOk);
  EXPECT_EQ(q.ndims, 2);
  EXPECT_EQ(q.numel, 6);
  const auto* words = reinterpret_cast<const int32_t*>(DataAt(ctx, 0));
  EXPECT_EQ(words[0], 2);
  EXPECT_EQ(words[1], 6);
  // The header holds three 32-bit words followed by the dimensions, rounded up to whole 8-byte
  // cells. Two dimensions need 5 words and so 3 cells with one word of padding; three fill 3 cells
  // exactly; four need 7 words and so 4 cells.
  EXPECT_EQ(words[2], QuaternionHeaderCells(2));
  EXPECT_EQ(QuaternionHeaderCells(2), 3);
  EXPECT_EQ(QuaternionHeaderCells(3), 3);
  EXPECT_EQ(QuaternionHeaderCells(4), 4);
  EXPECT_EQ(words[5], 0);  // padding
  // After the 3 header cells come four parts of 6 doubles, 27 cells in all.
  EXPECT_EQ(Desc(0).cells, 3 + 4 * 6);
  QuaternionView back;
  ASSERT_EQ(UnpackQuaternionArg(ctx, 0, &back), kOk);
  // Equal pointers show that unpacking gives a view into the block and not a copy.
  EXPECT_EQ(back.w, q.w);
  EXPECT_EQ(back.z, q.z);
  // A damaged header is refused, and so is a block of another class.
  auto* writable = reinterpret_cast<int32_t*>(DataAt(ctx, 0));
  // The element count must equal the product of the dimensions: 7 is not 2 * 3. Further down, a
  // second dimension of 300 breaks the same rule. Both words are restored so that the next refusal
  // has a single cause.
  writable[1] = 7;
  EXPECT_EQ(UnpackQuaternionArg(ctx, 0, &back), kErrWrongType);
  writable[1] = 6;
  writable[4] = 300;
  EXPECT_EQ(UnpackQuaternionArg(ctx, 0, &back), kErrWrongType);
  writable[4] = 3;
  ctx->currentClass += 1;
  EXPECT_EQ(UnpackQuaternionArg(ctx, 0, &back), kErrWrongType);
  ctx->currentClass -= 1;
  EXPECT_EQ(UnpackQuaternionArg(ctx, 0, &back), kOk);
  // The product is 2^32, which would wrap to 0 in 32-bit arithmetic and pass for an empty array.
  const int32_t huge[] = {65536, 65536};
  EXPECT_EQ(AllocQuaternionArray(ctx, 2, huge, &q), kErrObjTooLarge);
}

TEST_F(QuaternionStorageTest, EmptyArraysKeepTheirSizes) {
  const int32_t sizes[] = {0, 3};
  QuaternionView q;
  ASSERT_EQ(AllocQuaternionArray(ctx, 2, sizes, &q), kOk);
  // The user-data word of a record (SelectorWord of its selector constant).
  ASSERT_EQ(QuaternionSizeQuery(ctx, 1, 1, SelectorWord(kQuatSelLength)), kOk);
  // Length reports the larger dimension, 3, although the array has no elements.
  EXPECT_EQ(*DataAt(ctx, 0), 3.0);
  PopValues(ctx, 1);
  // size(q, 3) beyond the dimensions is 1, also for an empty array.
  ASSERT_EQ(AllocQuaternionArray(ctx, 2, sizes, &q), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  ASSERT_EQ(QuaternionSizeQuery(ctx, 2, 1, SelectorWord(kQuatSelSize)), kOk);
  EXPECT_EQ(*DataAt(ctx, 0), 1.0);
  PopValues(ctx, 1);
  ASSERT_EQ(AllocQuaternionArray(ctx, 2, sizes, &q), kOk);
  ASSERT_EQ(DisplayQuaternion(ctx, 1, 1, nullptr), kOk);
  char text[64];
  int32_t length = 0;
  ASSERT_EQ(GetStringArgToBuffer(ctx, 0, text, sizeof text, &length), kOk);
  EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "empty quaternion array");
}

TEST_F(QuaternionStorageTest, EndFoldsTrailingDimensionsIntoTheLastSubscript) {
  const int32_t sizes[] = {2, 3, 4};
  void* const end = SelectorWord(kQuatSelEnd);
  struct Case {
    double k, n, expected;
  };
  // Subscript k of n gets dimension k, except that the last subscript takes the product of the
  // remaining ones. For 2 by 3 by 4, k = n = 2 gives 3 * 4 = 12 and k = 2 of 3 gives 3. Past the
  // dimensions the bound is 1.
  const Case cases[] = {{1, 1, 24}, {1, 2, 2}, {2, 2, 12}, {2, 3, 3}, {3, 3, 4}, {5, 5, 1}};
  for (const Case& c : cases) {
    QuaternionView q;
    ASSERT_EQ(AllocQuaternionArray(ctx, 3, sizes, &q), kOk);
    ASSERT_EQ(PushRealScalar(ctx, c.k), kOk);
    ASSERT_EQ(PushRealScalar(ctx, c.n), kOk);
    ASSERT_EQ(QuaternionIndexBound(ctx, 3, 1, end), kOk);
    EXPECT_EQ(*DataAt(ctx, 0), c.expected) << c.k << " of " << c.n;
    PopValues(ctx, 1);
  }
  QuaternionView q;
  ASSERT_EQ(AllocQuaternionArray(ctx, 3, sizes, &q), kOk);
  // Subscript positions count from 1, so 0 is refused.
  ASSERT_EQ(PushRealScalar(ctx, 0), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  EXPECT_EQ(QuaternionIndexBound(ctx, 3, 1, end), kErrBadDim);
}

TEST_F(QuaternionStorageTest, DumpReportsAFullBufferInsteadOfCuttingTheText) {
  QuaternionView q;
  // Null sizes give an array with one element, whose four parts are filled in below.
  ASSERT_EQ(AllocQuaternionArray(ctx, 2, nullptr, &q), kOk);
  *q.w = 1;
  *q.x = -2.5;
  *q.y = 0;
  *q.z = 0.125;
  char buffer[64];
  int32_t written = 0;
  // The full text takes 26 characters and can't fit into 20.
  EXPECT_EQ(DumpQuaternion(ctx, buffer, 20, &written, nullptr), kErrDataOverflow);
  ASSERT_EQ(DumpQuaternion(ctx, buffer, sizeof buffer, &written, nullptr), kOk);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(written)), "quaternion(1,-2.5,0,0.125)");
}

}  // namespace
}  // namespace kx
