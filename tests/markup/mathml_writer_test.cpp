// The writer builtins when their text does not fit the free data space: a
// cut MathML text is never returned, the call fails with "data overflow"
// and leaves its argument as it was.
#include "markup/mathml_writer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "markup/tex_builtins.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

using MathMLWriterTest = testing::ContextTest;

// Pushes a filler matrix that leaves about `freeCells` cells of data space.
void LeaveFreeCells(InterpreterContext* ctx, int32_t freeCells) {
  const int32_t filler = FreeDataCells(ctx) - freeCells;
  ASSERT_GT(filler, 0);
  ASSERT_EQ(AllocZeroMatrix(ctx, false, 1, filler), kOk);
}

TEST_F(MathMLWriterTest, MatrixTextBeyondTheFreeSpaceIsAnOverflowNotACutText) {
  LeaveFreeCells(ctx, 600);
  ASSERT_EQ(AllocZeroMatrix(ctx, false, 20, 20), kOk);  // 400 cells; its text needs far more
  const int depth = Depth();
  const int32_t dataTop = ctx->dataTop;
  EXPECT_EQ(mathml(ctx, 1, 1, nullptr), kErrDataOverflow);
  EXPECT_EQ(Depth(), depth);
  EXPECT_EQ(ctx->dataTop, dataTop);
  EXPECT_EQ(Desc(0).cells, 400);
}

TEST_F(MathMLWriterTest, PolynomialTextBeyondTheFreeSpaceIsAnOverflow) {
  LeaveFreeCells(ctx, 300);
  double* re = nullptr;
  ASSERT_EQ(AllocMatrix(ctx, 1, 200, &re, nullptr), kOk);
  for (int i = 0; i < 200; ++i) re[i] = i + 1;
  const int depth = Depth();
  EXPECT_EQ(mathmlpoly(ctx, 1, 1, nullptr), kErrDataOverflow);
  EXPECT_EQ(Depth(), depth);
}

TEST_F(MathMLWriterTest, ASmallTextThatFitsIsReturnedWhole) {
  LeaveFreeCells(ctx, 600);
  ASSERT_EQ(PushRealScalar(ctx, 2.5), kOk);
  ASSERT_EQ(mathml(ctx, 1, 1, nullptr), kOk);
  char16_t* units = nullptr;
  int32_t length = 0;
  ASSERT_EQ(GetWideStringArg(ctx, 0, &units, &length), kOk);
  EXPECT_EQ(std::u16string(units, static_cast<size_t>(length)), u"<math>\n<mn>2.5</mn>\n</math>");
}

TEST_F(MathMLWriterTest, Latex2mathmlResultIsCopiedOutOfItsOwnWorkArea) {
  // The result is built in the free space and pushed into that same space.
  ASSERT_EQ(PushStringFromBytes(ctx, -1, "\\frac{a+b}{c}"), kOk);
  ASSERT_EQ(latex2mathml(ctx, 1, 1, nullptr), kOk);
  char16_t* units = nullptr;
  int32_t length = 0;
  ASSERT_EQ(GetWideStringArg(ctx, 0, &units, &length), kOk);
  EXPECT_EQ(std::u16string(units, static_cast<size_t>(length)),
            u"<mfrac><mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow><mi>c</mi></mfrac>");
}

}  // namespace
}  // namespace kx
