// The builtin tables of the console: installed in the fixed order (core
// tables, the framework's main table, the console's own, the framework's
// figure table) and pinned by a checksum, since builtin numbers are stored
// in compiled code and dumps.
#include <gtest/gtest.h>

#include "app/framework/framework_tables.h"
#include "lib/tables/core_builtins.h"
#include "lib/linalg/lapack/lapack_library.h"
#include "shell/host/framework_host.h"
#include "tests/shell/host/console_fixture.h"

namespace kx {
namespace {

using testing::CapturedHost;

TEST(ConsoleTables, OrderAndContentArePinned) {
  CapturedHost console(1u << 20, 1u << 20);
  ASSERT_EQ(console.opened, kOk);
  const InterpreterContext* ctx = ConsoleContext(&console.host);
  // The core tables, the framework's main table, the library lapack, the
  // console's four (its own, the console streams, the file library, the
  // library reader) and the figure table.
  const int32_t n = kCoreBuiltinTableCount + 7;
  ASSERT_EQ(ctx->libraryCount, n);
  // Newest first: the figure table last installed, the core tables first.
  EXPECT_EQ(ctx->libraries[0].records, FrameworkFigureTable());
  EXPECT_EQ(ctx->libraries[n - 1 - kCoreBuiltinTableCount].records, FrameworkMainTable());
  EXPECT_EQ(ctx->libraries[n - 2 - kCoreBuiltinTableCount].records, kLapackBuiltinTable);
  for (int k = 0; k < kCoreBuiltinTableCount; ++k) {
    EXPECT_EQ(ctx->libraries[n - 1 - k].records, kCoreBuiltinTables[k]);
  }
  // Change this value only together with the format of code and dumps.
  EXPECT_EQ(InstalledTablesChecksum(ctx), 0xc4327b16u);
}

TEST(ConsoleTables, FrameworkBuiltinsRunAtTheConsole) {
  CapturedHost console(1u << 20, 1u << 20);
  ASSERT_EQ(console.opened, kOk);
  ASSERT_EQ(console.Run("s = defaultstyle('grid'); disp(s.Color)"), kOk) << console.err;
  EXPECT_EQ(console.out, "silver\n");
  EXPECT_NE(FrameworkHeaderOf(ConsoleContext(&console.host)), nullptr);
}

}  // namespace
}  // namespace kx
