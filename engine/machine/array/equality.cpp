// Recursive value equality (isequal). Arrays are compared after conversion
// to a common class, so the class itself does not matter (1, int8(1), true
// and char(1) are equal); containers are compared element by element on
// copies of their elements, structures field by field whatever the order of
// their fields. A list never equals a cell.
#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/machine/context.h"
#include "engine/machine/convert.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"

namespace kx {

namespace {

// Containers nest without bound; the comparison recurses once per level.
constexpr int kMaxNesting = 1000;

bool IsStructFamily(const ValueDescriptor& d) {
  return IsContainer(d) && (d.aux == kContStruct || d.aux == kContStructArray);
}

bool IsListOrCell(const ValueDescriptor& d) {
  return IsContainer(d) && (d.aux == kContList || d.aux == kContCell);
}

bool SameShape(int32_t na, const int32_t* a, int32_t nb, const int32_t* b) {
  if (na != nb) return false;
  for (int32_t k = 0; k < na; ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

// A structure counts as a 1x1 structure array.
void StructShape(const ValueDescriptor& d, const ContainerLayout& l, int32_t* ndims,
                 int32_t* dims) {
  if (d.aux == kContStruct) {
    *ndims = 2;
    dims[0] = dims[1] = 1;
    return;
  }
  *ndims = l.ndims;
  for (int32_t k = 0; k < l.ndims; ++k) dims[k] = l.dims[k];
}

template <typename F>
bool FloatPartsEqual(const ArrayView& a, const ArrayView& b) {
  const F* ar = static_cast<const F*>(a.real);
  const F* br = static_cast<const F*>(b.real);
  const F* ai = static_cast<const F*>(a.imag);
  const F* bi = static_cast<const F*>(b.imag);
  for (int64_t i = 0; i < a.numel; ++i) {
    if (!(ar[i] == br[i])) return false;
    if (ai != nullptr && bi != nullptr && !(ai[i] == bi[i])) return false;
    if (ai != nullptr && bi == nullptr && ai[i] != 0) return false;
    if (ai == nullptr && bi != nullptr && bi[i] != 0) return false;
  }
  return true;
}

Status CompareTopTwo(InterpreterContext* ctx, int depth, bool* equal);

// Pushes the two values made by push (a then b), compares them and pops them.
template <typename Push>
Status ComparePushed(InterpreterContext* ctx, int depth, Push push, bool* equal) {
  Status status = push();
  if (status != 0) return status;
  status = CompareTopTwo(ctx, depth + 1, equal);
  if (status != 0) return status;
  PopValues(ctx, 2);
  return kOk;
}

Status CompareStructures(InterpreterContext* ctx, int depth, bool* equal) {
  ContainerLayout la;
  ContainerLayout lb;
  Status status = GetContainerInfoArg(ctx, 1, kFamilyStruct, &la);
  if (status == 0) status = GetContainerInfoArg(ctx, 0, kFamilyStruct, &lb);
  if (status != 0) return status;
  *equal = false;
  if (la.fields != lb.fields) return kOk;
  int32_t na = 0, nb = 0;
  int32_t da[kMaxDims], db[kMaxDims];
  StructShape(*DescAt(ctx, 1), la, &na, da);
  StructShape(*DescAt(ctx, 0), lb, &nb, db);
  if (!SameShape(na, da, nb, db)) return kOk;
  *equal = true;
  if (lb.numel == 0) return kOk;
  for (int32_t f = 1; f <= lb.fields && *equal; ++f) {
    KeyId key = 0;
    status = GetFieldKeyId(ctx, 0, f, &key);
    if (status != 0) return status;
    for (int32_t e = 1; e <= lb.numel && *equal; ++e) {
      status = PushStructArrayField(ctx, 1, e, key);
      if (status == kErrUndefField) {
        *equal = false;
        return kOk;
      }
      if (status != 0) return status;
      status = PushStructArrayField(ctx, 1, e, key);  // b, now below a's field
      if (status != 0) return status;
      status = CompareTopTwo(ctx, depth + 1, equal);
      if (status != 0) return status;
      PopValues(ctx, 2);
    }
  }
  return kOk;
}

Status CompareListsOrCells(InterpreterContext* ctx, int depth, bool* equal) {
  ContainerLayout la;
  ContainerLayout lb;
  Status status = GetContainerInfoArg(ctx, 1, kFamilyListCell, &la);
  if (status == 0) status = GetContainerInfoArg(ctx, 0, kFamilyListCell, &lb);
  if (status != 0) return status;
  *equal = la.records == lb.records && SameShape(la.ndims, la.dims, lb.ndims, lb.dims);
  for (int32_t e = 1; e <= lb.numel && *equal; ++e) {
    status = ComparePushed(
        ctx, depth,
        [&] {
          const Status pushed = PushContainerElement(ctx, 1, e);
          return pushed != 0 ? pushed : PushContainerElement(ctx, 1, e);
        },
        equal);
    if (status != 0) return status;
  }
  return kOk;
}

Status CompareArrays(InterpreterContext* ctx, bool* equal) {
  Status status = ConvertArgsToCommonClass(ctx, 2);
  if (status != 0) return status;
  ArrayView a;
  ArrayView b;
  status = ReadArrayView(ctx, 1, &a);
  if (status == 0) status = ReadArrayView(ctx, 0, &b);
  if (status != 0) return status;
  *equal = false;
  if (!SameShape(a.ndims, a.dims, b.ndims, b.dims)) return kOk;
  switch (a.cls) {
    case ArrayClass::kDouble: *equal = FloatPartsEqual<double>(a, b); break;
    case ArrayClass::kSingle: *equal = FloatPartsEqual<float>(a, b); break;
    case ArrayClass::kInteger:
      *equal = a.numel == 0 ||
               std::memcmp(a.real, b.real, static_cast<size_t>(a.numel * a.elementBytes)) == 0;
      break;
  }
  return kOk;
}

// Compares the value at position 1 (a) with the value on top (b); both stay,
// arrays possibly converted to their common class.
Status CompareTopTwo(InterpreterContext* ctx, int depth, bool* equal) {
  if (depth > kMaxNesting) return kErrObjTooLarge;
  const ValueDescriptor a = *DescAt(ctx, 1);
  const ValueDescriptor b = *DescAt(ctx, 0);
  if ((IsContainer(a) && IsObjectKind(a.aux)) || (IsContainer(b) && IsObjectKind(b.aux))) {
    return kErrWrongArgType;
  }
  if (IsStructFamily(b)) {
    *equal = false;
    return IsStructFamily(a) ? CompareStructures(ctx, depth, equal) : kOk;
  }
  if (IsListOrCell(b)) {
    *equal = false;
    return IsContainer(a) && a.aux == b.aux ? CompareListsOrCells(ctx, depth, equal) : kOk;
  }
  if (IsContainer(a) || IsContainer(b)) {
    *equal = false;
    return kOk;
  }
  return CompareArrays(ctx, equal);
}

}  // namespace

Status isequal(InterpreterContext* ctx, int nargin) {
  if (nargin < 1) return kErrTooFewArgin;
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  for (int left = nargin; left > 1; --left) {
    bool equal = false;
    status = CompareTopTwo(ctx, 0, &equal);
    if (status != 0) return status;
    if (!equal) {
      PopValues(ctx, left);
      return PushLogicalScalar(ctx, 0);
    }
    PopValues(ctx, 1);
  }
  PopValues(ctx, 1);
  return PushLogicalScalar(ctx, 1);
}

// The doors of isequal: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kEqualityDoors[] = {
    Door("isequal", kOpIsEqual, 118, CountAtLeast(1), 1,
         DOOR_OPERATION(isequal(ctx, OperationInputs(instr)))),
};

constinit const OperationDoorSet kEqualityDoorSet = DoorSetOf(kEqualityDoors);

}  // namespace kx
