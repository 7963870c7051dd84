// Inline function values: the parameter letter of an expression, the
// layout of the value (code words, kept text, bound-values record) and
// values compiled from expression code without text.
#include "engine/compiler/inline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm.h"
#include "engine/machine_tables/bytecode.h"
#include "engine/machine/calls/lookup.h"
#include "tests/engine/compiler/runtime_fixture.h"

namespace kx::testing {
namespace {

TEST(ParameterLetter, NearestStandaloneLetterToX) {
  struct Case {
    const char16_t* text;
    char letter;
  } cases[] = {
      {u"t + y", 'y'},     // y is nearer to x than t
      {u"sin(i)", 'x'},    // i and j never count; nothing else stands alone
      {u"", 'x'},
      {u"w*2+y*3", 'w'},   // equal distance: the first in the text
      {u"sin(t)", 't'},    // letters inside a name do not stand alone
      {u"Xt+ab", 't'},     // a capital letter is not a lowercase neighbour
      {u"z1+a", 'z'},      // digits are not letters
      {u"j+k", 'k'},
  };
  for (const Case& c : cases) {
    const int32_t n = static_cast<int32_t>(std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(ChooseParameterLetter(c.text, n), c.letter);
  }
}

class InlineValueTest : public RuntimeTest {
 protected:
  ValueDescriptor Desc(int position) { return *DescAt(ctx, position); }
  // The parts of the inline value on top.
  int32_t CodeWords() { return LoadU16(DataAt(ctx, 0)); }
  std::string Text() {
    const char* text = nullptr;
    int32_t length = 0;
    double* bound = nullptr;
    EXPECT_EQ(GetInlineFunctionParts(ctx, 0, &text, &length, &bound), kOk);
    return std::string(text, static_cast<size_t>(length));
  }
  const double* Bound() {
    const char* text = nullptr;
    int32_t length = 0;
    double* bound = nullptr;
    EXPECT_EQ(GetInlineFunctionParts(ctx, 0, &text, &length, &bound), kOk);
    return bound;
  }
  ElementHeader RecordHeader(const double* record) {
    ElementHeader h;
    std::memcpy(&h, record, sizeof h);
    return h;
  }
};

TEST_F(InlineValueTest, AnExpressionKeepsItsSynthesisedSourceAndNoBoundValues) {
  ASSERT_EQ(Evaluate("inline('x+1')"), kOk);
  const ValueDescriptor d = Desc(0);
  ASSERT_EQ(d.flags, kFlagTypedBlock);
  ASSERT_EQ(d.aux, kBlockInline);
  EXPECT_EQ(Text(), "function y=f(x);y=x+1;");
  // Count word, code, text length word, text, padded to whole cells.
  EXPECT_EQ(d.cells, (2 + 2 * CodeWords() + 2 + 22 + 7) / 8);
  EXPECT_EQ(Bound(), nullptr);
  int32_t inputs = 0, outputs = 0;
  ASSERT_EQ(GetFunctionArgCounts(ctx, 0, 0, 0, &inputs, &outputs), kOk);
  EXPECT_EQ(inputs, 1);
  EXPECT_EQ(outputs, 1);
}

TEST_F(InlineValueTest, OneBoundValueIsStoredAsItsRecordAndTakesTheFirstInput) {
  ASSERT_EQ(Evaluate("inline('k*x', 'x', struct('k', 5))"), kOk);
  EXPECT_EQ(Text(), "function y=f(k,x);y=k*x;");
  const double* bound = Bound();
  ASSERT_NE(bound, nullptr);
  const ElementHeader h = RecordHeader(bound);
  EXPECT_EQ(h.flags, kFlagPlain);
  EXPECT_EQ(h.cells, 1);
  EXPECT_EQ(h.aux, 1);
  EXPECT_EQ(h.key, 0);
  EXPECT_EQ(bound[2], 5.0);
  int32_t inputs = 0, outputs = 0;
  ASSERT_EQ(GetFunctionArgCounts(ctx, 0, 0, 0, &inputs, &outputs), kOk);
  EXPECT_EQ(inputs, 1);  // k comes from the value
}

TEST_F(InlineValueTest, SeveralBoundValuesBecomeAPlainList) {
  ASSERT_EQ(Evaluate("inline('a+b', struct('a', 1, 'b', 2))"), kOk);
  EXPECT_EQ(Text(), "function y=f(_);(a,b)=deal(_{:});y=a+b;");
  const double* bound = Bound();
  ASSERT_NE(bound, nullptr);
  const ElementHeader list = RecordHeader(bound);
  EXPECT_EQ(list.flags, kFlagContainer);
  EXPECT_EQ(list.aux, kContList);
  const ElementHeader first = RecordHeader(bound + kElementHeaderCells);
  const ElementHeader second = RecordHeader(bound + 2 * kElementHeaderCells + first.cells);
  EXPECT_EQ(first.key, 0);
  EXPECT_EQ(second.key, 0);
  EXPECT_EQ(bound[kElementHeaderCells * 3 + first.cells], 2.0);
  EXPECT_EQ(Value("feval(inline('a*b+x', 'x', struct('a', 3, 'b', 4)), 1)"), 13.0);
}

TEST_F(InlineValueTest, ExpressionCodeWithoutTextRunsAsAFunctionValue) {
  const char text[] = "2*3";
  ASSERT_EQ(CompileInlineCode(ctx, text, 3, 0, 1, 7), kOk);
  ASSERT_EQ(Desc(0).aux, kBlockInline);
  EXPECT_EQ(Text(), "");
  const uint16_t* header = reinterpret_cast<const uint16_t*>(DataAt(ctx, 0)) + 1;
  EXPECT_EQ(HeaderFlags(header), kFnNoVariableNames);
  EXPECT_EQ(HeaderOutputCount(header), 1);
  EXPECT_EQ(HeaderSourceLine(header), 7);  // the line the text came from
  const int32_t top = ctx->descTop;
  ASSERT_EQ(CallFunctionValue(ctx, 1, false, 0, 1, false), kOk);
  ASSERT_EQ(RunBytecode(ctx, false), kOk);
  ASSERT_EQ(ctx->descTop, top);  // the function value gave way to its result
  double x = 0;
  ASSERT_EQ(GetRealScalarArg(ctx, 0, &x), kOk);
  EXPECT_EQ(x, 6.0);
}

TEST_F(InlineValueTest, RefusedArgumentsStayInPlace) {
  // A parameter name that is not text, with the flag still on top.
  ASSERT_EQ(PushStringFromBytes(ctx, -1, "x+1"), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(PushStringFromBytes(ctx, -1, "x"), kOk);
  ASSERT_EQ(PushLogicalScalar(ctx, 1), kOk);
  const int32_t top = ctx->descTop;
  EXPECT_EQ(inline_(ctx, 4, 0), kErrWrongArgType);
  EXPECT_EQ(ctx->descTop, top);
}

}  // namespace
}  // namespace kx::testing
