// Interned keys in the symbol table at the end of the code area.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/keys.h"
#include "engine/core/status.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

using KeysTest = testing::ContextTest;

// Checks how names become keys and come back as names. InternKey adds a name or finds it again,
// LookupKey only searches and answers 0 for a miss, and KeyName, wrapped here so that a failure
// reads as "<error>", turns a key back into text. Keys are negative and step downward as the table
// grows, with ctx->symbolExtent marking how far it reaches. The last two tests drive the table
// into its own size limit and into the end of the code.
std::string NameOf(InterpreterContext* ctx, KeyId key) {
  const char* name = nullptr;
  int length = 0;
  if (KeyName(ctx, key, &name, &length) != 0) return "<error>";
  return std::string(name, length);
}

TEST_F(KeysTest, InternOnceLookupAndName) {
  KeyId a = 0, again = 0, b = 0;
  ASSERT_EQ(InternKey(ctx, "alpha", -1, 32, &a), kOk);
  // The length 5 and the -1 above, which measures up to the terminator, must give the same key.
  ASSERT_EQ(InternKey(ctx, "alpha", 5, 32, &again), kOk);
  EXPECT_EQ(a, again);
  ASSERT_EQ(InternKey(ctx, "b", -1, 32, &b), kOk);
  EXPECT_LE(b, a - 2);  // keys of two names differ by at least 2
  EXPECT_EQ(LookupKey(ctx, "alpha", -1), a);
  EXPECT_EQ(LookupKey(ctx, "Alpha", -1), 0);  // case matters
  EXPECT_EQ(LookupKey(ctx, "", -1), 0);
  EXPECT_EQ(NameOf(ctx, a), "alpha");
  EXPECT_EQ(NameOf(ctx, b), "b");
}

TEST_F(KeysTest, FixedNamesAreTheNamesANewContextInterned) {
  const struct {
    FixedName name;
    const char* text;
  } cases[] = {{kFixedNameTol, "tol"}, {kFixedNameType, "type"}, {kFixedNameSubs, "subs"}};
  for (const auto& c : cases) {
    EXPECT_NE(FixedNameKey(ctx, c.name), 0) << c.text;
    EXPECT_EQ(NameOf(ctx, FixedNameKey(ctx, c.name)), c.text);
  }
}

TEST_F(KeysTest, NameLimitsAndEmptyNames) {
  KeyId key = 0;
  std::string exact(32, 'x');
  EXPECT_EQ(InternKey(ctx, exact.c_str(), -1, 32, &key), kOk);
  // The limit counts characters without the terminator and is inclusive: 32 pass, 33 do not.
  std::string longer(33, 'y');
  EXPECT_EQ(InternKey(ctx, longer.c_str(), -1, 32, &key), kErrNameTooLong);
  EXPECT_EQ(InternKey(ctx, "", -1, 32, &key), kErrNullName);
}

TEST_F(KeysTest, InvalidKeysAreRefused) {
  EXPECT_EQ(KeyName(ctx, 0, nullptr, nullptr), kErrInvalidKey);
  EXPECT_EQ(KeyName(ctx, 5, nullptr, nullptr), kErrInvalidKey);
  // One below the extent lies just outside the table, the nearest invalid key on that side.
  EXPECT_EQ(KeyName(ctx, ctx->symbolExtent - 1, nullptr, nullptr), kErrInvalidKey);
  EXPECT_EQ(KeyName(ctx, -30000, nullptr, nullptr), kErrInvalidKey);
}

TEST_F(KeysTest, ExistingNamesAreFoundEvenWhenTheTableIsFull) {
  KeyId first = 0;
  ASSERT_EQ(InternKey(ctx, "kept", -1, 32, &first), kOk);
  // Fill the table up to its size limit with distinct names.
  Status status;
  // The number makes each name new. The limit of 127 keeps these names of 26 or more characters
  // from failing for their length, so the loop ends on a full table.
  for (int i = 0; status == 0; ++i) {
    std::string name = "name_" + std::to_string(i) + std::string(20, 'q');
    KeyId k = 0;
    status = InternKey(ctx, name.c_str(), -1, 127, &k);
  }
  EXPECT_EQ(status, kErrSymbTableTooLarge);
  EXPECT_GE(ctx->symbolExtent, -kSymbolTableMaxBytes);
  KeyId again = 0;
  EXPECT_EQ(InternKey(ctx, "kept", -1, 32, &again), kOk);
  EXPECT_EQ(again, first);
}

TEST(KeysCodeArea, CodeOverflowWhenTheTableWouldReachTheCode) {
  testing::ContextBlock cb(kMinimumBlockBytes);
  ASSERT_EQ(cb.status, kOk);
  InterpreterContext* ctx = cb.ctx;
  // Pretend compiled code fills all but 4 bytes of the area.
  ctx->codeEnd = ctx->codeSize + ctx->symbolExtent / 2 - 2;
  KeyId key = 0;
  int32_t extent = ctx->symbolExtent;
  EXPECT_EQ(InternKey(ctx, "toolong", -1, 32, &key), kErrCodeOverflow);
  // A refused name must leave the extent as it was.
  EXPECT_EQ(ctx->symbolExtent, extent);
  EXPECT_EQ(InternKey(ctx, "dim", -1, 32, &key), kOk);  // already there
  EXPECT_EQ(InternKey(ctx, "ab", -1, 32, &key), kOk);   // 3 bytes still fit
}

}  // namespace
}  // namespace kx
