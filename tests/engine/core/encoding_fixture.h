// A context with helpers to push text and integer arrays, call a builtin
// handler on them and read its one result back: used by the tests of the
// UTF, base-N and digest builtins.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/machine/args.h"
#include "engine/machine/builtin_records.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "tests/engine/core/context_fixture.h"

namespace kx::testing {

class EncodingTest : public ContextTest {
 protected:
  void PushUnits(const std::u16string& units) {
    char16_t* data = nullptr;
    ASSERT_EQ(AllocCharRow(ctx, static_cast<int32_t>(units.size()), &data), kOk);
    if (!units.empty()) std::memcpy(data, units.data(), units.size() * 2);
  }

  void PushText(const std::string& text) {
    ASSERT_EQ(PushStringFromBytes(ctx, static_cast<int32_t>(text.size()), text.data()), kOk);
  }

  template <typename T>
  void PushIntegers(const std::vector<T>& values, bool isUnsigned) {
    const int32_t dims[2] = {1, static_cast<int32_t>(values.size())};
    void* data = nullptr;
    ASSERT_EQ(AllocIntegerArray(ctx, 2, dims, sizeof(T), isUnsigned, &data), kOk);
    if (!values.empty()) std::memcpy(data, values.data(), values.size() * sizeof(T));
  }

  void PushBytes(const std::vector<uint8_t>& bytes) { PushIntegers(bytes, true); }
  void PushBytes(const std::string& bytes) {
    PushBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }

  void PushLogicals(const std::vector<uint8_t>& values) {
    const int32_t dims[2] = {1, static_cast<int32_t>(values.size())};
    uint8_t* data = nullptr;
    ASSERT_EQ(AllocLogicalArray(ctx, 2, dims, &data), kOk);
    if (!values.empty()) std::memcpy(data, values.data(), values.size());
  }

  void PushDouble(double x) { ASSERT_EQ(PushRealScalar(ctx, x), kOk); }

  // Pushes the key of a named argument; its value is pushed next.
  void PushNamedKey(const char* name) {
    KeyId key = 0;
    ASSERT_EQ(InternKey(ctx, name, -1, kNameLimit, &key), kOk);
    ASSERT_EQ(PushNamedArgKey(ctx, key), kOk);
  }

  // Calls a handler on the top nargin values. On success exactly one value
  // (the result) must have replaced them.
  Status Call(BuiltinHandler handler, int nargin, void* userData = nullptr) {
    const int before = Depth();
    const Status status = handler(ctx, nargin, 1, userData);
    if (status == 0) {
      EXPECT_EQ(Depth(), before - nargin + 1);
    }
    return status;
  }

  std::u16string TopUnits() {
    EXPECT_TRUE(IsCharArg(ctx, 0));
    char16_t* units = nullptr;
    int32_t n = 0;
    if (GetWideStringArg(ctx, 0, &units, &n) != 0) return u"<not char>";
    return std::u16string(units, static_cast<size_t>(n));
  }

  std::string TopText() {
    std::string text;
    for (char16_t u : TopUnits()) text += static_cast<char>(u);
    return text;
  }

  // The top integer array's elements as unsigned values of its width, after
  // checking its element size and signedness.
  std::vector<uint64_t> TopIntegers(int32_t elementSize, bool isUnsigned = true) {
    int32_t numel = 0, size = 0;
    bool isU = false;
    void* data = nullptr;
    EXPECT_FALSE(IsCharArg(ctx, 0));
    if (GetIntegerArrayArg(ctx, 0, nullptr, nullptr, &numel, &size, &isU, &data) != 0) return {};
    EXPECT_EQ(size, elementSize);
    EXPECT_EQ(isU, isUnsigned);
    std::vector<uint64_t> out;
    for (int32_t i = 0; i < numel; ++i) {
      uint64_t v = 0;
      std::memcpy(&v, static_cast<uint8_t*>(data) + int64_t{i} * size, static_cast<size_t>(size));
      out.push_back(v);
    }
    return out;
  }

  std::string TopByteString() {
    std::string s;
    for (uint64_t b : TopIntegers(1)) s += static_cast<char>(b);
    return s;
  }

  // Dimensions of the top value.
  std::vector<int32_t> TopDims() {
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims] = {};
    EXPECT_EQ(GetArgDims(ctx, 0, &ndims, dims, &numel), kOk);
    return std::vector<int32_t>(dims, dims + ndims);
  }
};

}  // namespace kx::testing
