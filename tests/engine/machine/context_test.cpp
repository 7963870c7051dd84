// Context layout, growth and relocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/machine/frames.h"
#include "engine/values/heap.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/services.h"
#include "engine/status/status.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

using testing::ContextBlock;

TEST(ContextCreation, RefusesBlocksBelowTheMinimum) {
  ContextBlock small(kMinimumBlockBytes - 16);
  EXPECT_EQ(small.status, kErrInit);
  ContextBlock least(kMinimumBlockBytes);
  EXPECT_EQ(least.status, kOk);
  // The smallest block still holds the top-level frame with room to push.
  EXPECT_EQ(PushRealScalar(least.ctx, 1.0), kOk);
}

TEST(ContextCreation, SplitsTheAreasByTheGrowthFormulas) {
  const size_t size = 1 << 20;
  ContextBlock cb(size);
  ASSERT_EQ(cb.status, kOk);
  InterpreterContext* ctx = cb.ctx;
  int64_t a = static_cast<int64_t>(size - kContextRecordBytes);
  int64_t t = a / 8;
  EXPECT_EQ(ctx->dataCapacity, t / 8 / 8 * 8);
  EXPECT_EQ(ctx->heapSize, (3 * a / 8) / 8 / 8 * 8);
  EXPECT_EQ(ctx->descCapacity, t / 4 / 8 * 8);
  // Areas follow one another in address order after the record.
  auto* start = reinterpret_cast<uint8_t*>(ctx) + kContextRecordBytes;
  EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->dataBase), start);
  EXPECT_EQ(ctx->heapBase, ctx->dataBase + ctx->dataCapacity);
  EXPECT_EQ(reinterpret_cast<double*>(ctx->descBase), ctx->heapBase + ctx->heapSize);
  EXPECT_EQ(reinterpret_cast<int32_t*>(ctx->codeBase), ctx->descBase + ctx->descCapacity);
  EXPECT_LE(reinterpret_cast<uint8_t*>(ctx->codeBase + ctx->codeSize),
            reinterpret_cast<uint8_t*>(ctx) + size);
  EXPECT_EQ(ctx->funcTableCapacity, ctx->codeSize / 256 >= 100 ? ctx->codeSize / 256
                                                                : ctx->codeSize / 128);
  EXPECT_EQ(ctx->codeEnd, ctx->funcTableCapacity * 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx->dataBase) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx->codeBase) % 8, 0u);
}

TEST(ContextCreation, SetsInitialRecordValues) {
  ContextBlock cb;
  InterpreterContext* ctx = cb.ctx;
  EXPECT_STREQ(GetVersionText(), "ZPA 7.1");
  EXPECT_EQ(ctx->services.slot[kSvcEmpty75], nullptr);
  EXPECT_EQ(ctx->services.slot[kSvcPushCharBuffer], ctx->services.slot[kSvcPushCharBuffer2]);
  auto version = reinterpret_cast<const char* (*)()>(ctx->services.slot[kSvcGetVersionText]);
  EXPECT_STREQ(version(), "ZPA 7.1");
  EXPECT_EQ(ctx->display.digits, 4);
  EXPECT_EQ(ctx->display.type, 'g');
  EXPECT_EQ(ctx->display.imagUnit, 'j');
  EXPECT_EQ(ctx->nextFileDescriptor, 1024);
  EXPECT_EQ(ctx->optimizationLevel, 1);
  EXPECT_EQ(ctx->lastErrorSlot, -1);
  EXPECT_EQ(ctx->rngMethod, 1);
  EXPECT_STREQ(ctx->libraryExtension, "zpl");
  // The seven fixed keys are interned in order: "dim" first, at -(3 + 1).
  EXPECT_EQ(ctx->keyDim, -4);
  EXPECT_EQ(ctx->keyFd, -4 - 3);
  const char* name = nullptr;
  int length = 0;
  ASSERT_EQ(KeyName(ctx, ctx->keyThrowAsCaller, &name, &length), kOk);
  EXPECT_EQ(std::string(name, length), "throwAsCaller");
}

TEST(ContextReset, PushesTheTopLevelFrameWithNothingAboveIt) {
  ContextBlock cb;
  InterpreterContext* ctx = cb.ctx;
  EXPECT_EQ(ctx->frameIndex, 0);
  EXPECT_EQ(ctx->descTop, kTopLevelFrameInts);  // 166: the end of the names
  const CallFrame* f = FrameOfWords(ctx->descBase);
  EXPECT_EQ(f->returnArea, 6);
  EXPECT_EQ(f->link, -1);
  EXPECT_EQ(f->scope, -1);
  EXPECT_EQ(f->varCount, 1);
  EXPECT_EQ(f->namedVarCount, 16);
  EXPECT_EQ(f->line, -1);
  EXPECT_EQ(f->function, -1);
  const int32_t* words = ctx->descBase;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(words[22 + i], -1);
  EXPECT_STREQ(reinterpret_cast<const char*>(words + 38), "ans");
  EXPECT_EQ(reinterpret_cast<const char*>(words + 38 + 8)[0], 0);
}

