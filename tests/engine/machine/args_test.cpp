// Signature checks and argument readers.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "engine/machine/args.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

// Pushes values on the context's stack and then asks the signature checker and the argument
// readers about them, comparing status codes and the values read. Arguments are addressed by
// position on that stack, so tests pop a value before pushing the next one for the same position.
// The push helpers cover real rows, text and single integers; scalars, null and void come from the
// engine's own push functions. A failed ASSERT inside a helper leaves only that helper, not the
// test that called it.
class ArgsTest : public testing::ContextTest {
 protected:
  void PushRow(std::initializer_list<double> values) {
    double* re = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, 1, static_cast<int32_t>(values.size()), &re, nullptr), kOk);
    for (double v : values) *re++ = v;
  }
  // The length is explicit, so no terminator is copied and n = 0 pushes an empty text.
  void PushChars(const char16_t* text, int n) {
    char16_t* p = nullptr;
    ASSERT_EQ(AllocCharRow(ctx, n, &p), kOk);
    for (int i = 0; i < n; ++i) p[i] = text[i];
  }
  // T must agree with size and isUnsigned: the value is written through a T pointer into storage
  // allocated for size bytes, so int64_t goes with 8 and false.
  template <typename T>
  void PushInteger(T value, int32_t size, bool isUnsigned) {
    void* data = nullptr;
    int32_t dims[2] = {1, 1};
    ASSERT_EQ(AllocIntegerArray(ctx, 2, dims, size, isUnsigned, &data), kOk);
    *static_cast<T*>(data) = value;
  }
};

// Letters after the bracket are optional but still tested when their argument is present: a
// complex second value fails the r, a real 3 passes.
TEST_F(ArgsTest, SignatureWithOptionalTail) {
  PushRow({1, 2});
  EXPECT_EQ(CheckArgTypes(ctx, 1, "C[r"), kOk);
  EXPECT_EQ(CheckArgTypes(ctx, 0, "C[r"), kErrWrongArgType);
  ASSERT_EQ(PushComplexScalar(ctx, 1, 2), kOk);
  EXPECT_EQ(CheckArgTypes(ctx, 2, "C[r"), kErrWrongArgType);
  PopValues(ctx, 1);
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  EXPECT_EQ(CheckArgTypes(ctx, 2, "C[r"), kOk);
  ASSERT_EQ(PushNull(ctx), kOk);  // beyond the signature: not tested
  EXPECT_EQ(CheckArgTypes(ctx, 3, "C[r"), kOk);
}

