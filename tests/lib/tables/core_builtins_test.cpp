// The core builtin tables: their content and order are pinned, and the main
// table publishes the interpreter's error table and keeps its services in
// their groups.
#include "lib/tables/core_builtins.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/machine/builtins.h"
#include "engine/machine_tables/error_table.h"
#include "engine/machine/errors.h"
#include "engine/status/status.h"
#include "lib/array/array_builtins.h"
#include "lib/linalg/builtins/linalg_builtins.h"
#include "lib/numeric/numeric_builtins.h"
#include "markup/xml_builtins.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

// FNV-1a over every record of every core table in installation order: the
// name, a NUL, the kind as 4 little-endian bytes; 0xFF after each table.
uint32_t CoreTablesChecksum() {
  uint32_t h = 0x811c9dc5u;
  auto mix = [&h](uint8_t byte) {
    h ^= byte;
    h *= 0x01000193u;
  };
  for (const BuiltinRecord* const* t = kCoreBuiltinTables; *t != nullptr; ++t) {
    for (const BuiltinRecord* r = *t; r->name[0] != '\0'; ++r) {
      const int n = BuiltinNameLength(r);
      for (int i = 0; i < n; ++i) mix(static_cast<uint8_t>(r->name[i]));
      mix(0);
      const uint32_t kind = static_cast<uint32_t>(r->kind);
      for (int i = 0; i < 4; ++i) mix(static_cast<uint8_t>(kind >> (8 * i)));
    }
    mix(0xFF);
  }
  return h;
}

// Every change of this value is a format change of compiled code and of
// context images: builtin numbers and class ids follow the records of the
// core tables and their order. Change the constant only together with the
// format version of code and images, never to make this test pass.
constexpr uint32_t kCoreTablesChecksum = 0xb8dda18bu;

TEST(CoreBuiltinTables, RecordsAndOrderAreUnchanged) {
  EXPECT_EQ(CoreTablesChecksum(), kCoreTablesChecksum);
}

TEST(CoreBuiltinTables, MainTablePublishesTheInterpreterErrorTableAtItsHead) {
  const BuiltinRecord& head = kMainBuiltinTable[0];
  EXPECT_TRUE(BuiltinNameEquals(&head, "+errmsgtable"));
  EXPECT_EQ(head.handler.errorTable, kInterpreterErrorTable);
  EXPECT_EQ(kCoreBuiltinTables[0], kMainBuiltinTable);
}

class CoreInstallTest : public testing::ContextTest {};

TEST(CoreBuiltinTables, InstallationOrder) {
  EXPECT_EQ(kCoreBuiltinTables[1], kArrayBuiltinTable);
  EXPECT_EQ(kCoreBuiltinTables[2], kLinalgBuiltinTable);
  EXPECT_EQ(kCoreBuiltinTables[3], kNumericBuiltinTable);
  EXPECT_EQ(kCoreBuiltinTables[4], kXmlBuiltinTable);
  EXPECT_EQ(kCoreBuiltinTables[5], nullptr);
}

TEST_F(CoreInstallTest, InstallsOnceAndAnswersForTheInterpreterCodes) {
  ASSERT_EQ(InstallCoreBuiltinTables(ctx), kOk);
  EXPECT_EQ(InstallCoreBuiltinTables(ctx), kErrInit);  // the same tables again
  const ErrorTableRow* row = FindErrorEntry(ctx, kErrIndexOutOfRange, false);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->identifier, "ZPA:indexOutOfRange");
  // The main table is installed first, so it is the oldest library: its
  // records are numbered after those of every other core table.
  int32_t mainRecords = 0;
  while (kMainBuiltinTable[mainRecords].name[0] != 0) ++mainRecords;
  int32_t number = -1;
  const BuiltinRecord* table = FindBuiltinRecord(ctx, "+errmsgtable", nullptr, 0, &number);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(number, InstalledBuiltinCount(ctx) - mainRecords);
}

// The services of the main table fall in its groups: the calendar, text and
// keyword builtins are trusted; the environment, the desktop, the timers and
// the introspection are refused in restricted frames.
using ContextTest = testing::ContextTest;

TEST_F(ContextTest, EnvironmentDesktopAndTimersAreRefusedInRestrictedFrames) {
  ASSERT_EQ(InstallCoreBuiltinTables(ctx), kOk);
  struct Case {
    const char* name;
    bool allowed;
  };
  const Case cases[] = {
      {"cal2julian", true}, {"julian2cal", true}, {"str2obj", true}, {"split", true},
      {"iskeyword", true},  {"getenv", false},    {"setenv", false}, {"unsetenv", false},
      {"launchurl", false}, {"tic", false},       {"toc", false},    {"clock", false},
      {"posixtime", false}, {"info", false},      {"which", false},  {"isglobal", false},
  };
  for (const Case& c : cases) {
    int32_t number = -1;
    ASSERT_NE(FindBuiltinRecord(ctx, c.name, nullptr, 0, &number), nullptr) << c.name;
    EXPECT_EQ(IsBuiltinAllowedInRestrictedFrame(ctx, number), c.allowed) << c.name;
  }
}

}  // namespace
}  // namespace kx
