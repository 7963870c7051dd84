// unique and the set operations: values in ascending order, first
// occurrences as positions (i and j of unique as rows), NaN never equal,
// complex values that tie in the order but differ kept apart, the result
// shapes (union a column for arrays, setdiff following its first operand),
// lists and cells of strings, and the refusals.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "engine/values/containers.h"
#include "engine/status/status.h"
#include "tests/lib/array/array_fixture.h"

namespace kx {
namespace {

using testing::ArrayTest;
using testing::TopValue;

// Each test pushes operands onto the interpreter's value stack, calls a set operation with an
// operand-dependent output count, and compares what the call leaves on top. Numeric cases go
// through Check, which needs the operands to be consumed and the outputs to lie first on top.
// String cases unpack the result list by hand before reading the position outputs underneath it.
// The stack is shared by the steps of a test, so each step has to pop its outputs, and after a
// refused call the tests pop back to a depth recorded beforehand.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One expected output: class code, dimensions, elements (real, imaginary).
struct Out {
  int32_t code;
  std::vector<int32_t> dims;
  // Elements are listed row by row, so {4, 1, NaN, 4} with dimensions 2x2 has the rows 4 1 and NaN
  // 4.
  std::vector<double> re;
  // Left empty for a real result; a complex result lists its imaginary parts even when they are
  // all 0.
  std::vector<double> im = {};
};

class SetsTest : public ArrayTest {
 protected:
  // Runs op with nargout outputs and checks them, first output first.
  void Check(const std::function<void()>& push, Status (*op)(InterpreterContext*, int),
             const std::vector<Out>& outs) {
    // Taken before the operands are pushed, so the later depth check also proves they were
    // consumed: two operands and three outputs must end at depth + 3, not depth + 5.
    const int depth = Depth();
    push();
    // The number of expected outputs is also the nargout passed, so a case listing a single Out
    // tests the one-output call.
    ASSERT_EQ(op(ctx, static_cast<int>(outs.size())), kOk);
    ASSERT_EQ(Depth(), depth + static_cast<int>(outs.size()));
    for (const Out& o : outs) {
      ExpectTop(o.code, o.dims, o.re, o.im);
      // Popping uncovers the next output, which is why outs has to be in output order.
      PopValues(ctx, 1);
    }
  }
  void CheckStatus(const std::function<void()>& push, Status (*op)(InterpreterContext*, int),
                   Status status) {
    const int depth = Depth();
    push();
    EXPECT_EQ(op(ctx, 1), status);
    PopValues(ctx, Depth() - depth);
  }
  // Gathers the pushed texts into one list that keeps their order.
  void PushStrings(const std::vector<std::string>& items) {
    for (const std::string& s : items) PushText(s);
    PushList(static_cast<int>(items.size()));
  }
  std::vector<std::string> PopStrings() {
    EXPECT_EQ(Desc(0).aux, kContList);
    int32_t count = 0;
    // Replaces the list by its items, the last one on top; hence the loop fills the vector from
    // its end.
    EXPECT_EQ(ExplodeTopContainer(ctx, &count), kOk);
    std::vector<std::string> items(count);
    for (int32_t k = count - 1; k >= 0; --k) {
      for (double u : Top().re) items[k].push_back(static_cast<char>(u));
      PopValues(ctx, 1);
    }
    return items;
  }
};

TEST_F(SetsTest, UniqueOfArrays) {
  Check([&] { PushRow({3, 1, 3, 2}); }, unique, {{kElemDouble, {1, 3}, {1, 2, 3}}});
  // The values 1, 2, 3 first occur at 2, 4, 1. The third output gives each input element its place
  // among the values, so indexing the values with {3, 1, 3, 2} rebuilds the input.
  Check([&] { PushRow({3, 1, 3, 2}); }, unique,
        {{kElemDouble, {1, 3}, {1, 2, 3}},
         {kElemDouble, {1, 3}, {2, 4, 1}},
         {kElemDouble, {1, 4}, {3, 1, 3, 2}}});
  // A column stays a column, while a row gives a row and the 2x2 matrix below gives a column.
  Check([&] { PushMatrix(3, 1, {3, 1, 3}); }, unique, {{kElemDouble, {2, 1}, {1, 3}}});
  Check([&] { PushMatrix(2, 2, {2, 1, 1, 3}); }, unique, {{kElemDouble, {3, 1}, {1, 2, 3}}});
  // Each NaN counts as a value of its own, so both remain, after the numbers and in input order.
  Check([&] { PushRow({1, kNaN, kNaN}); }, unique,
        {{kElemDouble, {1, 3}, {1, kNaN, kNaN}}, {kElemDouble, {1, 3}, {1, 2, 3}}});
  // Signed one-byte integers: -1 sorts before 2. The values keep the integer class, but the
  // positions are doubles.
  Check([&] { PushInts(1, false, {1, 3}, {2, 2, -1}); }, unique,
        {{kElemInt8, {1, 2}, {-1, 2}}, {kElemDouble, {1, 2}, {3, 1}}});
  Check([&] { PushText("abca"); }, unique, {{kElemChar, {1, 3}, {'a', 'b', 'c'}}});
  Check([&] { PushSingles({2, 1}, {2, 2}); }, unique, {{kElemSingle, {1, 1}, {2}}});
  // With no elements the position outputs are 0x0 as well, not 1x0.
  Check([&] { PushMatrix(0, 0, {}); }, unique,
        {{kElemDouble, {0, 0}, {}}, {kElemDouble, {0, 0}, {}}, {kElemDouble, {0, 0}, {}}});
}

// In the first case elements 1, 2 and 3 all tie, so an order that keeps ties by position puts -1+i
// between the two equal 1+i. Comparing sorted neighbours alone would then report 1+i twice.
TEST_F(SetsTest, UniqueOfComplexValuesKeepsPositions) {
  // 1+i and -1+i tie in the order (modulus, |re|, im) but differ: two
  // values, positions of their first occurrences.
  Check([&] { PushRow({1, -1, 1, 0}, {1, 1, 1, 2}); }, unique,
        {{kElemComplexDouble, {1, 3}, {1, -1, 0}, {1, 1, 2}},
         {kElemDouble, {1, 3}, {1, 2, 4}},
         {kElemDouble, {1, 4}, {1, 2, 1, 3}}});
  Check([&] { PushRow({kNaN, 1, kNaN}, {0, 0, 0}); }, unique,
        {{kElemComplexDouble, {1, 3}, {1, kNaN, kNaN}, {0, 0, 0}},
         {kElemDouble, {1, 3}, {2, 1, 3}}});
}

TEST_F(SetsTest, UniqueOfStrings) {
  PushStrings({"b", "a", "b"});
  ASSERT_EQ(unique(ctx, 3), kOk);
  EXPECT_EQ(PopStrings(), (std::vector<std::string>{"a", "b"}));
  // Below the list come the first occurrences: "a" at 2 and "b" at 1.
  ExpectTop(kElemDouble, {1, 2}, {2, 1});
  PopValues(ctx, 1);
  ExpectTop(kElemDouble, {1, 3}, {2, 1, 2});
  PopValues(ctx, 1);
  const int depth = Depth();
  // A list holding a number gives kErrWrongType, whereas an operand of an unsupported kind, the
  // structure below, gives kErrWrongArgType.
  PushScalar(1);
  PushList(1);
  EXPECT_EQ(unique(ctx, 1), kErrWrongType);
  PopValues(ctx, Depth() - depth);
  PushEmptyStruct(ctx);
  EXPECT_EQ(unique(ctx, 1), kErrWrongArgType);
  PopValues(ctx, Depth() - depth);
}

TEST_F(SetsTest, UnionIntersectSetdiffSetxor) {
  // The shared 3 is credited to the first operand, so the third output lists only position 1, that
  // of the 2 in the second operand.
  Check([&] { PushRow({1, 3}); PushRow({2, 3}); }, union_,
        {{kElemDouble, {3, 1}, {1, 2, 3}},
         {kElemDouble, {1, 2}, {1, 2}},
         {kElemDouble, {1, 1}, {1}}});
  // The 2 occurs at positions 2 and 4 of the first operand, and the first one is reported. The
  // values form a column, the positions rows.
  Check([&] { PushRow({1, 2, 3, 2}); PushRow({2, 5, 3}); }, intersect,
        {{kElemDouble, {2, 1}, {2, 3}},
         {kElemDouble, {1, 2}, {2, 3}},
         {kElemDouble, {1, 2}, {1, 3}}});
  Check([&] { PushRow({1, 2}); PushRow({3, 4}); }, intersect,
        {{kElemDouble, {0, 0}, {}}, {kElemDouble, {0, 0}, {}}});
  // The values left are 3 and 5, found at positions 3 and 1; both copies of 1 go.
  Check([&] { PushRow({5, 1, 3, 1}); PushScalar(1); }, setdiff,
        {{kElemDouble, {1, 2}, {3, 5}}, {kElemDouble, {1, 2}, {3, 1}}});
  Check([&] { PushMatrix(2, 2, {5, 1, 3, 1}); PushScalar(1); }, setdiff,
        {{kElemDouble, {2, 1}, {3, 5}}});
  Check([&] { PushMatrix(0, 0, {}); PushRow({1, 2}); }, setdiff,
        {{kElemDouble, {0, 0}, {}}, {kElemDouble, {0, 0}, {}}});
  // The common 3 drops out. 1 and 2 come from the first operand, and 4 is at position 2 of the
  // second.
  Check([&] { PushRow({1, 2, 3}); PushRow({3, 4}); }, setxor,
        {{kElemDouble, {3, 1}, {1, 2, 4}},
         {kElemDouble, {1, 2}, {1, 2}},
         {kElemDouble, {1, 1}, {2}}});
  // NaN is never common.
  Check([&] { PushRow({kNaN, 1}); PushRow({kNaN, 1}); }, intersect,
        {{kElemDouble, {1, 1}, {1}}});
  // The joined column takes the class of the first operand.
  Check([&] { PushInts(1, false, {1, 2}, {3, 1}); PushRow({2, 3}); }, union_,
        {{kElemInt8, {3, 1}, {1, 2, 3}}});
  // Complex values that tie in the order: only the equal one is common.
  Check([&] { PushRow({1, -1}, {1, 1}); PushComplex(-1, 1); }, intersect,
        {{kElemComplexDouble, {1, 1}, {-1}, {1}},
         {kElemDouble, {1, 1}, {2}},
         {kElemDouble, {1, 1}, {1}}});
}

TEST_F(SetsTest, Ismember) {
  // The results take the shape of the first operand. 1 occurs at positions 2 and 3 of the second
  // operand and gets 2; the missing 5 gets position 0.
  Check([&] { PushRow({1, 5, 2}); PushRow({2, 1, 1}); }, ismember,
        {{kElemLogical, {1, 3}, {1, 0, 1}}, {kElemDouble, {1, 3}, {2, 0, 1}}});
  // The NaN gets 0 in both outputs although the second operand holds one too.
  Check([&] { PushMatrix(2, 2, {4, 1, kNaN, 4}); PushRow({4, kNaN}); }, ismember,
        {{kElemLogical, {2, 2}, {1, 0, 0, 1}}, {kElemDouble, {2, 2}, {1, 0, 0, 1}}});
  Check([&] { PushText("abc"); PushText("cb"); }, ismember,
        {{kElemLogical, {1, 3}, {0, 1, 1}}});
}

TEST_F(SetsTest, StringSets) {
  PushStrings({"a", "b"});
  PushStrings({"c", "b"});
  ASSERT_EQ(union_(ctx, 3), kOk);
  EXPECT_EQ(PopStrings(), (std::vector<std::string>{"a", "b", "c"}));
  // "b" is in both lists and counts for the first; the output after this one therefore holds just
  // the position of "c".
  ExpectTop(kElemDouble, {1, 2}, {1, 2});
  PopValues(ctx, 1);
  ExpectTop(kElemDouble, {1, 1}, {1});
  PopValues(ctx, 1);
  PushStrings({"x", "y", "y"});
  PushStrings({"z", "y"});
  ASSERT_EQ(intersect(ctx, 3), kOk);
  EXPECT_EQ(PopStrings(), (std::vector<std::string>{"y"}));
  // "y" stands at 2 and 3 in the first list; the earlier position is given.
  ExpectTop(kElemDouble, {1, 1}, {2});
  PopValues(ctx, 1);
  ExpectTop(kElemDouble, {1, 1}, {2});
  PopValues(ctx, 1);
  PushStrings({"x", "y"});
  PushStrings({"y"});
  ASSERT_EQ(setdiff(ctx, 1), kOk);
  EXPECT_EQ(PopStrings(), (std::vector<std::string>{"x"}));
  PushStrings({"a", "z"});
  PushStrings({"q", "z"});
  ASSERT_EQ(ismember(ctx, 2), kOk);
  ExpectTop(kElemLogical, {1, 2}, {0, 1});
  PopValues(ctx, 1);
  ExpectTop(kElemDouble, {1, 2}, {0, 2});
  PopValues(ctx, 1);
  // A list with an array, and unsupported operands, are refused.
  const int depth = Depth();
  PushStrings({"a"});
  PushScalar(1);
  EXPECT_EQ(union_(ctx, 1), kErrWrongArgType);
  PopValues(ctx, Depth() - depth);
  PushEmptyStruct(ctx);
  PushScalar(1);
  EXPECT_EQ(intersect(ctx, 1), kErrWrongArgType);
  PopValues(ctx, Depth() - depth);
}

}  // namespace
}  // namespace kx
