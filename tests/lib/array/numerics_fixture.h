// Helpers of the shape, rearrangement, reduction and string tests: a table
// runner for operations that leave one result, and readers of containers
// (structure fields, list and cell elements) on top of the stack.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/values/containers.h"
#include "engine/values/keys.h"
#include "engine/machine/stack.h"
#include "tests/lib/array/array_fixture.h"

namespace kx::testing {

// One operation on freshly pushed operands: on success one result is
// expected on top, of the given class code, dimensions and elements (an
// empty im means real).
struct OpCase {
  const char* name;
  std::function<void()> push;
  std::function<Status()> op;
  Status status;
  int32_t code;
  std::vector<int32_t> dims;
  std::vector<double> re;
  std::vector<double> im = {};
};

class NumericsTest : public ArrayTest {
 protected:
  void Run(const std::vector<OpCase>& cases) {
    for (const OpCase& c : cases) {
      SCOPED_TRACE(c.name);
      c.push();
      EXPECT_EQ(c.op(), c.status);
      if (c.status == kOk) {
        EXPECT_EQ(Depth(), 1);
        if (Depth() == 1) ExpectTop(c.code, c.dims, c.re, c.im);
      }
      PopValues(ctx, Depth());
    }
  }

  KeyId Key(const char* name) {
    KeyId key = 0;
    EXPECT_EQ(InternKey(ctx, name, -1, kNameLimit, &key), kOk);
    return key;
  }

  // A structure whose fields are double scalars, in the given order.
  void PushStruct(const std::vector<std::pair<const char*, double>>& fields) {
    ASSERT_EQ(PushEmptyStruct(ctx), 0);
    for (const auto& f : fields) {
      ASSERT_EQ(PushRealScalar(ctx, f.second), kOk);
      ASSERT_EQ(AddStructField(ctx, Key(f.first)), kOk);
    }
  }

  // Field names of the structure or structure array on top, joined by ','.
  std::string FieldNames() {
    ContainerLayout layout;
    EXPECT_EQ(GetContainerInfoArg(ctx, 0, kFamilyStruct, &layout), kOk);
    std::string names;
    for (int32_t f = 1; f <= layout.fields; ++f) {
      const char* name = nullptr;
      int length = 0;
      EXPECT_EQ(GetFieldName(ctx, 0, f, &name, &length), kOk);
      if (f > 1) names += ",";
      names.append(name, static_cast<size_t>(length));
    }
    return names;
  }

  // Field of structure n (from 1) of the structure (array) on top, as a
  // double scalar; NaN when it is the empty matrix.
  double FieldValue(int32_t n, const char* name) {
    EXPECT_EQ(PushStructArrayField(ctx, 0, n, Key(name)), kOk);
    ArrayView v;
    EXPECT_EQ(ReadArrayView(ctx, 0, &v), kOk);
    const double x = v.numel == 1 ? static_cast<const double*>(v.real)[0] : std::nan("");
    PopValues(ctx, 1);
    return x;
  }

  // Elements of the list or cell array on top, each a double scalar.
  std::vector<double> ElementScalars() {
    ContainerLayout layout;
    EXPECT_EQ(GetContainerInfoArg(ctx, 0, kFamilyListCell, &layout), kOk);
    std::vector<double> out;
    for (int32_t e = 1; e <= layout.numel; ++e) {
      EXPECT_EQ(PushContainerElement(ctx, 0, e), kOk);
      ArrayView v;
      EXPECT_EQ(ReadArrayView(ctx, 0, &v), kOk);
      out.push_back(static_cast<const double*>(v.real)[0]);
      PopValues(ctx, 1);
    }
    return out;
  }

  // Kind and dimensions of the container on top.
  std::vector<int32_t> ContainerDims(int32_t* kind) {
    *kind = Desc(0).aux;
    ContainerLayout layout;
    EXPECT_EQ(GetContainerInfoArg(ctx, 0, kFamilyAny, &layout), kOk);
    const int32_t n = layout.ndims < 2 ? 2 : layout.ndims;  // a list is 1 x n
    return std::vector<int32_t>(layout.dims, layout.dims + n);
  }

  // A list of double scalars.
  void PushScalarList(const std::vector<double>& values) {
    for (double x : values) PushScalar(x);
    PushList(static_cast<int>(values.size()));
  }
};

}  // namespace kx::testing
