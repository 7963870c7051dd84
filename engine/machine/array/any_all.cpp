// The truth tests any and all: every element becomes a truth value (nonzero,
// NaN included; a complex element when either part is), and these are
// combined along one dimension into a logical array.
#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"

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

// Whether an element of x[first .. first + count - 1] is true (any) or
// false (all): the plain classes' elements compared whole, the others
// through ElementIsTrue.
bool LineDecides(const ArrayView& v, int64_t first, int64_t count, bool all) {
  if (v.cls == ArrayClass::kDouble && v.imag == nullptr) {
    const double* p = static_cast<const double*>(v.real) + first;
    for (int64_t i = 0; i < count; ++i) {
      if ((p[i] != 0) != all) return true;
    }
    return false;
  }
  if (v.elementBytes == 1) {
    const uint8_t* p = static_cast<const uint8_t*>(v.real) + first;
    for (int64_t i = 0; i < count; ++i) {
      if ((p[i] != 0) != all) return true;
    }
    return false;
  }
  for (int64_t i = 0; i < count; ++i) {
    if (ElementIsTrue(v, first + i) != all) return true;
  }
  return false;
}

// Folds one line of truth values into the verdicts of its block; true while
// some verdict is still open (all: true, any: false).
template <typename Truth>
bool FoldLine(uint8_t* verdict, int64_t count, bool all, Truth truth) {
  const uint8_t open = all ? 1 : 0;
  uint8_t undecided = 0;
  for (int64_t k = 0; k < count; ++k) {
    const uint8_t t = truth(k) ? 1 : 0;
    const uint8_t v =
        all ? static_cast<uint8_t>(verdict[k] & t) : static_cast<uint8_t>(verdict[k] | t);
    verdict[k] = v;
    undecided = static_cast<uint8_t>(undecided | (v == open ? 1 : 0));
  }
  return undecided != 0;
}

// The results along a dimension that is not the storage order's fastest
// (s.stride > 1), in memory order: each block's lines are read one after
// the other, every result element keeping its own verdict, until every
// verdict of the block is decided.
void CombineAcrossLines(const ArrayView& v, const DimensionSplit& s, bool all, uint8_t* out) {
  const bool plainDouble = v.cls == ArrayClass::kDouble && v.imag == nullptr;
  for (int64_t b = 0; b < s.blocks; ++b) {
    uint8_t* verdict = out + b * s.stride;
    for (int64_t k = 0; k < s.stride; ++k) verdict[k] = all ? 1 : 0;
    bool open = true;
    for (int64_t j = 0; j < s.length && open; ++j) {
      const int64_t line = (b * s.length + j) * s.stride;
      if (plainDouble) {
        const double* p = static_cast<const double*>(v.real) + line;
        open = FoldLine(verdict, s.stride, all, [p](int64_t k) { return p[k] != 0; });
      } else if (v.elementBytes == 1) {
        const uint8_t* p = static_cast<const uint8_t*>(v.real) + line;
        open = FoldLine(verdict, s.stride, all, [p](int64_t k) { return p[k] != 0; });
      } else {
        open = FoldLine(verdict, s.stride, all,
                        [&v, line](int64_t k) { return ElementIsTrue(v, line + k); });
      }
    }
  }
}

}  // namespace

Status TestAnyAll(InterpreterContext* ctx, AnyAllTest selector, int nargin) {
  if (selector != AnyAllTest::kAny && selector != AnyAllTest::kAll) return kErrIllegal;
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  const bool all = selector == AnyAllTest::kAll;
  ArrayView v;
  Status status = ReadArrayView(ctx, ArgsOf(ctx, nargin).At(0), &v);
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
  if (s.stride > 1) {
    CombineAcrossLines(x, s, all, out);
  } else {
    for (int64_t b = 0; b < s.blocks; ++b) {
      out[b] = LineDecides(x, b * s.length, s.length, all) ? !all : all;
    }
  }
  return DropBelowResults(ctx, 1, 1);
}

// The doors of any and all: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kAnyAllDoors[] = {
    Door("any", kOpAny, 11, CountRange(1, 2), 1,
         DOOR_OPERATION(TestAnyAll(ctx, AnyAllTest::kAny, OperationInputs(instr)))),
    Door("all", kOpAll, 8, CountRange(1, 2), 1,
         DOOR_OPERATION(TestAnyAll(ctx, AnyAllTest::kAll, OperationInputs(instr)))),
};

constinit const OperationDoorSet kAnyAllDoorSet = DoorSetOf(kAnyAllDoors);

}  // namespace kx
