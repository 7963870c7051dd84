// The sort operation: every vector along a dimension of a double, single or
// integer-coded array sorted in place (ascending or descending, NaN last),
// with the original positions as an optional second output; and lists or
// cell arrays of strings sorted stably into a new list.
//
// Doubles go through the sort kernels directly: long real vectors through
// the radix sort with scratch at the far end of the free data space, the
// others through the Shell sorts (the positions ride along as companions,
// which also makes equal values keep their order); both give the same bits;
// single and integer-coded vectors through a permutation ordered by their
// class's comparator, applied through scratch cells at the far end of the
// free data space.
#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "engine/array_kernels/merge_sort.h"
#include "engine/array_kernels/radix_sort.h"
#include "engine/machine/array/string_items.h"

namespace kx {

namespace {

// 'a' ascending (also the empty text), 'd' descending, by the first
// character; kErrUnknownOpt otherwise.
Status ReadSortOrder(InterpreterContext* ctx, bool* descending) {
  char16_t* units = nullptr;
  int32_t length = 0;
  const Status status = GetWideStringArg(ctx, 0, &units, &length);
  if (status != 0) return status;
  if (length == 0 || units[0] == u'a') {
    *descending = false;
  } else if (units[0] == u'd') {
    *descending = true;
  } else {
    return kErrUnknownOpt;
  }
  return kOk;
}

// The stop test of long sorts: the break key, or the time of untrusted
// code; the status it answered stays for the builtin to return.
struct SortPoll {
  InterpreterContext* ctx;
  Status status;
};

bool SortShouldStop(void* data) {
  auto* poll = static_cast<SortPoll*>(data);
  poll->status = PollLongBuiltin(poll->ctx);
  return poll->status != 0;
}

Status SortStrings(InterpreterContext* ctx, int outputs, bool descending) {
  int32_t count = 0;
  int32_t cells = 0;
  Status status = CountStringItems(ctx, 0, &count, &cells);
  if (status != 0) return status;
  // The items, the sort keys and their spares (count words each), then the
  // order, the merge sort's spare and the radix sort's (count ints each).
  const int64_t itemCells = int64_t{count} * kStringItemCells;
  const int64_t scratchCells = itemCells + 2 * int64_t{count} + (3 * int64_t{count} + 1) / 2;
  const int64_t pushedCells = int64_t{cells} + 2 * int64_t{count} + 16;
  if (scratchCells + pushedCells > FreeDataCells(ctx)) return kErrDataOverflow;
  if (3 * (int64_t{count} + 4) > FreeDescriptorInts(ctx)) {
    return DescriptorShortage(ctx, 3 * (int64_t{count} + 4));
  }
  double* scratch = nullptr;
  status = ReserveScratch(ctx, static_cast<int32_t>(scratchCells), &scratch);
  if (status != 0) return status;
  StringItem* items = reinterpret_cast<StringItem*>(scratch);
  auto* keys = reinterpret_cast<uint64_t*>(scratch + itemCells);
  int32_t* order = reinterpret_cast<int32_t*>(scratch + itemCells + 2 * int64_t{count});
  status = ReadStringItems(ctx, 0, items);
  if (status != 0) return status;
  SortPoll poll{ctx, kOk};
  const SortStop stop{&SortShouldStop, &poll};
  if (!OrderStringItems(items, count, descending, order, order + count, keys, keys + count,
                        reinterpret_cast<uint32_t*>(order + 2 * int64_t{count}), &stop)) {
    return poll.status;
  }
  if (outputs == 2) {
    double* positions = nullptr;
    status = AllocMatrix(ctx, 1, count, &positions, nullptr);
    if (status != 0) return status;
    for (int32_t k = 0; k < count; ++k) positions[k] = order[k] + 1.0;
  }
  status = PushStringItemList(ctx, items, order, count);
  if (status != 0) return status;
  return DropBelowResults(ctx, outputs, 1);
}

// Sorts the single or integer-coded vectors of x through a permutation.
Status SortByComparator(InterpreterContext* ctx, const ArrayView& x, const DimensionSplit& split,
                        bool descending, double* positions) {
  const int64_t length = split.length;
  const int32_t parts = x.complex ? 2 : 1;
  const int64_t copyBytes = length * x.elementBytes * parts;
  // The permutation and the merge sort's spare (length ints each), then a
  // copy of one vector.
  const int64_t scratchCells = length + (copyBytes + 7) / 8;
  if (scratchCells > FreeDataCells(ctx)) return kErrDataOverflow;
  double* scratch = nullptr;
  const Status status = ReserveScratch(ctx, static_cast<int32_t>(scratchCells), &scratch);
  if (status != 0) return status;
  int32_t* perm = reinterpret_cast<int32_t*>(scratch);
  int32_t* spare = perm + length;
  uint8_t* copy = reinterpret_cast<uint8_t*>(scratch + length);
  const ElementComparator compare =
      x.cls == ArrayClass::kSingle ? CompareSingleElements : IntegerComparatorFor(x.code);
  if (compare == nullptr) return kErrWrongType;
  const int32_t size = x.elementBytes;
  uint8_t* re = static_cast<uint8_t*>(x.real);
  uint8_t* im = static_cast<uint8_t*>(x.imag);
  SortPoll poll{ctx, kOk};
  const SortStop stop{&SortShouldStop, &poll};
  for (int64_t o = 0; o < split.blocks; ++o) {
    for (int64_t i = 0; i < split.stride; ++i) {
      const int64_t first = o * length * split.stride + i;
      ElementCompareContext c{re + first * size, im ? im + first * size : nullptr,
                              static_cast<uint8_t>(descending ? 0 : 1),
                              static_cast<int32_t>(split.stride)};
      for (int32_t k = 0; k < length; ++k) perm[k] = k;
      const int sign = descending ? -1 : 1;
      const auto before = [compare, &c, sign](int32_t v, int32_t w) {
        return sign * compare(v, w, &c) < 0;
      };
      if (!MergeSortIndices(static_cast<int>(length), perm, spare, before, &stop)) {
        return poll.status;
      }
      for (int32_t part = 0; part < parts; ++part) {
        uint8_t* base = (part == 0 ? re : im) + first * size;
        for (int64_t k = 0; k < length; ++k) {
          std::memcpy(copy + k * size, base + k * split.stride * size, size);
        }
        for (int64_t k = 0; k < length; ++k) {
          std::memcpy(base + k * split.stride * size, copy + int64_t{perm[k]} * size, size);
        }
      }
      if (positions) {
        for (int64_t k = 0; k < length; ++k) {
          positions[first + k * split.stride] = perm[k] + 1.0;
        }
      }
    }
  }
  return kOk;
}

// Below this length the Shell sort is as quick as setting up the radix sort.
constexpr int64_t kRadixSortMinLength = 256;

// Scratch cells of the radix sort of one vector: keys and their spares, and
// with positions two int arrays of the original places.
int64_t RadixScratchCells(int64_t length, bool withPositions) {
  return 2 * length + (withPositions ? length : 0);
}

// scratch: RadixScratchCells(split.length, ...) cells, or null for the Shell
// sorts alone. Both give the same bits: the radix sort serves vectors whose
// order is total (with positions, or without equal values that differ).
// 0, or the status of a stop test that ended the sort.
Status SortDoubles(InterpreterContext* ctx, const ArrayView& x, const DimensionSplit& split,
                   bool descending, double* positions, double* scratch) {
  SortPoll poll{ctx, kOk};
  const SortStop stop{&SortShouldStop, &poll};
  const int64_t length = split.length;
  const int32_t stride = static_cast<int32_t>(split.stride);
  double* re = static_cast<double*>(x.real);
  double* im = static_cast<double*>(x.imag);
  uint64_t* keys = reinterpret_cast<uint64_t*>(scratch);
  uint64_t* spareKeys = keys != nullptr ? keys + length : nullptr;
  uint32_t* order = keys != nullptr ? reinterpret_cast<uint32_t*>(keys + 2 * length) : nullptr;
  for (int64_t o = 0; o < split.blocks; ++o) {
    for (int64_t i = 0; i < split.stride; ++i) {
      const int64_t first = o * length * split.stride + i;
      double* companions = positions ? positions + first : nullptr;
      const int n = static_cast<int>(length);
      const int down = descending ? 1 : 0;
      bool sorted = true;
      if (im != nullptr) {
        if (companions) {
          for (int64_t k = 0; k < length; ++k) {
            companions[k * stride] = static_cast<double>(k) + 1.0;
          }
        }
        sorted = ShellSortComplex(n, companions, re + first, im + first, stride, down, &stop);
      } else if (companions && keys != nullptr) {
        sorted = RadixSortRealWithPositions(n, re + first, companions, stride, down, keys,
                                            spareKeys, order, order + length, &stop);
      } else if (companions) {
        for (int64_t k = 0; k < length; ++k) companions[k * stride] = static_cast<double>(k) + 1.0;
        sorted = ShellSortRealWithIndex(n, re + first, companions, stride, down, &stop);
      } else if (keys != nullptr && !HasDistinctEqualValues(n, re + first, stride)) {
        sorted = RadixSortReal(n, re + first, stride, down, keys, spareKeys, &stop);
      } else {
        sorted = ShellSortReal(n, re + first, stride, down, &stop);
      }
      // Short vectors are asked between vectors.
      if (!sorted || SortShouldStop(&poll)) return poll.status;
    }
  }
  return kOk;
}

// Scratch for the radix sort of x's vectors at the far end of the free data
// space, or null when they are short, complex, or the space is too small.
double* RadixScratch(InterpreterContext* ctx, const ArrayView& x, const DimensionSplit& split,
                     bool withPositions) {
  if (x.imag != nullptr || split.length < kRadixSortMinLength) return nullptr;
  const int64_t cells = RadixScratchCells(split.length, withPositions);
  if (cells > FreeDataCells(ctx)) return nullptr;
  double* scratch = nullptr;
  return ReserveScratch(ctx, static_cast<int32_t>(cells), &scratch) == 0 ? scratch : nullptr;
}

}  // namespace

Status sort(InterpreterContext* ctx, int nargin, int nargout) {
  if (nargout == 0) {
    PopValues(ctx, nargin);
    return kOk;
  }
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  bool descending = false;
  int n = nargin;
  if (n >= 2 && IsCharArg(ctx, 0)) {
    status = ReadSortOrder(ctx, &descending);
    if (status != 0) return status;
    PopValues(ctx, 1);
    --n;
  }
  if (n < 1) return kErrTooFewArgin;
  const int outputs = nargout >= 2 ? 2 : 1;
  if (IsListOrCellArg(ctx, ArgsOf(ctx, n).At(0))) {
    if (n > 2) return kErrTooManyArgin;
    if (n == 2) return kErrWrongType;  // only the order string may follow
    return SortStrings(ctx, outputs, descending);
  }
  if (n > 2) return kErrTooManyArgin;
  int32_t dim = -1;
  if (n == 2) {
    int32_t d = 0;
    status = PopInteger(ctx, false, &d);
    if (status != 0) return status;
    if (d < 1) return kErrBadDim;
    dim = d - 1;
  }
  ArrayView x;
  status = ReadArrayView(ctx, 0, &x);
  if (status != 0) return status;
  if (dim < 0) dim = FirstNonSingletonDimension(x.ndims, x.dims);
  const DimensionSplit split = SplitShapeAtDimension(x.ndims, x.dims, dim);
  double* positions = nullptr;
  if (outputs == 2) {
    status = AllocDoubleArray(ctx, x.ndims, x.dims, &positions, nullptr);
    if (status != 0) return status;
    status = ReadArrayView(ctx, 1, &x);
    if (status != 0) return status;
  }
  if (x.numel > 0) {
    if (x.cls == ArrayClass::kDouble) {
      status = SortDoubles(ctx, x, split, descending, positions,
                           RadixScratch(ctx, x, split, positions != nullptr));
      if (status != 0) return status;
    } else {
      status = SortByComparator(ctx, x, split, descending, positions);
      if (status != 0) return status;
    }
  }
  if (outputs == 2) RollValues(ctx, 2, 1);
  return kOk;
}

// The doors of sort: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kSortDoors[] = {
    Door("sort", kOpSort, 230, CountRange(1, 3), CountRange(0, 2),
         DOOR_OPERATION(sort(ctx, OperationInputs(instr), OperationOutputs(instr)))),
};

constinit const OperationDoorSet kSortDoorSet = DoorSetOf(kSortDoors);

}  // namespace kx
