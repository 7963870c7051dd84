// Interned keys in the symbol table at the end of the code area.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/machine/context.h"
#include "engine/values/keys.h"
#include "engine/status/status.h"
#include "tests/engine/core/context_fixture.h"

namespace kx {
namespace {

using KeysTest = testing::ContextTest;

std::string NameOf(InterpreterContext* ctx, KeyId key) {
  const char* name = nullptr;
  int length = 0;
  if (KeyName(ctx, key, &name, &length) != 0) return "<error>";
  return std::string(name, length);
}

TEST_F(KeysTest, InternOnceLookupAndName) {
  KeyId a = 0, again = 0, b = 0;
  ASSERT_EQ(InternKey(ctx, "alpha", -1, 32, &a), kOk);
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
  std::string longer(33, 'y');
  EXPECT_EQ(InternKey(ctx, longer.c_str(), -1, 32, &key), kErrNameTooLong);
  EXPECT_EQ(InternKey(ctx, "", -1, 32, &key), kErrNullName);
}

TEST_F(KeysTest, InvalidKeysAreRefused) {
  EXPECT_EQ(KeyName(ctx, 0, nullptr, nullptr), kErrInvalidKey);
  EXPECT_EQ(KeyName(ctx, 5, nullptr, nullptr), kErrInvalidKey);
  EXPECT_EQ(KeyName(ctx, ctx->symbolExtent - 1, nullptr, nullptr), kErrInvalidKey);
  EXPECT_EQ(KeyName(ctx, -30000, nullptr, nullptr), kErrInvalidKey);
}

TEST_F(KeysTest, ExistingNamesAreFoundEvenWhenTheTableIsFull) {
  KeyId first = 0;
  ASSERT_EQ(InternKey(ctx, "kept", -1, 32, &first), kOk);
  // Fill the table up to its size limit with distinct names.
  Status status;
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

// What a scan of the table from its newest entry finds, the way the table
// itself is defined.
KeyId ScannedKey(InterpreterContext* ctx, const std::string& name) {
  const uint8_t* end = CodeAreaEnd(ctx);
  for (int32_t off = ctx->symbolExtent; off < 0 && off + 1 + end[off] <= 0; off += 1 + end[off]) {
    if (end[off] == name.size() && std::memcmp(end + off + 1, name.data(), name.size()) == 0) {
      return off;
    }
  }
  return 0;
}

TEST_F(KeysTest, LookupsOfManyNamesFindWhatAScanFinds) {
  std::vector<std::pair<std::string, KeyId>> names;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "w" + std::to_string(i * 7919 % 10007);
    KeyId key = 0;
    ASSERT_EQ(InternKey(ctx, name.c_str(), -1, 32, &key), kOk);
    names.emplace_back(name, key);
    // Looked up between the interns: the index follows the table as it grows.
    if (i % 97 == 0) {
      EXPECT_EQ(LookupKey(ctx, names[0].first.c_str(), -1), names[0].second);
      EXPECT_EQ(LookupKey(ctx, name.c_str(), -1), key);
    }
  }
  for (const auto& [name, key] : names) {
    EXPECT_EQ(LookupKey(ctx, name.c_str(), -1), key) << name;
    EXPECT_EQ(ScannedKey(ctx, name), key) << name;
  }
  for (const char* absent : {"w10007", "W1", "w", "w00", "x1"}) {
    EXPECT_EQ(LookupKey(ctx, absent, -1), 0) << absent;
  }
}

TEST_F(KeysTest, ATablePutBackOrReplacedIsLookedUpAsItIsNow) {
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(InternKey(ctx, ("early" + std::to_string(i)).c_str(), -1, 32, nullptr), kOk);
  }
  ASSERT_NE(LookupKey(ctx, "early7", -1), 0);
  // A snapshot of the table and the context's words, as a state put back
  // holds them.
  const int32_t extent = ctx->symbolExtent;
  const int64_t serial = ctx->keyIndexSerial;
  const std::vector<uint8_t> saved(CodeAreaEnd(ctx) + extent, CodeAreaEnd(ctx));
  KeyId late = 0;
  ASSERT_EQ(InternKey(ctx, "late", -1, 32, &late), kOk);
  EXPECT_EQ(LookupKey(ctx, "late", -1), late);
  std::memcpy(CodeAreaEnd(ctx) + extent, saved.data(), saved.size());
  ctx->symbolExtent = extent;
  ctx->keyIndexSerial = serial;
  EXPECT_EQ(LookupKey(ctx, "late", -1), 0);
  EXPECT_EQ(LookupKey(ctx, "early7", -1), ScannedKey(ctx, "early7"));
  // The newest name rewritten in place, as in a table read from an image of
  // as many bytes: the reader forgets the index.
  uint8_t* newest = CodeAreaEnd(ctx) + ctx->symbolExtent;
  ASSERT_EQ(std::string(reinterpret_cast<char*>(newest + 1), newest[0]), "early199");
  std::memcpy(newest + 1, "other199", 8);
  ctx->keyIndexSerial = 0;
  EXPECT_EQ(LookupKey(ctx, "other199", -1), ctx->symbolExtent);
  EXPECT_EQ(LookupKey(ctx, "early199", -1), 0);
  // A damaged entry (a length that runs past the table, or one that lands
  // inside another name) misleads a scan, and the lookups as much.
  const KeyId tol = FixedNameKey(ctx, kFixedNameTol);
  CodeAreaEnd(ctx)[tol] = 255;
  ctx->keyIndexSerial = 0;
  EXPECT_EQ(LookupKey(ctx, "tol", -1), ScannedKey(ctx, "tol"));
  CodeAreaEnd(ctx)[LookupKey(ctx, "early100", -1)] = 12;
  ctx->keyIndexSerial = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "early" + std::to_string(i);
    EXPECT_EQ(LookupKey(ctx, name.c_str(), -1), ScannedKey(ctx, name)) << name;
  }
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
  EXPECT_EQ(ctx->symbolExtent, extent);
  EXPECT_EQ(InternKey(ctx, "dim", -1, 32, &key), kOk);  // already there
  EXPECT_EQ(InternKey(ctx, "ab", -1, 32, &key), kOk);   // 3 bytes still fit
}

}  // namespace
}  // namespace kx
