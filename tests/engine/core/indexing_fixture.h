// A context with the core builtin tables and a captured console, helpers
// that push arrays, lists, cells and structures and read results back as
// doubles, and the running of hand-assembled functions, for the tests of
// indexing, references and indexed assignment.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/machine/args.h"
#include "engine/text/console_io.h"
#include "engine/values/containers.h"
#include "tests/engine/core/engine_tables.h"
#include "engine/machine/frames.h"
#include "engine/values/keys.h"
#include "engine/values/push.h"
#include "engine/machine/subscript.h"
#include "engine/machine/text.h"
#include "engine/machine/vm.h"
#include "tests/engine/core/bytecode_assembler.h"
#include "tests/engine/core/context_fixture.h"

namespace kx::testing {

class IndexingTest : public ::testing::Test {
 protected:
  ContextBlock cb;
  InterpreterContext* ctx = cb.ctx;
  ConsoleIo io;
  std::string out, err;

  static void AppendTo(void* data, const char* bytes, int32_t count) {
    static_cast<std::string*>(data)->append(bytes, static_cast<size_t>(count));
  }

  void SetUp() override {
    ASSERT_EQ(cb.status, kOk);
    ASSERT_EQ(InstallEngineBuiltinTable(ctx), kOk);
    io.out = &AppendTo;
    io.outData = &out;
    io.err = &AppendTo;
    io.errData = &err;
    ASSERT_EQ(InstallConsoleIo(ctx, &io), kOk);
    ResetInterpreterContext(ctx);
  }

  // Number of values above the top-level frame.
  int Depth() const { return (ctx->descTop - kTopLevelFrameInts) / 3; }

  KeyId Key(const char* name) {
    KeyId key = 0;
    EXPECT_EQ(InternKey(ctx, name, -1, 32, &key), kOk);
    return key;
  }

  // --- values -------------------------------------------------------------------------------

  // A plain rows x cols matrix of values given row by row.
  void PushMatrix(int32_t rows, int32_t cols, std::initializer_list<double> values) {
    double* re = nullptr;
    ASSERT_EQ(AllocMatrix(ctx, rows, cols, &re, nullptr), kOk);
    int i = 0;
    for (double v : values) re[i++] = v;
  }
  void PushRow(std::initializer_list<double> values) {
    PushMatrix(1, static_cast<int32_t>(values.size()), values);
  }
  void PushScalar(double x) { ASSERT_EQ(PushRealScalar(ctx, x), kOk); }
  void PushText(const char* text) { ASSERT_EQ(PushStringFromBytes(ctx, -1, text), kOk); }
  void PushLogicalRow(std::initializer_list<int> bits) {
    const int32_t dims[2] = {1, static_cast<int32_t>(bits.size())};
    uint8_t* data = nullptr;
    ASSERT_EQ(AllocLogicalArray(ctx, 2, dims, &data), kOk);
    for (int b : bits) *data++ = static_cast<uint8_t>(b);
  }
  void PushInt8Row(std::initializer_list<int> values) {
    const int32_t dims[2] = {1, static_cast<int32_t>(values.size())};
    void* data = nullptr;
    ASSERT_EQ(AllocIntegerArray(ctx, 2, dims, 1, false, &data), kOk);
    int8_t* p = static_cast<int8_t*>(data);
    for (int v : values) *p++ = static_cast<int8_t>(v);
  }
  // An N-D double array of zeros.
  void PushZeros(std::initializer_list<int32_t> dims) {
    std::vector<int32_t> d(dims);
    double* re = nullptr;
    ASSERT_EQ(AllocDoubleArray(ctx, static_cast<int32_t>(d.size()), d.data(), &re, nullptr), kOk);
    int64_t n = 1;
    for (int32_t x : d) n *= x;
    for (int64_t i = 0; i < n; ++i) re[i] = 0;
  }
  // A list of the given scalars.
  void PushScalarList(std::initializer_list<double> values) {
    for (double v : values) PushScalar(v);
    ASSERT_EQ(MakeList(ctx, static_cast<int>(values.size()), false, nullptr, 0), kOk);
  }
  // A 1 x n cell array of scalars.
  void PushScalarCellRow(std::initializer_list<double> values) {
    PushScalarList(values);
    const int32_t dims[2] = {1, static_cast<int32_t>(values.size())};
    ASSERT_EQ(ReshapeTopContainer(ctx, 2, dims), kOk);
  }
  // A 1 x n structure array with one scalar field.
  void PushStructRow(const char* field, std::initializer_list<double> values) {
    for (double v : values) {
      ASSERT_EQ(PushEmptyStruct(ctx), kOk);
      PushScalar(v);
      ASSERT_EQ(AddStructField(ctx, Key(field)), kOk);
    }
    ASSERT_EQ(MakeList(ctx, static_cast<int>(values.size()), false, nullptr, 0), kOk);
    ASSERT_EQ(StructListToStructArray(ctx), kOk);  // n x 1
    const int32_t dims[2] = {1, static_cast<int32_t>(values.size())};
    ASSERT_EQ(ReshapeTopContainer(ctx, 2, dims), kOk);
  }