// The plus repeats its letter: R+ needs at least one argument, while [S+ accepts none but refuses
// the number in third place. S* accepts the same three arguments, number included.
TEST_F(ArgsTest, RepeatedLetters) {
  EXPECT_EQ(CheckArgTypes(ctx, 0, "R+"), kErrWrongArgType);
  EXPECT_EQ(CheckArgTypes(ctx, 0, "[S+"), kOk);
  PushChars(u"ab", 2);
  PushChars(u"c", 1);
  EXPECT_EQ(CheckArgTypes(ctx, 2, "[S+"), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  EXPECT_EQ(CheckArgTypes(ctx, 3, "[S+"), kErrWrongArgType);
  EXPECT_EQ(CheckArgTypes(ctx, 3, "S*"), kOk);
}

TEST_F(ArgsTest, NamedArgumentsAreSkippedWithDollar) {
  PushRow({1, 2});
  ASSERT_EQ(PushNamedArgKey(ctx, ctx->keyTol), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 1e-6), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  // The dollar takes the key and its value 1e-6 out of the count, so C meets the row and r meets
  // the 3. Without it the key itself lands on r and fails.
  EXPECT_EQ(CheckArgTypes(ctx, 4, "$C[r"), kOk);
  EXPECT_EQ(CheckArgTypes(ctx, 4, "C[r"), kErrWrongArgType);
}

TEST_F(ArgsTest, LetterTests) {
  struct Case {
    const char* signature;
    bool accepted;
  };
  PushChars(u"ab", 2);
  for (Case c : {Case{"s", false}, Case{"S", true}, Case{"j", true}, Case{"C", false}}) {
    EXPECT_EQ(CheckArgTypes(ctx, 1, c.signature) == 0, c.accepted) << c.signature;
  }
  PopValues(ctx, 1);
  PushChars(u"", 0);
  EXPECT_EQ(CheckArgTypes(ctx, 1, "s"), kErrWrongArgType);
  PopValues(ctx, 1);
  // One unsuitable element is enough to refuse the row: 1 is an integer, 2.5 is not.
  PushRow({1, 2.5});
  EXPECT_EQ(CheckArgTypes(ctx, 1, "I"), kErrWrongArgType);
  EXPECT_EQ(CheckArgTypes(ctx, 1, "R"), kOk);
  PopValues(ctx, 1);
  PushRow({3e9});
  EXPECT_EQ(CheckArgTypes(ctx, 1, "I"), kErrWrongArgType);
  PopValues(ctx, 1);
  PushRow({-2147483648.0, 7});
  EXPECT_EQ(CheckArgTypes(ctx, 1, "I"), kOk);
  PopValues(ctx, 1);
  float* f = nullptr;
  int32_t dims[2] = {2, 2};
  ASSERT_EQ(AllocSingleArray(ctx, 2, dims, &f, nullptr), kOk);
  EXPECT_EQ(CheckArgTypes(ctx, 1, "b"), kOk);
  EXPECT_EQ(CheckArgTypes(ctx, 1, "A"), kErrWrongArgType);
}

TEST_F(ArgsTest, PlainBuiltinsRefuseObjects) {
  void* data = nullptr;
  ASSERT_EQ(AllocTypedBlock(ctx, 8, 9 + 128, &data), kOk);  // a native object
  // A null signature still tests something: it refuses the object but accepts an ordinary number.
  EXPECT_EQ(CheckArgTypes(ctx, 1, nullptr), kErrWrongArgType);
  PopValues(ctx, 1);
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  EXPECT_EQ(CheckArgTypes(ctx, 1, nullptr), kOk);
}

TEST_F(ArgsTest, IntegerArgumentRules) {
  int32_t v = 0;
  ASSERT_EQ(PushRealScalar(ctx, 3.0), kOk);
  EXPECT_EQ(GetIntegerArg(ctx, 0, false, &v), kOk);
  EXPECT_EQ(v, 3);
  PopValues(ctx, 1);
  struct Case {
    double x;
    bool isUnsigned;
    Status status;
    int32_t value;
  };
  // Unsigned results come back as a bit pattern in the int32_t, so 4294967295 reads as −1 and the
  // next integer, 2^32, is refused. A negative number in unsigned mode has its own status;
  // fractions, NaN and values too large for signed mode share another.
  const Case cases[] = {
      {3.5, false, kErrNonIntArg, 0},         {NAN, false, kErrNonIntArg, 0},
      {3e9, false, kErrNonIntArg, 0},         {-1, true, kErrNonPosIntArg, 0},
      {4294967295.0, true, kOk, -1},          {4294967296.0, true, kErrNonPosIntArg, 0},
      {-2147483648.0, false, kOk, INT32_MIN},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(PushRealScalar(ctx, c.x), kOk);
    v = 0;
    EXPECT_EQ(GetIntegerArg(ctx, 0, c.isUnsigned, &v), c.status) << c.x;
    // A refused argument has no defined result here, so the value column counts only for
    // successful cases.
    if (c.status == 0) {
      EXPECT_EQ(v, c.value) << c.x;
    }
    PopValues(ctx, 1);
  }
  // The byte 200 must be widened as unsigned; sign extension would give −56.
  PushInteger<uint8_t>(200, 1, true);
  EXPECT_EQ(GetIntegerArg(ctx, 0, false, &v), kOk);
  EXPECT_EQ(v, 200);
  PopValues(ctx, 1);
  PushRow({1, 2});
  EXPECT_EQ(GetIntegerArg(ctx, 0, false, &v), kErrWrongType);
  PopValues(ctx, 1);
  ASSERT_EQ(PushComplexScalar(ctx, 1, 1), kOk);
  EXPECT_EQ(GetIntegerArg(ctx, 0, false, &v), kErrWrongType);
}

TEST_F(ArgsTest, IntegerCodedArgumentsOutsideTheTargetRangeAreRefused) {
  int32_t v = 0;
  // The low 32 bits of 2^40 are all zero, so plain truncation would quietly return 0.
  PushInteger<int64_t>(int64_t{1} << 40, 8, false);
  EXPECT_EQ(GetIntegerArg(ctx, 0, false, &v), kErrOutOfRangeArg);
  PopValues(ctx, 1);
  PushInteger<uint32_t>(4000000000u, 4, true);
  EXPECT_EQ(GetIntegerArg(ctx, 0, false, &v), kErrOutOfRangeArg);
  EXPECT_EQ(GetIntegerArg(ctx, 0, true, &v), kOk);
  // In the int32_t the result is −294967296; the cast recovers the unsigned number.
  EXPECT_EQ(static_cast<uint32_t>(v), 4000000000u);
  PopValues(ctx, 1);
  PushInteger<int8_t>(-1, 1, false);
  // An integer-coded −1 is reported as out of range, unlike the double −1 in unsigned mode, which
  // gives kErrNonPosIntArg.
  EXPECT_EQ(GetIntegerArg(ctx, 0, true, &v), kErrOutOfRangeArg);
  EXPECT_EQ(GetIntegerArg(ctx, 0, false, &v), kOk);
  EXPECT_EQ(v, -1);
}

TEST_F(ArgsTest, BooleanAndConditionValues) {
  bool b = false;
  // NaN counts as true, since it differs from zero.
  ASSERT_EQ(PushRealScalar(ctx, NAN), kOk);
  EXPECT_EQ(GetBooleanArg(ctx, 0, &b), kOk);
  EXPECT_TRUE(b);
  PopValues(ctx, 1);
  ASSERT_EQ(PushComplexScalar(ctx, 0, 2), kOk);
  EXPECT_EQ(GetBooleanArg(ctx, 0, &b), kErrWrongType);
  PopValues(ctx, 1);
  PushInteger<int8_t>(0, 1, false);
  EXPECT_EQ(GetBooleanArg(ctx, 0, &b), kOk);
  EXPECT_FALSE(b);
  PopValues(ctx, 1);

  struct Case {
    std::initializer_list<double> row;
    bool truth;
  };
  // A row is true only when it has elements and none is zero: {1, NaN} holds, {1, 0} does not, and
  // the empty matrix is false.
  for (const Case& c : {Case{{}, false}, Case{{1, NAN}, true}, Case{{1, 0}, false}}) {
    if (c.row.size() == 0) {
      ASSERT_EQ(PushEmptyMatrix(ctx), kOk);
    } else {
      PushRow(c.row);
    }
    // Starting from the opposite answer exposes a call that returns kOk without writing b.
    b = !c.truth;
    EXPECT_EQ(PopCondition(ctx, &b), kOk);
    EXPECT_EQ(b, c.truth);
  }
  // Null is a valid condition and false, whereas void is an error.
  ASSERT_EQ(PushNull(ctx), kOk);
  EXPECT_EQ(PopCondition(ctx, &b), kOk);
  EXPECT_FALSE(b);
  ASSERT_EQ(PushVoid(ctx), kOk);
  EXPECT_EQ(PopCondition(ctx, &b), kErrWrongBoolType);
  EXPECT_EQ(Depth(), 1);  // a failed pop leaves the value
}

TEST_F(ArgsTest, DimensionArguments) {
  int32_t ndims = 0, dims[kMaxDims], numel = 0;
  // A single number n stands for n x n, while a row lists the dimensions itself.
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  ASSERT_EQ(GetDimensionArgs(ctx, 1, 0, &ndims, dims, &numel), kOk);
  EXPECT_EQ(ndims, 2);
  EXPECT_EQ(dims[0], 3);
  EXPECT_EQ(dims[1], 3);
  PopValues(ctx, 1);
  PushRow({2, 3, 4});
  ASSERT_EQ(GetDimensionArgs(ctx, 1, 0, &ndims, dims, &numel), kOk);
  EXPECT_EQ(ndims, 3);
  EXPECT_EQ(numel, 24);
  PopValues(ctx, 1);
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 0), kOk);
  ASSERT_EQ(GetDimensionArgs(ctx, 2, 1, &ndims, dims, &numel), kOk);
  // The zero spreads: 2 and 0 are expected to give 0 x 0, not 2 x 0.
  EXPECT_EQ(dims[0], 0);
  EXPECT_EQ(dims[1], 0);
  EXPECT_EQ(numel, 0);
  PopValues(ctx, 2);
  // 70000 alone asks for 4.9e9 elements. A product wrapped to 32 bits would be 605032704, a
  // plausible positive count, so the overflow has to be caught before it is stored.
  ASSERT_EQ(PushRealScalar(ctx, 70000), kOk);
  EXPECT_EQ(GetDimensionArgs(ctx, 1, 0, &ndims, dims, &numel), kErrObjTooLarge);
  PopValues(ctx, 1);
  ASSERT_EQ(PushEmptyMatrix(ctx), kOk);
  ASSERT_EQ(GetDimensionArgs(ctx, 1, 0, &ndims, dims, &numel), kOk);
  EXPECT_EQ(ndims, 0);
  // No dimensions at all give the empty product, 1, not 0.
  EXPECT_EQ(numel, 1);
  PopValues(ctx, 1);
  ASSERT_EQ(PushRealScalar(ctx, 50000), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 50000), kOk);
  EXPECT_EQ(GetDimensionArgs(ctx, 2, 1, &ndims, dims, &numel), kErrObjTooLarge);
}

