// Integer class names, intmax and intmin of every class, and map2int's
// bins, clamping and 64-bit range.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "lib/array/array_builtins.h"
#include "tests/lib/array/array_fixture.h"

namespace kx {
namespace {

using testing::ArrayTest;
using testing::TopValue;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(IntegerClassNameTest, ExactNames) {
  struct NameCase {
    const char* text;
    // Rows that expect an error give only the text and the status; the defaults fill the other two
    // fields, which are not compared then.
    Status status;
    bool isUnsigned = false;
    int32_t size = 0;
  };
  // A name must match in full: a prefix, upper case or a trailing space is refused, and so is a
  // class that is not an integer one.
  const NameCase cases[] = {
      {"int8", kOk, false, 1},    {"int16", kOk, false, 2},  {"int32", kOk, false, 4},
      {"int64", kOk, false, 8},   {"uint8", kOk, true, 1},   {"uint64", kOk, true, 8},
      {"u", kErrUnknownOpt},      {"uint", kErrUnknownOpt},  {"UINT8", kErrUnknownOpt},
      {"double", kErrUnknownOpt}, {"int8 ", kErrUnknownOpt}, {"", kErrUnknownOpt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bool isUnsigned = false;
    int32_t size = 0;
    // A length of -1 takes the text up to its terminator. The call after the loop passes 5
    // instead, so only "int16" of "int16xyz" is read.
    EXPECT_EQ(ParseIntegerTypeName(c.text, -1, &isUnsigned, &size), c.status);
    if (c.status == kOk) {
      EXPECT_EQ(isUnsigned, c.isUnsigned);
      EXPECT_EQ(size, c.size);
    }
  }
  bool isUnsigned = false;
  int32_t size = 0;
  EXPECT_EQ(ParseIntegerTypeName("int16xyz", 5, &isUnsigned, &size), kOk);  // counted text
  EXPECT_EQ(size, 2);
}

// The selector constants' addresses, as the table holds them.
void* SelectorWord(char code) {
  // Any code but 'a' selects the minimum. The cast only removes const, since the parameter is a
  // plain void*.
  return const_cast<char*>(code == 'a' ? &kIntMaxSelector : &kIntMinSelector);
}

class IntegerClassesTest : public ArrayTest {
 protected:
  // Returns the raw bits and leaves the class in code_, which the next call overwrites, so check
  // it first. A null name calls with no argument at all.
  uint64_t Limit(char code, const char* name) {
    if (name) PushText(name);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(PushIntegerLimit(ctx, name ? 1 : 0, 1, SelectorWord(code)), kOk);
    const TopValue t = Top();
    code_ = t.code;
    PopValues(ctx, 1);
    return t.bits.empty() ? 0 : t.bits[0];
  }
  int32_t code_ = 0;
};

TEST_F(IntegerClassesTest, Limits) {
  EXPECT_EQ(Limit('a', nullptr), 2147483647u);
  EXPECT_EQ(code_, kElemInt32);
  EXPECT_EQ(Limit('a', ""), 2147483647u);
  EXPECT_EQ(code_, kElemInt32);
  // Limits are bit patterns in the width of the class, not sign-extended: the int8 minimum -128 is
  // 0x80.
  const struct {
    const char* name;
    int32_t code;
    uint64_t max;
    uint64_t min;
  } classes[] = {
      {"int8", kElemInt8, 0x7F, 0x80},
      {"int16", kElemInt16, 0x7FFF, 0x8000},
      {"int32", kElemInt32, 0x7FFFFFFF, 0x80000000},
      {"int64", kElemInt64, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000},
      {"uint8", kElemUInt8, 0xFF, 0},
      {"uint16", kElemUInt16, 0xFFFF, 0},
      {"uint32", kElemUInt32, 0xFFFFFFFF, 0},
      {"uint64", kElemUInt64, 0xFFFFFFFFFFFFFFFF, 0},
  };
  for (const auto& c : classes) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Limit('a', c.name), c.max);
    EXPECT_EQ(code_, c.code);
    EXPECT_EQ(Limit('i', c.name), c.min);
    EXPECT_EQ(code_, c.code);
  }
  const int depth = Depth();
  for (const char* bad : {"UINT8", "uint", "double"}) {
    PushText(bad);
    EXPECT_EQ(PushIntegerLimit(ctx, 1, 1, SelectorWord('a')), kErrUnknownOpt);
    // Popping down to the recorded depth clears whatever a failed call leaves, so the next case
    // starts from the same stack.
    PopValues(ctx, Depth() - depth);
  }
  PushScalar(8);
  EXPECT_EQ(PushIntegerLimit(ctx, 1, 1, SelectorWord('a')), kErrWrongArgType);
  PopValues(ctx, Depth() - depth);
}

TEST_F(IntegerClassesTest, Map2int) {
  const auto run = [&](int nargin) { return map2int(ctx, nargin, 1, nullptr); };
  // The default range 0 to 1 falls into 256 equal bins: 0.5 * 256 = 128 and 0.999 * 256 = 255.7,
  // cut to 255. The end 1 would be bin 256 and is clamped to 255, as 2 is; -1 and NaN go to 0.
  PushRow({0, 0.5, 0.999, 1, -1, 2, kNaN});
  ASSERT_EQ(run(1), kOk);
  ExpectTop(kElemUInt8, {1, 7}, {0, 128, 255, 255, 0, 255, 0});
  PopValues(ctx, 1);
  // Signed classes shift the bins down to their minimum: 0.5 in int8 is bin 128 - 128 = 0, and NaN
  // gives the minimum. For uint64, 0.75 * 2^64 must come out exactly, while 1 clamps to the
  // maximum. With limits 10 and 20, 15 lies halfway, bin 128.
  const struct {
    double x;
    double lo;
    double hi;
    const char* cls;
    int32_t code;
    uint64_t bits;
  } cases[] = {
      {0.5, 0, 1, "int8", kElemInt8, 0},
      {0, 0, 1, "int8", kElemInt8, 0x80},
      {1, 0, 1, "int16", kElemInt16, 0x7FFF},
      {0.75, 0, 1, "uint64", kElemUInt64, 13835058055282163712u},
      {1, 0, 1, "uint64", kElemUInt64, 0xFFFFFFFFFFFFFFFF},
      {0.5, 0, 1, "int64", kElemInt64, 0},
      {1, 0, 1, "int64", kElemInt64, 0x7FFFFFFFFFFFFFFF},
      {kNaN, 0, 1, "int64", kElemInt64, 0x8000000000000000},
      {15, 10, 20, "uint8", kElemUInt8, 128},
      {-1, 0, 1, "uint32", kElemUInt32, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << " " << c.cls);
    PushScalar(c.x);
    PushScalar(c.lo);
    PushScalar(c.hi);
    PushText(c.cls);
    ASSERT_EQ(run(4), kOk);
    const TopValue t = Top();
    EXPECT_EQ(t.code, c.code);
    EXPECT_EQ(t.bits[0], c.bits);
    PopValues(ctx, 1);
  }
  // N-D arrays keep their dimensions.
  PushDoubles({1, 1, 2}, {0.25, 0.5});
  ASSERT_EQ(run(1), kOk);
  ExpectTop(kElemUInt8, {1, 1, 2}, {64, 128});
  PopValues(ctx, 1);
  const int depth = Depth();
  PushScalar(0.5);
  PushText("int8");
  // A class name cannot follow the data directly; both limits have to come before it.
  EXPECT_EQ(run(2), kErrTooFewArgin);
  PopValues(ctx, Depth() - depth);
  PushText("x");
  EXPECT_EQ(run(1), kErrWrongArgType);
  PopValues(ctx, Depth() - depth);
  PushScalar(0.5);
  // A limit must be a scalar, so a row as the lower one is a type error.
  PushRow({0, 1});
  PushScalar(1);
  EXPECT_EQ(run(3), kErrWrongArgType);
  PopValues(ctx, Depth() - depth);
  PushScalar(0.5);
  PushScalar(0);
  PushScalar(1);
  PushText("int128");
  EXPECT_EQ(run(4), kErrUnknownOpt);
  PopValues(ctx, Depth() - depth);
}

}  // namespace
}  // namespace kx
