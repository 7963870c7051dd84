// Rotations, copies, transposition, named arguments, value records and the
// scratch at the far end of the free space.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/machine/args.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

class StackTest : public testing::ContextTest {
 protected:
  // Pushes values that tell themselves apart by size: value n is a row of n
  // copies of n.
  void PushTagged(int n) {
    double* re = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, 1, n, &re, nullptr), kOk);
    for (int i = 0; i < n; ++i) re[i] = n;
  }
  // Tags from the deepest to the top of the top `count` values.
  std::string Tags(int count) {
    std::string s;
    for (int p = count - 1; p >= 0; --p) {
      const ValueDescriptor d = Desc(p);
      if (IsNamedArgKey(d.flags)) {
        s += "k" + std::to_string(-d.aux) + " ";
        continue;
      }
      const double* data = DataAt(ctx, p);
      for (int i = 0; i < d.cells; ++i) EXPECT_EQ(data[i], d.cells);
      s += std::to_string(d.cells) + " ";
    }
    return s;
  }
};

TEST_F(StackTest, Rotations) {
  struct Case {
    void (*op)(InterpreterContext*);
    const char* expected;
  };
  const Case cases[] = {
      {[](InterpreterContext* c) { RollValues(c, 3, 1); }, "2 3 1 "},
      {[](InterpreterContext* c) { RollValues(c, 3, 2); }, "3 1 2 "},
      {[](InterpreterContext* c) { BuryTopValue(c, 3); }, "3 1 2 "},
      {[](InterpreterContext* c) { ReverseValues(c, 3); }, "3 2 1 "},
      {[](InterpreterContext* c) { RollValues(c, 3, 3); }, "1 2 3 "},
      {[](InterpreterContext* c) { RollValues(c, 3, 0); }, "1 2 3 "},
  };
  for (const Case& c : cases) {
    PushTagged(1);
    PushTagged(2);
    PushTagged(3);
    c.op(ctx);
    EXPECT_EQ(Tags(3), c.expected);
    PopValues(ctx, 3);
  }
}

// Rotations keep every cell whichever run is the shorter and whether or not
// it fits the buffer a rotation sets it aside in: a small value under large
// ones, large ones under a small one, two runs longer than the buffer, an
// empty value.
TEST_F(StackTest, RotationsOfValuesOfEverySize) {
  struct Case {
    int sizes[3];
    int a;
    int b;
  };
  const Case cases[] = {
      {{3, 1000, 2000}, 3, 1}, {{3, 1000, 2000}, 3, 2}, {{2000, 1000, 3}, 3, 1},
      {{2000, 1000, 3}, 3, 2}, {{700, 900, 600}, 3, 1}, {{700, 900, 600}, 3, 2},
      {{512, 513, 4}, 2, 1},   {{4, 513, 512}, 2, 1},   {{0, 1000, 5}, 3, 1},
  };
  for (const Case& c : cases) {
    for (const int n : c.sizes) PushTagged(n);
    RollValues(ctx, c.a, c.b);
    std::vector<int> order(c.sizes, c.sizes + 3);
    std::rotate(order.end() - c.a, order.end() - c.a + c.b, order.end());
    std::string expected;
    for (const int n : order) expected += std::to_string(n) + " ";
    EXPECT_EQ(Tags(3), expected) << c.sizes[0] << " " << c.sizes[1] << " " << c.sizes[2];
    PopValues(ctx, 3);
  }
}

// A fresh buffer goes under the value below it: the value arrives whole on
// top, the buffer keeps its header and its length, whichever is larger.
TEST_F(StackTest, AFreshBufferGoesUnderTheValueBelowIt) {
  for (const int valueSize : {2, 40}) {
    PushTagged(valueSize);
    int32_t units = 24;
    char16_t* data = nullptr;
    ASSERT_EQ(PushCharBuffer(ctx, &units, &data), kOk);
    const ValueDescriptor buffer = Desc(0);
    BuryFreshBuffer(ctx, 2);
    EXPECT_EQ(Tags(1), std::to_string(valueSize) + " ") << valueSize;
    EXPECT_EQ(Desc(1).cells, buffer.cells);
    EXPECT_EQ(Desc(1).aux, buffer.aux);
    char16_t* bufferUnits = nullptr;
    int32_t length = 0;
    ASSERT_EQ(GetWideStringArg(ctx, 1, &bufferUnits, &length), kOk) << valueSize;
    EXPECT_EQ(length, 24);
    PopValues(ctx, 2);
  }
}

