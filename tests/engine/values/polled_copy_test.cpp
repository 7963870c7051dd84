// The copies of whole values that the machine makes (into a variable, out
// of one, results moved below the arguments) for untrusted code whose time
// has run out: each stops between its blocks with the timeout and leaves
// the stacks and the heap whole; trusted code's copies go at once.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/values/break_poll.h"
#include "engine/values/containers.h"
#include "engine/machine/context.h"
#include "engine/values/push.h"
#include "engine/machine/sandbox.h"
#include "engine/status/status.h"
#include "engine/machine/vars.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

// Larger than one block of a polled copy.
constexpr int32_t kLongValueCells = static_cast<int32_t>(kPolledCopyCells + kPolledCopyCells / 4);

class PolledCopyTest : public ::testing::Test {
 protected:
  testing::ContextBlock cb{size_t{128} << 20};
  InterpreterContext* ctx = cb.ctx;
  void SetUp() override { ASSERT_EQ(cb.status, kOk); }

  // Pushes a row of kLongValueCells doubles 0, 1, 2, ...
  void PushLongRow() {
    double* re = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, 1, kLongValueCells, &re, nullptr), kOk);
    for (int32_t i = 0; i < kLongValueCells; ++i) re[i] = i;
  }
  // The top-level frame runs untrusted code whose budget is spent.
  void SpendUntrustedTime() {
    RestrictCurrentFrame(ctx);
    ASSERT_TRUE(IsRunningRestricted(ctx));
    EXPECT_EQ(SpendUntrustedBudget(ctx), kErrTimeout);
  }
};

TEST_F(PolledCopyTest, AStoreIntoAVariableStopsAndLeavesTheValueOnTheStack) {
  PushLongRow();
  SpendUntrustedTime();
  const int32_t descTop = ctx->descTop;
  int32_t block = 0;
  EXPECT_EQ(PopValueIntoNewBlock(ctx, &block), kErrTimeout);
  EXPECT_EQ(block, -1);
  EXPECT_EQ(ctx->descTop, descTop);
  EXPECT_EQ(DataAt(ctx, 0)[DescAt(ctx, 0)->cells - 1], kLongValueCells - 1);
}

TEST_F(PolledCopyTest, AReadOfAVariableStopsAndPushesNothing) {
  PushLongRow();
  int32_t block = -1;
  ASSERT_EQ(PopValueIntoNewBlock(ctx, &block), kOk);  // trusted: at once
  ASSERT_GE(block, 0);
  SpendUntrustedTime();
  const int32_t descTop = ctx->descTop;
  const int32_t dataTop = ctx->dataTop;
  EXPECT_EQ(PushVarBlockValue(ctx, block, -1), kErrTimeout);
  EXPECT_EQ(ctx->descTop, descTop);
  EXPECT_EQ(ctx->dataTop, dataTop);
}

TEST_F(PolledCopyTest, ResultsMovedBelowTheArgumentsBecomeEmptyValues) {
  ASSERT_EQ(PushRealScalar(ctx, 7), kOk);  // the argument
  PushLongRow();                         // the result
  SpendUntrustedTime();
  const int32_t descTop = ctx->descTop;
  const int32_t dataTop = ctx->dataTop;
  const int32_t moved = DescAt(ctx, 0)->cells;
  EXPECT_EQ(DropBelowResults(ctx, 1, 1), kErrTimeout);
  EXPECT_EQ(ctx->descTop, descTop - 3);
  EXPECT_EQ(ctx->dataTop, dataTop - moved - 1);
  EXPECT_EQ(DescAt(ctx, 0)->flags, kFlagPlain);
  EXPECT_EQ(DescAt(ctx, 0)->cells, 0);
}

TEST_F(PolledCopyTest, TrustedCodeCopiesAtOnce) {
  ASSERT_EQ(PushRealScalar(ctx, 7), kOk);
  PushLongRow();
  ASSERT_FALSE(IsRunningRestricted(ctx));
  ASSERT_EQ(DropBelowResults(ctx, 1, 1), kOk);
  const ValueDescriptor d = *DescAt(ctx, 0);
  EXPECT_EQ(DataAt(ctx, 0)[d.cells - 1], kLongValueCells - 1);
  int32_t block = -1;
  ASSERT_EQ(PopValueIntoNewBlock(ctx, &block), kOk);
  ASSERT_EQ(PushVarBlockValue(ctx, block, -1), kOk);
  EXPECT_EQ(DataAt(ctx, 0)[d.cells - 1], kLongValueCells - 1);
}

// A cell of many elements (two cells each) is zeroed in blocks too:
// stopped, nothing is pushed.
TEST_F(PolledCopyTest, AnEmptyCellOfManyElementsStopsAndPushesNothing) {
  SpendUntrustedTime();
  const int32_t descTop = ctx->descTop;
  const int32_t dataTop = ctx->dataTop;
  const int32_t dims[2] = {1, kLongValueCells / 2};
  EXPECT_EQ(PushEmptyCellArray(ctx, 2, dims), kErrTimeout);
  EXPECT_EQ(ctx->descTop, descTop);
  EXPECT_EQ(ctx->dataTop, dataTop);
}

}  // namespace
}  // namespace kx
