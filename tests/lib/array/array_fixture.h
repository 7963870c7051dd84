// A fresh context with helpers that push operands of every array class and
// read the result on top back as plain numbers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <string>
#include <vector>

#include "engine/values/containers.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "tests/engine/core/context_fixture.h"

namespace kx::testing {

// Element-by-element comparison that treats NaN as equal to NaN and tells
// +0 from -0.
inline ::testing::AssertionResult SameDoubles(const std::vector<double>& actual,
                                              const std::vector<double>& expected) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure()
           << "size " << actual.size() << " instead of " << expected.size();
  }
  for (size_t k = 0; k < actual.size(); ++k) {
    const double a = actual[k];
    const double e = expected[k];
    const bool same = (std::isnan(a) && std::isnan(e)) ||
                      (a == e && std::signbit(a) == std::signbit(e));
    if (!same) {
      return ::testing::AssertionFailure()
             << std::setprecision(17) << "element " << k << ": " << a << " instead of " << e;
    }
  }
  return ::testing::AssertionSuccess();
}

// The value on top, decoded.
struct TopValue {
  ArrayClass cls = ArrayClass::kDouble;
  bool plain = false;
  bool complex = false;
  int32_t kind = -1;  // BlockKind, -1 for a plain matrix
  int32_t code = 0;
  std::vector<int32_t> dims;
  std::vector<double> re;  // every class, as doubles (integers up to 2^53)
  std::vector<double> im;
  std::vector<int64_t> ints;  // integer classes, sign- or zero-extended
  std::vector<uint64_t> bits;  // integer classes, raw 64-bit patterns
};

// An operation on pushed operands: the status it returns and, when that is
// 0, the single result it leaves (class code, dimensions, elements).
struct ResultCase {
  const char* name;
  std::function<void()> push;
  std::function<Status()> run;
  Status status;
  int32_t code;
  std::vector<int32_t> dims = {};
  std::vector<double> re = {};
  std::vector<double> im = {};
};

class ArrayTest : public ContextTest {
 protected:
  // Runs each case on the stack as it is and leaves the stack as it was.
  void RunResultCases(const std::vector<ResultCase>& cases) {
    for (const ResultCase& c : cases) {
      SCOPED_TRACE(c.name);
      const int depth = Depth();
      c.push();
      const Status status = c.run();
      EXPECT_EQ(status, c.status);
      if (status != kOk) {
        PopValues(ctx, Depth() - depth);
        continue;
      }
      ASSERT_EQ(Depth(), depth + 1);
      ExpectTop(c.code, c.dims, c.re, c.im);
      PopValues(ctx, 1);
    }
  }