TEST(ContextReset, ClearKeepsGlobalBlocksAndFreesTheOthers) {
  ContextBlock cb;
  InterpreterContext* ctx = cb.ctx;
  int32_t global = 0, local = 0;
  ASSERT_EQ(AllocVarBlock(ctx, 4, true, &global), kOk);
  ASSERT_EQ(AllocVarBlock(ctx, 4, true, &local), kOk);
  // Entry 1 of the function table: a global variable held in block `global`.
  auto* entry = reinterpret_cast<int32_t*>(ctx->codeBase + 8);
  entry[0] = 1;
  entry[2] = global;
  ctx->funcTableUsed = 2;
  ClearExecutionStacks(ctx);
  EXPECT_EQ(HeapBlockLength(ctx, global), 4);
  EXPECT_EQ(HeapBlockLength(ctx, local), -1);
  EXPECT_EQ(ctx->descTop, 0);
  EXPECT_EQ(ctx->frameIndex, -1);
}

TEST(ContextReset, StrayGlobalIndexNeverMarksTheMiddleOfABlock) {
  ContextBlock cb;
  InterpreterContext* ctx = cb.ctx;
  int32_t block = 0;
  ASSERT_EQ(AllocVarBlock(ctx, 8, true, &block), kOk);
  double* data = ctx->heapBase + block;
  for (int i = 0; i < 8; ++i) data[i] = 1.5;
  auto* entry = reinterpret_cast<int32_t*>(ctx->codeBase + 8);
  entry[0] = 1;
  entry[2] = block + 3;  // points inside the block
  ctx->funcTableUsed = 2;
  ClearExecutionStacks(ctx);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(data[i], 1.5);
  EXPECT_EQ(HeapBlockLength(ctx, block), -1);
}

struct GrowthCase {
  int64_t limit, requested, current, expected;
  bool grows;
};

TEST(NextMemorySize, FollowsTheGrowthRule) {
  const GrowthCase cases[] = {
      {0, 1000, 2000, 2000, true},                    // already large enough
      {0, -1, 1000, 1500, true},                      // one and a half
      {0, 5000, 1000, 5000, true},                    // the request
      {0, -1, 1073741825, 2147483647, true},          // past 1 GiB: the maximum
      {2000000000, -1, 1073741825, 2000000000, true},  // capped at the limit
      {1600, -1, 1500, 0, false},                     // within 1/16 of the limit
      {1600, -1, 1400, 1600, true},
  };
  for (const GrowthCase& c : cases) {
    int64_t size = 0;
    EXPECT_EQ(NextMemorySize(c.limit, &size, c.requested, c.current), c.grows)
        << c.limit << " " << c.current;
    if (c.grows) {
      EXPECT_EQ(size, c.expected) << c.limit << " " << c.current;
    }
  }
}

// Fills a context with values, heap blocks, keys and code words, moves it
// into a larger block and checks that everything is found again.
class RelocationTest : public ::testing::TestWithParam<Status> {};