  // --- reading results ----------------------------------------------------------------------

  ArrayLayout View(int position) {
    ArrayLayout v{};
    EXPECT_EQ(ReadArrayLayout(*DescAt(ctx, position), DataAt(ctx, position), &v), kOk);
    return v;
  }
  std::vector<int32_t> Dims(int position) {
    ArrayLayout v = View(position);
    return std::vector<int32_t>(v.dims, v.dims + v.ndims);
  }
  // Real parts in storage order, as doubles.
  std::vector<double> Elements(int position) {
    ArrayLayout v = View(position);
    std::vector<double> values;
    for (int64_t i = 0; i < v.numel; ++i) {
      const uint8_t* p = v.re + i * v.elementBytes;
      double x = 0;
      switch (v.code) {
        case kElemDouble:
        case kElemComplexDouble:
          x = LoadF64(p);
          break;
        case kElemSingle:
        case kElemComplexSingle: {
          float f;
          std::memcpy(&f, p, 4);
          x = f;
          break;
        }
        case kElemInt8:
          x = static_cast<int8_t>(*p);
          break;
        case kElemUInt8:
          x = *p;
          break;
        case kElemInt16: {
          int16_t s;
          std::memcpy(&s, p, 2);
          x = s;
          break;
        }
        case kElemUInt16:
          x = LoadU16(p);
          break;
        case kElemInt32:
          x = LoadI32(p);
          break;
        default:
          ADD_FAILURE() << "element code " << v.code;
      }
      values.push_back(x);
    }
    return values;
  }
  std::vector<double> Imaginary(int position) {
    ArrayLayout v = View(position);
    std::vector<double> values;
    for (int64_t i = 0; v.im != nullptr && i < v.numel; ++i)
      values.push_back(LoadF64(v.im + i * 8));
    return values;
  }
  std::string Text(int position) {
    char buffer[256];
    int32_t length = 0;
    EXPECT_EQ(GetStringArgToBuffer(ctx, position, buffer, sizeof buffer, &length), kOk);
    return std::string(buffer, static_cast<size_t>(length));
  }
  ValueDescriptor Desc(int position) { return *DescAt(ctx, position); }

  // --- bytecode -------------------------------------------------------------------------------

  Assembler NewCode(int32_t inputs, int32_t variables) {
    return Assembler(NextCodeStart(ctx, inputs, variables));
  }

  // Places the code as a function whose first `outputs` variables are its
  // outputs, enters it with the nargin values on the stack bound to
  // `inputs` and runs it.
  Status Run(const Assembler& code, const std::vector<std::string>& variables, int32_t outputs,
             int nargout, const std::vector<int32_t>& inputs = {}, int nargin = 0) {
    auto fn = PlaceFunction(ctx, 0, variables, inputs, outputs, code.Words());
    return RunPlacedFunction(ctx, fn, nargout, nargin);
  }
};

}  // namespace kx::testing