TEST_F(StackTest, PickCopiesInOrder) {
  PushTagged(1);
  PushTagged(2);
  PushTagged(3);
  ASSERT_EQ(PickValues(ctx, 1, 2), kOk);
  EXPECT_EQ(Tags(5), "1 2 3 1 2 ");
  ASSERT_EQ(PickValues(ctx, 0, 1), kOk);
  EXPECT_EQ(Tags(6), "1 2 3 1 2 2 ");
  ctx->dataCapacity = ctx->dataTop + 1;  // the top value has 2 cells
  EXPECT_EQ(PickValues(ctx, 0, 1), kErrDataOverflow);
}

TEST_F(StackTest, Transposition) {
  double* re = nullptr;
  ASSERT_EQ(AllocMatrix(ctx, 1, 3, &re, nullptr), kOk);
  ASSERT_EQ(TransposeTop(ctx), kOk);
  EXPECT_EQ(Desc(0).aux, 1);
  EXPECT_EQ(Desc(0).cells, 3);
  PopValues(ctx, 1);

  double* im = nullptr;
  ASSERT_EQ(AllocMatrix(ctx, 2, 2, &re, &im), kOk);
  const double values[] = {1, 2, 3, 4};
  for (int i = 0; i < 4; ++i) {
    re[i] = values[i];
    im[i] = 10 * values[i];
  }
  ASSERT_EQ(TransposeTop(ctx), kOk);
  const double* t = DataAt(ctx, 0);
  const double expected[] = {1, 3, 2, 4, 10, 30, 20, 40};  // not conjugated
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t[i], expected[i]) << i;
  PopValues(ctx, 1);

  void* data = nullptr;
  int32_t d23[] = {2, 3};
  ASSERT_EQ(AllocIntegerArray(ctx, 2, d23, 1, false, &data), kOk);
  for (int i = 0; i < 6; ++i) static_cast<int8_t*>(data)[i] = static_cast<int8_t>(i + 1);
  ASSERT_EQ(TransposeTop(ctx), kOk);
  int32_t ndims = 0, dims[kMaxDims];
  int32_t size = 0;
  ASSERT_EQ(GetIntegerArrayArg(ctx, 0, &ndims, dims, nullptr, &size, nullptr, &data), kOk);
  EXPECT_EQ(dims[0], 3);
  EXPECT_EQ(dims[1], 2);
  const int8_t expectedInt[] = {1, 4, 2, 5, 3, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<int8_t*>(data)[i], expectedInt[i]);
  PopValues(ctx, 1);

  int32_t d222[] = {2, 2, 2};
  ASSERT_EQ(AllocIntegerArray(ctx, 3, d222, 1, false, &data), kOk);
  EXPECT_EQ(TransposeTop(ctx), kErrNonMatrix);
  PopValues(ctx, 1);
  ASSERT_EQ(PushVoid(ctx), kOk);
  EXPECT_EQ(TransposeTop(ctx), kErrWrongType);
}

TEST_F(StackTest, NamedArguments) {
  // f(1, key x, 2, 3): nargin 4.
  const KeyId x = ctx->keyTol;
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  ASSERT_EQ(PushNamedArgKey(ctx, x), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 2), kOk);
  ASSERT_EQ(PushRealScalar(ctx, 3), kOk);
  EXPECT_EQ(FindNamedArg(ctx, 4, x), 1);
  EXPECT_EQ(CountNamedArgs(ctx, 4), 1);
  EXPECT_EQ(FindNamedArg(ctx, 4, ctx->keyFd), -1);
  int n = 4;
  double value = 0;
  ASSERT_EQ(TakeNamedRealArg(ctx, &n, x, &value), kOk);
  EXPECT_EQ(value, 2.0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(DataAt(ctx, 0)[0], 3.0);
  EXPECT_EQ(DataAt(ctx, 1)[0], 1.0);
  EXPECT_EQ(TakeNamedRealArg(ctx, &n, x, &value), kErrUnknownNamedArg);
}

TEST_F(StackTest, GatherMovesPairsOnTopInOrder) {
  // (1, key a, 2, 3, key b, 4, 5) -> (1, 3, 5, key a, 2, key b, 4)
  const KeyId a = -1000, b = -2000;
  PushTagged(1);
  ASSERT_EQ(PushNamedArgKey(ctx, a), kOk);
  PushTagged(2);
  PushTagged(3);
  ASSERT_EQ(PushNamedArgKey(ctx, b), kOk);
  PushTagged(4);
  PushTagged(5);
  EXPECT_EQ(GatherNamedArgs(ctx, 7), 2);
  EXPECT_EQ(Tags(7), "1 3 5 k1000 2 k2000 4 ");
}