TEST_P(RelocationTest, RoundTripKeepsEveryValueAndBlock) {
  const Status overflowCode = GetParam();
  const size_t oldSize = 256 * 1024, newSize = 512 * 1024;
  ContextBlock cb(oldSize);
  ASSERT_EQ(cb.status, kOk);
  InterpreterContext* ctx = cb.ctx;
  ASSERT_EQ(PushRealScalar(ctx, 3.25), kOk);
  ASSERT_EQ(PushComplexScalar(ctx, 1, 2), kOk);
  char16_t* text = nullptr;
  ASSERT_EQ(AllocCharRow(ctx, 3, &text), kOk);
  text[0] = u'a';
  text[1] = u'b';
  text[2] = u'c';
  int32_t blockA = 0;
  ASSERT_EQ(AllocVarBlock(ctx, 5, false, &blockA), kOk);
  for (int i = 0; i < 5; ++i) ctx->heapBase[blockA + i] = i * 0.5;
  KeyId key = 0;
  ASSERT_EQ(InternKey(ctx, "velocity", -1, 32, &key), kOk);
  // A function-table entry with code after the table, and one code word.
  auto* entry = reinterpret_cast<int32_t*>(ctx->codeBase + 8);
  entry[0] = 2;
  entry[2] = ctx->codeEnd;
  ctx->funcTableUsed = 2;
  ctx->codeBase[ctx->codeEnd] = 0x1234;
  ctx->codeEnd += 1;

  const int32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
  std::vector<int32_t> descWords(ctx->descBase, ctx->descBase + descTop);
  std::vector<double> dataCells(ctx->dataBase, ctx->dataBase + dataTop);
  const int32_t oldCap = ctx->funcTableCapacity;
  const int32_t oldD = ctx->dataCapacity, oldH = ctx->heapSize, oldQ = ctx->descCapacity,
                oldW = ctx->codeSize;

  MakeContextRelocatable(ctx);
  void* bigger = std::aligned_alloc(16, newSize);
  std::memset(bigger, 0xAB, newSize);
  std::memcpy(bigger, cb.block, oldSize);
  std::memset(cb.block, 0xCD, oldSize);  // the old block is gone
  auto* moved = static_cast<InterpreterContext*>(bigger);
  ASSERT_EQ(RelocateContext(moved, newSize, overflowCode), kOk);

  EXPECT_EQ(moved->descTop, descTop);
  EXPECT_EQ(moved->dataTop, dataTop);
  EXPECT_EQ(std::vector<int32_t>(moved->descBase, moved->descBase + descTop), descWords);
  EXPECT_EQ(std::vector<double>(moved->dataBase, moved->dataBase + dataTop), dataCells);
  EXPECT_EQ(HeapBlockLength(moved, blockA), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(moved->heapBase[blockA + i], i * 0.5);
  const char* name = nullptr;
  int length = 0;
  ASSERT_EQ(KeyName(moved, key, &name, &length), kOk);
  EXPECT_EQ(std::string(name, length), "velocity");
  EXPECT_EQ(LookupKey(moved, "dim", -1), moved->keyDim);
  auto* movedEntry = reinterpret_cast<int32_t*>(moved->codeBase + 8);
  EXPECT_EQ(moved->codeBase[movedEntry[2]], 0x1234);
  EXPECT_EQ(moved->codeEnd - moved->funcTableCapacity * 8, 1 + (oldCap * 8 - oldCap * 8));
  // Only the overflowing area grew (any other code spreads the room).
  switch (overflowCode.code()) {
    case kErrStackOverflow.code():
      EXPECT_GT(moved->descCapacity, oldQ);
      EXPECT_EQ(moved->dataCapacity, oldD);
      EXPECT_EQ(moved->heapSize, oldH);
      EXPECT_EQ(moved->codeSize, oldW);
      break;
    case kErrDataOverflow.code():
      EXPECT_GT(moved->dataCapacity, oldD);
      EXPECT_EQ(moved->codeSize, oldW);
      break;
    case kErrVarOverflow.code():
      EXPECT_GT(moved->heapSize, oldH);
      EXPECT_EQ(moved->descCapacity, oldQ);
      // The new room is free: a block larger than the old heap fits.
      int32_t big = 0;
      EXPECT_EQ(AllocVarBlock(moved, oldH, false, &big), kOk);
      break;
  }
  if (overflowCode == kErrCodeOverflow) {
    EXPECT_GT(moved->codeSize, oldW);
    EXPECT_EQ(moved->dataCapacity, oldD);
    // About half of the new bytes become code words.
    EXPECT_NEAR(moved->codeSize - oldW, static_cast<double>(newSize - oldSize) / 2, 64);
  }
  // The moved context still works.
  EXPECT_EQ(PushRealScalar(moved, 9.0), kOk);
  KeyId other = 0;
  EXPECT_EQ(InternKey(moved, "after", -1, 32, &other), kOk);
  EXPECT_EQ(LookupKey(moved, "velocity", -1), key);
  std::free(bigger);
}

INSTANTIATE_TEST_SUITE_P(Areas, RelocationTest,
                         ::testing::Values(kErrStackOverflow, kErrDataOverflow, kErrVarOverflow,
                                           kErrCodeOverflow, kErrOutOfMem));

// The function table moves whole, unless the host vouches that its new
// place was never written: then only the entries in use are copied and the
// others read the zeros already there. A marker in an unused entry shows
// which way it went.
struct TableMove {
  int32_t usedEntryWord = 0;  // the entry in use, after the move
  int32_t marker = 0;         // the unused entry, after the move
  int64_t tableOffset = 0;    // the table's new place in the block
  int64_t tableBytes = 0;
};

// Moves a context from 256 KiB into 512 KiB of zeros; fresh bytes from
// freshStart to freshEnd (offsets in the new block; -1: none).
TableMove MoveTableOverFreshBytes(int64_t freshStart, int64_t freshEnd) {
  const size_t oldSize = 256 * 1024, newSize = 512 * 1024;
  ContextBlock cb(oldSize);
  InterpreterContext* ctx = cb.ctx;
  auto* entry = reinterpret_cast<int32_t*>(ctx->codeBase + 8);
  entry[0] = 2;
  entry[2] = 1234;
  ctx->funcTableUsed = 2;
  const int32_t cap = ctx->funcTableCapacity;
  reinterpret_cast<int32_t*>(ctx->codeBase + (cap - 1) * 8)[0] = 77;

  MakeContextRelocatable(ctx);
  auto* bigger = static_cast<uint8_t*>(std::aligned_alloc(16, newSize));
  std::memset(bigger, 0, newSize);
  std::memcpy(bigger, cb.block, oldSize);
  auto* moved = reinterpret_cast<InterpreterContext*>(bigger);
  const uint8_t* start = freshStart < 0 ? nullptr : bigger + freshStart;
  const uint8_t* end = freshEnd < 0 ? nullptr : bigger + freshEnd;
  TableMove m;
  if (RelocateContextOverFreshBytes(moved, newSize, kErrDataOverflow, start, end) == 0 &&
      moved->funcTableCapacity == cap) {
    m.usedEntryWord = reinterpret_cast<int32_t*>(moved->codeBase + 8)[2];
    m.marker = reinterpret_cast<int32_t*>(moved->codeBase + (cap - 1) * 8)[0];
    m.tableOffset = reinterpret_cast<uint8_t*>(moved->codeBase) - bigger;
    m.tableBytes = int64_t{cap} * 16;
  }
  std::free(bigger);
  return m;
}

TEST(Relocation, TheFunctionTableSkipsItsUnusedEntriesOnlyOverFreshBytes) {
  const int64_t oldSize = 256 * 1024, newSize = 512 * 1024;
  const TableMove whole = MoveTableOverFreshBytes(-1, -1);
  ASSERT_EQ(whole.usedEntryWord, 1234);
  ASSERT_GE(whole.tableOffset, oldSize);  // the table's new place is in the new room
  const int64_t table = whole.tableOffset, tableEnd = whole.tableOffset + whole.tableBytes;
  struct Case {
    const char* what;
    int64_t freshStart, freshEnd;
    bool markerCopied;
  };
  const Case cases[] = {
      {"no fresh bytes", -1, -1, true},
      {"the whole new room is fresh", oldSize, newSize, false},
      {"exactly the table's place is fresh", table, tableEnd, false},
      {"fresh bytes end inside the table", oldSize, tableEnd - 16, true},
      {"fresh bytes begin inside the table", table + 16, newSize, true},
      {"an empty range", table, table, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TableMove m = MoveTableOverFreshBytes(c.freshStart, c.freshEnd);
    EXPECT_EQ(m.usedEntryWord, 1234);
    EXPECT_EQ(m.tableOffset, table);
    EXPECT_EQ(m.marker, c.markerCopied ? 77 : 0);
  }
}

TEST(Relocation, RebaseOnlyWithoutANewSize) {
  ContextBlock cb;
  InterpreterContext* ctx = cb.ctx;
  double* data = ctx->dataBase;
  int32_t q = ctx->descCapacity;
  MakeContextRelocatable(ctx);
  EXPECT_EQ(RelocateContext(ctx, 0, kErrDataOverflow), kOk);
  EXPECT_EQ(ctx->dataBase, data);
  EXPECT_EQ(ctx->descCapacity, q);
}

TEST(Relocation, ASizeThatCannotGrowAnAreaReportsNotEnoughMemory) {
  ContextBlock cb(256 * 1024);
  InterpreterContext* ctx = cb.ctx;
  int32_t d = ctx->dataCapacity;
  MakeContextRelocatable(ctx);
  // A smaller size: the default split would shrink every area.
  EXPECT_EQ(RelocateContext(ctx, 240 * 1024, kErrOutOfMem), kErrOutOfMem);
  EXPECT_EQ(ctx->dataCapacity, d);
  EXPECT_EQ(PushRealScalar(ctx, 1.0), kOk);  // pointers were rebased anyway
}

TEST(AllocateHeapBytes, TakesLargestHalfOrCount) {
  ContextBlock cb;
  InterpreterContext* ctx = cb.ctx;
  int32_t index = -1;
  int64_t bytes = 0;
  EXPECT_EQ(AllocateHeapBytes(ctx, &index, &bytes), kOk);
  EXPECT_EQ(index, 0);
  int64_t largest = int64_t{LargestFreeVarBlock(ctx)} * 8;
  bytes = -2;
  ASSERT_EQ(AllocateHeapBytes(ctx, &index, &bytes), kOk);
  EXPECT_EQ(bytes, largest / 2);
  EXPECT_EQ(HeapBlockLength(ctx, index), (largest / 2 + 7) / 8);
  bytes = 13;
  ASSERT_EQ(AllocateHeapBytes(ctx, &index, &bytes), kOk);
  EXPECT_EQ(HeapBlockLength(ctx, index), 2);
}

}  // namespace
}  // namespace kx