TEST_F(ArgsTest, ReadersOfArrays) {
  int32_t ndims = 0, dims[kMaxDims], numel = 0;
  double *re = nullptr, *im = nullptr;
  int32_t d[3] = {2, 2, 2};
  ASSERT_EQ(AllocDoubleArray(ctx, 3, d, &re, &im), kOk);
  ASSERT_EQ(GetDoubleArrayArg(ctx, 0, &ndims, dims, &numel, &re, &im), kOk);
  EXPECT_EQ(ndims, 3);
  EXPECT_EQ(numel, 8);
  // The imaginary part starts right after the eight real elements.
  EXPECT_EQ(im - re, 8);
  EXPECT_EQ(GetMatrixArg(ctx, 0, nullptr, nullptr, &re, nullptr), kErrWrongType);
  void* data = nullptr;
  int32_t size = 0;
  bool isUnsigned = false;
  EXPECT_EQ(GetIntegerArrayArg(ctx, 0, nullptr, nullptr, nullptr, &size, &isUnsigned, &data),
            kErrWrongType);
  PopValues(ctx, 1);
  PushChars(u"hey", 3);
  // Text is readable as an array of unsigned 2-byte integers, yet IsCharArg still recognises it as
  // characters.
  ASSERT_EQ(GetIntegerArrayArg(ctx, 0, &ndims, dims, &numel, &size, &isUnsigned, &data), kOk);
  EXPECT_EQ(size, 2);
  EXPECT_TRUE(isUnsigned);
  EXPECT_EQ(static_cast<char16_t*>(data)[2], u'y');
  EXPECT_TRUE(IsCharArg(ctx, 0));
  EXPECT_FALSE(IsLogicalArg(ctx, 0));
  double x = 0;
  PushRow({4, 5});
  EXPECT_EQ(PopRealScalar(ctx, &x), kErrNonScalarArg);
  // The failed pop removes nothing: the text and the row are both still there.
  EXPECT_EQ(Depth(), 2);
}

}  // namespace
}  // namespace kx