TEST_F(StackTest, ValueRecordsRoundTripBitForBit) {
  double *re = nullptr, *im = nullptr;
  ASSERT_EQ(AllocMatrix(ctx, 2, 3, &re, &im), kOk);
  for (int i = 0; i < 6; ++i) {
    re[i] = i;
    im[i] = -i;
  }
  ASSERT_EQ(GetValueStorageSize(ctx, 0), 14);
  std::vector<double> record(14);
  CopyValueOut(ctx, 0, record.data());
  std::vector<double> original(DataAt(ctx, 0), DataAt(ctx, 0) + 12);
  ASSERT_EQ(PushValueRecord(ctx, record.data()), kOk);
  EXPECT_EQ(Desc(0).flags, 1);
  EXPECT_EQ(Desc(0).cells, 12);
  EXPECT_EQ(Desc(0).aux, 3);
  EXPECT_EQ(std::vector<double>(DataAt(ctx, 0), DataAt(ctx, 0) + 12), original);
  ASSERT_EQ(PushEmptyMatrix(ctx), kOk);
  EXPECT_EQ(GetValueStorageSize(ctx, 0), 2);
}

TEST_F(StackTest, ScratchLiesAtTheFarEndOfTheFreeSpace) {
  double* scratch = nullptr;
  ASSERT_EQ(ReserveScratch(ctx, 10, &scratch), kOk);
  EXPECT_EQ(scratch, ctx->dataBase + ctx->dataCapacity - 10);
  EXPECT_EQ(ReserveScratch(ctx, ctx->dataCapacity + 1, &scratch), kErrDataOverflow);
  int64_t bytes = 0;
  double* start = nullptr;
  GetFreeDataSpace(ctx, &bytes, &start);
  EXPECT_EQ(bytes, int64_t{ctx->dataCapacity - ctx->dataTop} * 8);
  EXPECT_EQ(start, ctx->dataBase + ctx->dataTop);
}

// Held scratch is out of the pushes' reach until it is given back: a push
// that would write into it fails and leaves it as it was, and the same
// push fits once it is released.
TEST_F(StackTest, HeldScratchIsOutOfThePushesReach) {
  const int32_t freeCells = FreeDataCells(ctx);
  const int32_t n = freeCells - 4;
  double* scratch = nullptr;
  ASSERT_EQ(ReserveScratch(ctx, n, &scratch), kOk);
  scratch[0] = 7;
  HoldScratch(ctx, n);
  double* re = nullptr;
  EXPECT_EQ(AllocMatrix(ctx, 1, 8, &re, nullptr), kErrDataOverflow);
  ASSERT_EQ(PushRealScalar(ctx, 1), kOk);
  EXPECT_EQ(scratch[0], 7);
  ReleaseScratch(ctx, n);
  EXPECT_EQ(FreeDataCells(ctx), freeCells - 1);
  EXPECT_EQ(AllocMatrix(ctx, 1, 8, &re, nullptr), kOk);
}

// Pushes reach an address in the free space exactly when their cells pass
// it, and never an address outside the data stack.
TEST_F(StackTest, PushesReachAnAddressOnlyWhenTheyPassIt) {
  PushTagged(3);
  const double* top = DataTopPtr(ctx);
  const double* end = ctx->dataBase + ctx->dataCapacity;
  struct Case {
    const char* what;
    const double* address;
    int64_t cells;
    bool reach;
  };
  const Case cases[] = {
      {"cells up to the address", top + 10, 10, false},
      {"one cell more", top + 10, 11, true},
      {"the top itself", top, 1, true},
      {"no cells", top, 0, false},
      {"the last cell", end - 1, end - 1 - top, false},
      {"past the last cell", end, int64_t{1} << 30, false},
      {"below the stack", ctx->dataBase - 1, int64_t{1} << 30, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PushesWouldReach(ctx, c.address, c.cells), c.reach) << c.what;
  }
}

// The test configuration checks the machine's invariants: a pop that
// reaches below the values into the current frame stops the program there,
// before it damages the frame.
TEST_F(StackTest, PopIntoTheFrameStopsWhereInvariantsAreChecked) {
#if defined(KX_CHECK_INVARIANTS) && KX_CHECK_INVARIANTS
  PushTagged(1);
  EXPECT_DEATH(PopValues(ctx, 2), "invariant broken");
#else
  GTEST_SKIP() << "the machine's invariants are checked in the sanitizer build";
#endif
}

}  // namespace
}  // namespace kx