  // Plain double matrix, elements given row by row.
  void PushMatrix(int32_t rows, int32_t cols, const std::vector<double>& re,
                  const std::vector<double>& im = {}) {
    double* r = nullptr;
    double* i = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, rows, cols, &r, im.empty() ? nullptr : &i), kOk);
    for (size_t k = 0; k < re.size(); ++k) r[k] = re[k];
    for (size_t k = 0; k < im.size(); ++k) i[k] = im[k];
  }
  void PushRow(const std::vector<double>& re, const std::vector<double>& im = {}) {
    PushMatrix(1, static_cast<int32_t>(re.size()), re, im);
  }
  void PushScalar(double x) { ASSERT_EQ(PushRealScalar(ctx, x), kOk); }
  // The engine's pushes of values without elements under their own names, so
  // that the cases can push operands with them: checked here (a push that
  // fails fails the test), their answer still there to compare.
  int32_t PushEmptyMatrix(InterpreterContext* c) { return Checked(kx::PushEmptyMatrix(c)); }
  int32_t PushNull(InterpreterContext* c) { return Checked(kx::PushNull(c)); }
  int32_t PushEmptyStruct(InterpreterContext* c) { return Checked(kx::PushEmptyStruct(c)); }
  int32_t PushEmptyCellArray(InterpreterContext* c, int32_t ndims, const int32_t* dims) {
    return Checked(kx::PushEmptyCellArray(c, ndims, dims));
  }
  int32_t PushNamedArgKey(InterpreterContext* c, KeyId key) {
    return Checked(kx::PushNamedArgKey(c, key));
  }
  // The answer as its number, which a case may drop: the check is here.
  static int32_t Checked(Status status) {
    EXPECT_EQ(status, kOk);
    return status.code();
  }
  void PushComplex(double re, double im) {
    double* r = nullptr;
    double* i = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, 1, 1, &r, &i), kOk);  // stays complex even for im 0
    *r = re;
    *i = im;
  }
  // Double array of any shape (a numeric block from three dimensions on).
  void PushDoubles(const std::vector<int32_t>& dims, const std::vector<double>& re,
                   const std::vector<double>& im = {}) {
    double* r = nullptr;
    double* i = nullptr;
    ASSERT_EQ(AllocDoubleArray(ctx, static_cast<int32_t>(dims.size()), dims.data(), &r,
                               im.empty() ? nullptr : &i),
              kOk);
    for (size_t k = 0; k < re.size(); ++k) r[k] = re[k];
    for (size_t k = 0; k < im.size(); ++k) i[k] = im[k];
  }
  void PushSingles(const std::vector<int32_t>& dims, const std::vector<float>& re,
                   const std::vector<float>& im = {}) {
    float* r = nullptr;
    float* i = nullptr;
    ASSERT_EQ(AllocSingleArray(ctx, static_cast<int32_t>(dims.size()), dims.data(), &r,
                               im.empty() ? nullptr : &i),
              kOk);
    for (size_t k = 0; k < re.size(); ++k) r[k] = re[k];
    for (size_t k = 0; k < im.size(); ++k) i[k] = im[k];
  }
  void PushSingle(float x) { PushSingles({1, 1}, {x}); }
  // Integer array: values are stored by their low bytes.
  void PushInts(int32_t size, bool isUnsigned, const std::vector<int32_t>& dims,
                const std::vector<int64_t>& values) {
    void* data = nullptr;
    ASSERT_EQ(AllocIntegerArray(ctx, static_cast<int32_t>(dims.size()), dims.data(), size,
                                isUnsigned, &data),
              kOk);
    uint8_t* p = static_cast<uint8_t*>(data);
    for (size_t k = 0; k < values.size(); ++k) std::memcpy(p + k * size, &values[k], size);
  }
  void PushInt(int32_t size, bool isUnsigned, int64_t value) {
    PushInts(size, isUnsigned, {1, 1}, {value});
  }
  void PushText(const std::string& text) {
    char16_t* units = nullptr;
    ASSERT_EQ(AllocCharRow(ctx, static_cast<int32_t>(text.size()), &units), kOk);
    for (size_t k = 0; k < text.size(); ++k) units[k] = static_cast<unsigned char>(text[k]);
  }
  void PushChars(const std::vector<int32_t>& dims, const std::vector<char16_t>& units) {
    char16_t* data = nullptr;
    ASSERT_EQ(AllocCharArray(ctx, static_cast<int32_t>(dims.size()), dims.data(), &data), kOk);
    for (size_t k = 0; k < units.size(); ++k) data[k] = units[k];
  }
  void PushLogicals(const std::vector<int32_t>& dims, const std::vector<uint8_t>& values) {
    uint8_t* data = nullptr;
    ASSERT_EQ(AllocLogicalArray(ctx, static_cast<int32_t>(dims.size()), dims.data(), &data), kOk);
    for (size_t k = 0; k < values.size(); ++k) data[k] = values[k];
  }
  void PushList(int n) { ASSERT_EQ(MakeList(ctx, n, false, nullptr, 0), kOk); }
  // An object of a user class: a container whose kind is a (negative) KeyId.
  void PushObject() {
    ASSERT_EQ(PushEmptyStruct(ctx), 0);
    DescAt(ctx, 0)->aux = -8;
  }

  TopValue Top() {
    TopValue t;
    ArrayView v;
    EXPECT_EQ(ReadArrayView(ctx, 0, &v), kOk);
    t.cls = v.cls;
    t.plain = v.plain;
    t.complex = v.complex;
    t.kind = v.kind;
    t.code = v.code;
    t.dims.assign(v.dims, v.dims + v.ndims);
    for (int64_t k = 0; k < v.numel; ++k) {
      if (v.cls == ArrayClass::kDouble) {
        t.re.push_back(static_cast<const double*>(v.real)[k]);
        if (v.imag) t.im.push_back(static_cast<const double*>(v.imag)[k]);
      } else if (v.cls == ArrayClass::kSingle) {
        t.re.push_back(static_cast<const float*>(v.real)[k]);
        if (v.imag) t.im.push_back(static_cast<const float*>(v.imag)[k]);
      } else {
        uint64_t bits = 0;
        std::memcpy(&bits, static_cast<const uint8_t*>(v.real) + k * v.elementBytes,
                    v.elementBytes);
        int64_t value = static_cast<int64_t>(bits);
        const int shift = 64 - 8 * v.elementBytes;
        if (!IsUnsignedCode(v.code) && shift > 0) {
          value = static_cast<int64_t>(bits << shift) >> shift;
        }
        t.bits.push_back(bits);
        t.ints.push_back(value);
        t.re.push_back(IsUnsignedCode(v.code) ? static_cast<double>(bits)
                                              : static_cast<double>(value));
      }
    }
    return t;
  }

  // Checks class code, dimensions and elements of the value on top; an empty
  // im means a real result.
  void ExpectTop(int32_t code, const std::vector<int32_t>& dims, const std::vector<double>& re,
                 const std::vector<double>& im = {}) {
    const TopValue t = Top();
    EXPECT_EQ(t.code, code);
    EXPECT_EQ(t.dims, dims);
    EXPECT_TRUE(SameDoubles(t.re, re));
    EXPECT_TRUE(SameDoubles(t.im, im));
  }

  // Bits of a double, so that signed zeros and NaN payloads compare exactly.
  static uint64_t Bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, 8);
    return b;
  }
};

}  // namespace kx::testing
