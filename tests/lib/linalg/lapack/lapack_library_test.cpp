// The library lapack at the level of its table and handlers: the records in
// their order with their counts, one installation only, the workspace
// length clamped to 32 bits, and the handlers' answers to arguments of the
// wrong type and to a free space too small for their arrays (the arguments
// then stay where they were).
#include "lib/linalg/lapack/lapack_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/machine/builtins.h"
#include "engine/machine/frames.h"
#include "engine/machine/sandbox.h"
#include "engine/machine/array/array_ops.h"
#include "lib/linalg/builtins/linalg_builtins.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "lib/linalg/lapack/free_space.h"
#include "tests/lib/linalg/builtin_fixture.h"

namespace kx {
namespace {

struct Expected {
  const char* name;
  uint8_t minIn, maxIn, minOut, maxOut;
};

TEST(LapackTable, RecordsInTheirOrderWithTheirCounts) {
  const Expected expected[] = {
      {"!lapack", 0, 0, 0, 0}, {"=lapack", 0, 0, 0, 0}, {"balance", 1, 1, 1, 2},
      {"chol", 1, 1, 1, 1},    {"cond", 1, 1, 1, 1},    {"det", 1, 1, 1, 1},
      {"eig", 1, 2, 1, 2},     {"hess", 1, 1, 1, 2},    {"inv", 1, 1, 1, 1},
      {"logm", 1, 1, 1, 2},    {"lu", 1, 1, 1, 3},      {"mldivide", 2, 2, 1, 1},
      {"mrdivide", 2, 2, 1, 1}, {"mtimes", 2, 2, 1, 1}, {"null", 0, 65, 1, 1},
      {"orth", 1, 65, 1, 1},    {"pinv", 1, 65, 1, 1},    {"qr", 1, 2, 1, 3},
      {"qz", 2, 2, 1, 4},      {"rank", 1, 65, 1, 1},    {"rcond", 1, 1, 1, 1},
      {"schur", 1, 2, 1, 2},   {"sqrtm", 1, 1, 1, 2},   {"svd", 1, 2, 1, 3},
  };
  int k = 0;
  for (const Expected& e : expected) {
    const BuiltinRecord& r = kLapackBuiltinTable[k++];
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(BuiltinNameEquals(&r, e.name));
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.minIn, e.minIn);
    EXPECT_EQ(r.maxIn, e.maxIn);
    EXPECT_EQ(r.minOut, e.minOut);
    EXPECT_EQ(r.maxOut, e.maxOut);
    EXPECT_EQ(r.handler.function == nullptr, e.name[0] == '!' || e.name[0] == '=');
  }
  EXPECT_EQ(kLapackBuiltinTable[k].name[0], '\0');
}

using LapackHandlerTest = testing::BuiltinTest;

// The handlers fall back to records of the core linear-algebra table,
// bound when the table installs: without them it is refused, and the
// context is left as it was.
TEST_F(LapackHandlerTest, TheTableInstallsOnceAndOnlyOverTheCoreTable) {
  EXPECT_EQ(InstallLapackLibrary(ctx), kErrInit);
  EXPECT_EQ(InstalledBuiltinCount(ctx), 0);
  EXPECT_EQ(FindBuiltinRecord(ctx, "=lapack", nullptr, 0, nullptr), nullptr);
  ASSERT_EQ(InstallBuiltinLibrary(ctx, kLinalgBuiltinTable), kOk);
  EXPECT_EQ(InstallLapackLibrary(ctx), kOk);
  EXPECT_NE(InstallLapackLibrary(ctx), kOk);
  EXPECT_NE(FindBuiltinRecord(ctx, "=lapack", nullptr, 0, nullptr), nullptr);
}

TEST_F(LapackHandlerTest, ArgumentsOfTheWrongTypeGive47) {
  using Handler = Status (*)(InterpreterContext*, int, int, void*);
  const Handler handlers[] = {lapack::inv, lapack::det, lapack::chol, lapack::lu,
                              lapack::hess, lapack::schur, lapack::orth};
  for (Handler h : handlers) {
    PushText("ab");
    EXPECT_EQ(h(ctx, 1, 1, nullptr), kErrWrongArgType);
    PopValues(ctx, 1);
  }
}

TEST_F(LapackHandlerTest, NonSquareArgumentsGive21) {
  using Handler = Status (*)(InterpreterContext*, int, int, void*);
  // lu takes any shape (a non-square matrix through the core factorisation).
  const Handler handlers[] = {lapack::inv,  lapack::det,   lapack::rcond,  lapack::chol,
                              lapack::hess, lapack::schur, lapack::balance};
  for (Handler h : handlers) {
    PushMatrix(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(h(ctx, 1, 1, nullptr), kErrBadSize);
    PopValues(ctx, 1);
  }
}

TEST_F(LapackHandlerTest, TooLittleFreeSpaceGives3AndLeavesTheArgument) {
  const std::vector<double> a = {4, 1, 0, 1, 3, 1, 0, 1, 2};
  LeaveFree(20);
  PushMatrix(3, 3, a);
  const int depth = Depth();
  EXPECT_EQ(lapack::svd(ctx, 1, 3, nullptr), kErrDataOverflow);
  EXPECT_EQ(lapack::eig(ctx, 1, 2, nullptr), kErrDataOverflow);
  EXPECT_EQ(lapack::qr(ctx, 1, 2, nullptr), kErrDataOverflow);
  ASSERT_EQ(Depth(), depth);
  EXPECT_EQ(std::memcmp(DataAt(ctx, 0), a.data(), a.size() * sizeof(double)), 0);
}

// Restricted code stays stoppable: on arguments larger than LAPACK may take
// for it, the handlers compute on the core kernels (whose answers they then
// give bit for bit), and a routine that the core lacks is refused as past
// the budget.
TEST(LapackRestricted, LargeArgumentsGoToTheCoreKernels) {
  testing::ContextBlock cb(size_t{32} << 20);
  ASSERT_EQ(cb.status, kOk);
  InterpreterContext* ctx = cb.ctx;
  ctx->sandboxTimeBudgetMs = 600000;  // the outcome, not the time, is tested
  ASSERT_EQ(InstallBuiltinLibrary(ctx, kLinalgBuiltinTable), kOk);
  ASSERT_EQ(InstallLapackLibrary(ctx), kOk);
  const int32_t n = 260;  // 67,600 elements
  std::vector<double> a(static_cast<size_t>(n) * n);
  uint32_t seed = 12345;
  for (double& x : a) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
  }
  auto push = [&]() {
    double* re = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, n, n, &re, nullptr), kOk);
    std::memcpy(re, a.data(), a.size() * sizeof(double));
  };
  auto takeTop = [&]() {
    const ValueDescriptor d = *DescAt(ctx, 0);
    std::vector<double> v(DataAt(ctx, 0), DataAt(ctx, 0) + d.cells);
    PopValues(ctx, 1);
    return v;
  };
  // The core's answers, from trusted code.
  push();
  ASSERT_EQ(svd(ctx, 1, 1, nullptr), kOk);
  const std::vector<double> coreSvd = takeTop();
  push();
  push();
  ASSERT_EQ(mtimes(ctx), kOk);
  const std::vector<double> coreProduct = takeTop();

  CallFrame* frame = CurrentFrame(ctx);
  ASSERT_NE(frame, nullptr);
  frame->restricted = kMarkRestricted;
  push();
  EXPECT_EQ(lapack::svd(ctx, 1, 1, nullptr), kOk);
  EXPECT_EQ(takeTop(), coreSvd);
  push();
  push();
  EXPECT_EQ(lapack::mtimes(ctx, 2, 1, nullptr), kOk);
  EXPECT_EQ(takeTop(), coreProduct);
  push();
  push();
  EXPECT_EQ(lapack::qz(ctx, 2, 4, nullptr), kErrTimeout);
  frame->restricted = kMarkUnrestricted;
}

TEST(LapackFreeSpace, WorkspaceLengthIsClampedTo32Bits) {
  lapack::FreeSpace space;
  space.cells = int64_t{5} << 30;
  EXPECT_EQ(lapack::RemainingElements(space, 1), INT32_MAX);
  EXPECT_EQ(lapack::RemainingElements(space, 2), INT32_MAX);
  space.cells = 9;
  EXPECT_EQ(lapack::RemainingElements(space, 2), 4);
  double cells[8] = {};
  space = lapack::FreeSpace{cells, 8};
  EXPECT_EQ(lapack::TakeFromEnd(&space, 3), cells + 5);
  EXPECT_EQ(lapack::TakeInts(&space, 3), reinterpret_cast<int32_t*>(cells));
  EXPECT_EQ(space.cells, 3);
}

}  // namespace
}  // namespace kx
