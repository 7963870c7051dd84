// A context whose descriptors 1 and 2 are captured into strings through the
// console hook library, with helpers that push test values.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/text/console_io.h"
#include "engine/values/containers.h"
#include "engine/streams/display.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/streams/streams.h"
#include "engine/machine/text.h"
#include "tests/engine/core/context_fixture.h"

namespace kx::testing {

// Captures what a context prints and builds the values that tests print. Install points the
// console hooks at the out and err strings of the same object, so that object has to stay in place
// while the context can still write. OutputTest installs the capture during set-up; its helpers
// then push arguments onto the context's stack, and a test compares the captured text after
// running a builtin.
struct CapturedConsole {
  std::string out;
  std::string err;
  ConsoleIo io;

  static void Append(void* data, const char* bytes, int32_t count) {
    static_cast<std::string*>(data)->append(bytes, static_cast<size_t>(count));
  }
  Status Install(InterpreterContext* ctx) {
    io.out = &Append;
    io.outData = &out;
    io.err = &Append;
    io.errData = &err;
    return InstallConsoleIo(ctx, &io);
  }
};

class OutputTest : public ContextTest {
 protected:
  CapturedConsole console;
  void SetUp() override {
    // The base fixture sets up first, since the hooks are installed into its context.
    ContextTest::SetUp();
    ASSERT_EQ(console.Install(ctx), kOk);
  }

  KeyId Key(const char* name) {
    KeyId key = 0;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(InternKey(ctx, name, -1, 127, &key), kOk);
    return key;
  }

  // Sets the DisplayFormat through the format builtin.
  void Format(const char* keyword = nullptr, const char* qualifier = nullptr) {
    // Counts the arguments really pushed, so Format() calls the builtin with none and a keyword
    // with a qualifier gives 2.
    int n = 0;
    if (keyword) {
      ASSERT_EQ(PushStringFromBytes(ctx, -1, keyword), kOk);
      ++n;
    }
    if (qualifier) {
      ASSERT_EQ(PushStringFromBytes(ctx, -1, qualifier), kOk);
      ++n;
    }
    ASSERT_EQ(format(ctx, n, 0), kOk);
  }

  // Plain matrix from rows given row by row; complex when im is not empty.
  void PushMatrix(int32_t rows, int32_t cols, std::initializer_list<double> re,
                  std::initializer_list<double> im = {}) {
    double* r = nullptr;
    double* i = nullptr;
    // Passing no address for the imaginary part asks for a real matrix. The lists are copied
    // without a bound, so each must hold exactly rows x cols values.
    ASSERT_EQ(AllocMatrix(ctx, rows, cols, &r, im.size() ? &i : nullptr), kOk);
    std::copy(re.begin(), re.end(), r);
    if (im.size()) std::copy(im.begin(), im.end(), i);
  }

  // The values go in storage order, and their number must be the product of dims.
  void PushDoubleArray(std::initializer_list<int32_t> dims, std::initializer_list<double> re) {
    std::vector<int32_t> d(dims);
    double* r = nullptr;
    ASSERT_EQ(AllocDoubleArray(ctx, static_cast<int32_t>(d.size()), d.data(), &r, nullptr), kOk);
    std::copy(re.begin(), re.end(), r);
  }

  template <typename T>
  void PushIntegers(int32_t rows, int32_t cols, bool isUnsigned, std::initializer_list<T> values) {
    const int32_t dims[2] = {rows, cols};
    void* data = nullptr;
    // The element width comes from T but the signedness does not, so isUnsigned has to match T:
    // three int16_t values copy 6 bytes with isUnsigned false.
    ASSERT_EQ(AllocIntegerArray(ctx, 2, dims, sizeof(T), isUnsigned, &data), kOk);
    if (values.size()) std::memcpy(data, values.begin(), values.size() * sizeof(T));
  }

  void PushSingles(int32_t rows, int32_t cols, std::initializer_list<float> re,
                   std::initializer_list<float> im = {}) {
    const int32_t dims[2] = {rows, cols};
    float* r = nullptr;
    float* i = nullptr;
    ASSERT_EQ(AllocSingleArray(ctx, 2, dims, &r, im.size() ? &i : nullptr), kOk);
    std::copy(re.begin(), re.end(), r);
    if (im.size()) std::copy(im.begin(), im.end(), i);
  }

  // The bytes are stored as given and not reduced to 0 or 1.
  void PushLogicals(int32_t rows, int32_t cols, std::initializer_list<uint8_t> values) {
    const int32_t dims[2] = {rows, cols};
    uint8_t* data = nullptr;
    ASSERT_EQ(AllocLogicalArray(ctx, 2, dims, &data), kOk);
    if (values.size()) std::memcpy(data, values.begin(), values.size());
  }

  void PushText(const char* text) { ASSERT_EQ(PushStringFromBytes(ctx, -1, text), kOk); }

  void PushCharRows(int32_t rows, int32_t cols, const char* text) {
    const int32_t dims[2] = {rows, cols};
    char16_t* units = nullptr;
    ASSERT_EQ(AllocCharArray(ctx, 2, dims, &units), kOk);
    // Going through unsigned char keeps bytes above 127 from being sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9. The text must supply at least rows x cols bytes.
    for (int32_t k = 0; k < rows * cols; ++k) units[k] = static_cast<unsigned char>(text[k]);
  }

  // Wraps the top n values into a list.
  void MakeListOf(int n) { ASSERT_EQ(MakeList(ctx, n, false, nullptr, 0), kOk); }

  // Adds the top value to the structure below it as field `name`.
  void AddField(const char* name) { ASSERT_EQ(AddStructField(ctx, Key(name)), kOk); }

  void PushFunctionReference(const char* name) {
    const size_t n = std::strlen(name);
    void* data = nullptr;
    // The 5 extra bytes are a 2-byte name length, a 2-byte zero and the terminator. For "sin" the
    // block has 8 bytes: the length 3, the zero, the three letters at offset 4 and a final 0 at
    // offset 7.
    ASSERT_EQ(AllocTypedBlock(ctx, static_cast<int64_t>(n) + 5, kBlockFunctionReference, &data),
              kOk);
    uint8_t* b = static_cast<uint8_t*>(data);
    StoreU16(b, static_cast<uint16_t>(n));
    StoreU16(b + 2, 0);
    std::memcpy(b + 4, name, n);
    b[4 + n] = 0;
  }
};

}  // namespace kx::testing
