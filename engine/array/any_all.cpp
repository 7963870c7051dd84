// The truth tests any and all: every element becomes a truth value (nonzero,
// NaN included; a complex element when either part is), and these are
// combined along one dimension into a logical array.
#include <cstring>

#include "engine/core/args.h"
#include "engine/core/push.h"
#include "engine/core/status.h"
#include "engine/core/value.h"
#include "engine/array/array_ops.h"
#include "engine/array/array_support.h"

namespace kx {

namespace {

bool ElementIsTrue(const ArrayView& v, int64_t i) {
  if (v.cls == ArrayClass::kDouble) {
    const double x = static_cast<const double*>(v.real)[i];
    if (x != 0) return true;  // NaN != 0 holds as well
    return v.imag != nullptr && static_cast<const double*>(v.imag)[i] != 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(v.real) + i * v.elementBytes;
  for (int32_t k = 0; k < v.elementBytes; ++k) {
    if (p[k] != 0) return true;
  }
  return false;
}

}  // namespace

int TestAnyAll(InterpreterContext* ctx, AnyAllTest selector, int nargin) {
  if (selector != AnyAllTest::kAny && selector != AnyAllTest::kAll) return kErrIllegal;
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  const bool all = selector == AnyAllTest::kAll;
  ArrayView v;
  int status = ReadArrayView(ctx, nargin - 1, &v);
  if (status != 0) return AsArgTypeError(status);
  if (v.cls == ArrayClass::kSingle) return kErrWrongArgType;

  int32_t dim = FirstNonSingletonDimension(v.ndims, v.dims);
  if (nargin == 2) {
    int32_t d = 0;
    status = GetIntegerArg(ctx, 0, false, &d);
    if (status != 0) return status;
    if (d < 1) return kErrBadDim;
    dim = d - 1;
    PopValues(ctx, 1);
  }
  if (v.numel == 0) {
    status = PushLogicalScalar(ctx, all ? 1 : 0);
    if (status != 0) return status;
    return DropBelowResults(ctx, 1, 1);
  }
  ArrayView x;  // the array again, now at the top
  status = ReadArrayView(ctx, 0, &x);
  if (status != 0) return AsArgTypeError(status);
  int32_t dims[kMaxDims];
  std::memcpy(dims, x.dims, sizeof(int32_t) * x.ndims);
  if (dim < x.ndims) dims[dim] = 1;
  uint8_t* out = nullptr;
  status = AllocLogicalArray(ctx, x.ndims, dims, &out);
  if (status != 0) return status;
  const DimensionSplit s = SplitShapeAtDimension(x.ndims, x.dims, dim);
  for (int64_t b = 0; b < s.blocks; ++b) {
    for (int64_t k = 0; k < s.stride; ++k) {
      bool r = all;
      for (int64_t j = 0; j < s.length; ++j) {
        if (ElementIsTrue(x, (b * s.length + j) * s.stride + k) != all) {
          r = !all;
          break;
        }
      }
      out[b * s.stride + k] = r ? 1 : 0;
    }
  }
  return DropBelowResults(ctx, 1, 1);
}

}  // namespace kx
