// The shape of a value (ndims, size, length, numel, isempty), the arrays and
// lists built from sizes (zeros, ones, eye, cell, join, prependtolist), and
// complex and imag.
//
// A list or a structure counts as one row of its items: size gives [1 n]
// ([0 0] without items), and its second dimension is its item count.
#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/break_poll.h"
#include "engine/values/containers.h"
#include "engine/machine/context.h"
#include "engine/machine/convert.h"
#include "engine/values/push.h"
#include "engine/values/shares.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"

namespace kx {

namespace {

// Room in which the push of a scalar result can neither fail nor grow the
// block: the argument is then popped before the result is pushed, which
// spares moving the result down under it.
constexpr int32_t kScalarResultCells = 8;
// Counted in descriptor ints, the unit FreeDescriptorInts reports: the length of four descriptors.
constexpr int32_t kScalarResultWords = 4 * kDescWords;

// Both the data block and the descriptor stack need room. If either is short, the callers keep the
// argument until the result has been pushed.
bool ScalarResultTakesArgumentPlace(const InterpreterContext* ctx) {
  return FreeDataCells(ctx) >= kScalarResultCells && FreeDescriptorInts(ctx) >= kScalarResultWords;
}

// Replaces the top value by a real scalar. With little room left, the result is pushed above the
// argument first and DropBelowResults then takes the argument out from under it, so a failed push
// returns before the argument has been dropped.
Status ReplaceTopWithScalar(InterpreterContext* ctx, double x) {
  if (ScalarResultTakesArgumentPlace(ctx)) {
    PopValues(ctx, 1);
    return PushRealScalar(ctx, x);
  }
  const Status status = PushRealScalar(ctx, x);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

Status ReplaceTopWithLogical(InterpreterContext* ctx, bool value) {
  if (ScalarResultTakesArgumentPlace(ctx)) {
    PopValues(ctx, 1);
    return PushLogicalScalar(ctx, value ? 1 : 0);
  }
  const Status status = PushLogicalScalar(ctx, value ? 1 : 0);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

// A copy of the dimensions, not a view: it stays usable after the value it came from has been
// popped. An ndims below 2 marks a list or structure, for which numel is the item count and
// SizeOutput leaves dims unread.
struct Shape {
  int32_t ndims;
  int32_t dims[kMaxDims];
  int32_t numel;
};

// Dimensions of any value that has them; kErrWrongArgType for the others.
Status ReadShape(InterpreterContext* ctx, int position, Shape* s) {
  return AsArgTypeError(GetArgDims(ctx, position, &s->ndims, s->dims, &s->numel));
}

// Output i (0-based) of [o1, o2, ...] = size(x).
double SizeOutput(const Shape& s, int i) {
  if (s.ndims < 2) {  // lists and structures: one row of items
    if (i == 1) return s.numel;
    return s.numel > 0 ? 1 : 0;
  }
  if (i < s.ndims) return s.dims[i];
  // Dimensions past the last one are 1, or 0 when the value has no elements: a 2x3 array gives 2,
  // 3, 1, 1 and a 0x3 array gives 0, 3, 0.
  return s.numel > 0 ? 1 : 0;
}

bool IsListOrCell(const ValueDescriptor& d) {
  return IsContainer(d) && (d.aux == kContList || d.aux == kContCell);
}

// The classes of zeros, ones and eye: element size 0 double, -1 single,
// else the integer width.
struct NumericClassRow {
  const char* name;
  int32_t size;
  bool isUnsigned;
};
// The order matters: BuildConstantArray takes its default class from index 8, so a row inserted
// before "double" changes the default. The row with the empty name ends the search in
// FindNumericClass and must stay last.
constexpr NumericClassRow kNumericClassTable[] = {
    {"int8", 1, false},   {"int16", 2, false},  {"int32", 4, false}, {"uint8", 1, true},
    {"uint16", 2, true},  {"uint32", 4, true},  {"int64", 8, false}, {"uint64", 8, true},
    {"double", 0, false}, {"single", -1, false}, {"", 0, false},
};

// The lengths are compared first, so the name needs no terminating zero and a mere prefix such as
// "int" matches nothing. Case counts. An empty name gives nullptr, because the search stops before
// the end row.
const NumericClassRow* FindNumericClass(const char* name, int32_t length) {
  for (const NumericClassRow* row = kNumericClassTable; row->name[0] != 0; ++row) {
    if (static_cast<size_t>(length) == std::strlen(row->name) &&
        std::memcmp(row->name, name, static_cast<size_t>(length)) == 0) {
      return row;
    }
  }
  return nullptr;
}

// Filling fresh memory costs its page faults too (seconds for an array of
// a few GB): the fill asks the break test between blocks of elements.
constexpr int64_t kFillBlock = int64_t{1} << 20;

template <typename T>
Status FillConstant(InterpreterContext* ctx, T* data, int64_t numel, int32_t cols,
                    ConstantFill selector) {
  const T value = selector == ConstantFill::kOnes ? T(1) : T(0);
  // The first block is filled without a poll, so arrays of up to 1048576 elements never ask. A
  // nonzero status ends the fill at once and leaves the remaining elements unset.
  for (int64_t start = 0; start < numel; start += kFillBlock) {
    if (start > 0) {
      const Status status = PollLongBuiltin(ctx);
      if (status != 0) return status;
    }
    // The last block may be short: 2500000 elements are filled up to 1048576, 2097152 and then
    // 2500000.
    const int64_t end = numel - start > kFillBlock ? start + kFillBlock : numel;
    for (int64_t i = start; i < end; ++i) data[i] = value;
  }
  // For kEye the loop above has written zeros and only the diagonal is left to set. The test for
  // numel also guards the division below, since an empty array may have no columns.
  if (selector != ConstantFill::kEye || numel == 0) return kOk;
  const int64_t rows = numel / cols;
  // Elements lie row by row, so (j, j) is at j * cols + j. For 2x3, numel 6 and cols 3 give 2
  // rows, and the ones go to indexes 0 and 4.
  for (int64_t j = 0; j < rows && j < cols; ++j) data[j * cols + j] = T(1);
  return kOk;
}

// Pushes the new array and fills it where it lies. The element type is chosen twice by cls.size,
// once for the allocation and once for the fill, and the two choices must agree.
Status AllocConstant(InterpreterContext* ctx, const NumericClassRow& cls, int32_t ndims,
                     const int32_t* dims, ConstantFill selector) {
  Status status = kOk;
  void* data = nullptr;
  if (cls.size == 0) {
    double* re = nullptr;
    status = AllocDoubleArray(ctx, ndims, dims, &re, nullptr);
    data = re;
  } else if (cls.size == -1) {
    float* re = nullptr;
    status = AllocSingleArray(ctx, ndims, dims, &re, nullptr);
    data = re;
  } else {
    status = AllocIntegerArray(ctx, ndims, dims, cls.size, cls.isUnsigned, &data);
  }
  if (status != 0) return status;
  ArrayView v;
  // The element count and the number of columns are read back from the new array on top of the
  // stack, not worked out again from dims.
  status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return status;
  const int32_t cols = v.ndims >= 2 ? v.dims[1] : 1;
  switch (cls.size) {
    case 0: return FillConstant(ctx, static_cast<double*>(data), v.numel, cols, selector);
    case -1: return FillConstant(ctx, static_cast<float*>(data), v.numel, cols, selector);
    // Signed classes are filled through the unsigned type of the same width, which is enough
    // because 0 and 1 have the same bits in both. The default case takes the 8-byte integers.
    case 1: return FillConstant(ctx, static_cast<uint8_t*>(data), v.numel, cols, selector);
    case 2: return FillConstant(ctx, static_cast<uint16_t*>(data), v.numel, cols, selector);
    case 4: return FillConstant(ctx, static_cast<uint32_t*>(data), v.numel, cols, selector);
    default: return FillConstant(ctx, static_cast<uint64_t*>(data), v.numel, cols, selector);
  }
}

}  // namespace

Status ndims(InterpreterContext* ctx) {
  Shape s;
  const Status status = ReadShape(ctx, 0, &s);
  if (status != 0) return status;
  // The count goes out as it was read, so a list or structure gives a number below 2 here although
  // size reports two dimensions for it.
  return ReplaceTopWithScalar(ctx, s.ndims);
}

// Handles size(x, d), a single row of all dimensions, and one scalar per output. The shape is read
// before anything is pushed or popped, so all three forms work from the same copy. An nargout
// below 1 counts as 1.
Status size(InterpreterContext* ctx, int nargin, int nargout) {
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 2) return kErrTooManyArgin;
  if (nargout < 1) nargout = 1;
  Shape s;
  Status status = ReadShape(ctx, ArgsOf(ctx, nargin).At(0), &s);
  if (status != 0) return status;
  if (nargin == 2) {
    if (nargout != 1) return kErrTooManyArgout;
    int32_t d = 0;
    status = GetIntegerArg(ctx, 0, false, &d);
    if (status != 0) return status;
    if (d < 1) return kErrBadDim;
    // d lies on top of x. Once it is popped x is the top value, which is the one
    // ReplaceTopWithScalar replaces.
    PopValues(ctx, 1);
    double result;
    if (s.ndims < 2) {
      result = d == 2 ? s.numel : (s.numel > 0 ? 1 : 0);
    } else {
      // d counts from 1, so this gives what SizeOutput gives for d - 1: for a 2x3 array, d = 2
      // reads dims[1] = 3 and d = 3 gives 1.
      result = d <= s.ndims ? s.dims[d - 1] : (s.numel > 0 ? 1 : 0);
    }
    return ReplaceTopWithScalar(ctx, result);
  }
  if (nargout == 1) {
    const int32_t n = s.ndims < 2 ? 2 : s.ndims;
    double* row = nullptr;
    status = AllocMatrix(ctx, 1, n, &row, nullptr);
    if (status != 0) return status;
    for (int32_t i = 0; i < n; ++i) row[i] = SizeOutput(s, i);
    return DropBelowResults(ctx, 1, 1);
  }
  // Pushed from last to first, so that the first output ends on top. With fewer outputs than
  // dimensions the rest are left out, not multiplied in: two outputs for 2x3x4 are 2 and 3.
  for (int i = nargout - 1; i >= 0; --i) {
    status = PushRealScalar(ctx, SizeOutput(s, i));
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, nargout, 1);
}

// A 2x5 array has length 5, its largest dimension, and numel 10. For a list or structure both
// selectors give the item count.
Status PushLengthOrNumel(InterpreterContext* ctx, CountKind selector) {
  if (selector != CountKind::kLength && selector != CountKind::kNumel) return kErrIllegal;
  Shape s;
  const Status status = ReadShape(ctx, 0, &s);
  if (status != 0) return status;
  double result = s.numel;
  if (selector == CountKind::kLength) {
    int32_t largest = 0;
    for (int32_t k = 0; k < s.ndims; ++k) largest = s.dims[k] > largest ? s.dims[k] : largest;
    result = s.ndims < 2 ? s.numel : largest;
  }
  return ReplaceTopWithScalar(ctx, result);
}

Status isempty(InterpreterContext* ctx) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, 0);
  if (IsContainer(d)) {
    ContainerLayout layout;
    const Status status = GetContainerInfoArg(ctx, 0, kFamilyAny, &layout);
    if (status != 0) return AsArgTypeError(status);
    bool empty = false;
    // A list or structure without items holds no data cells. A cell array keeps a size record in
    // front of its items, so its cell count can't tell and the element count is used.
    switch (d.aux) {
      case kContList:
      case kContStruct: empty = d.cells == 0; break;
      case kContCell: empty = layout.numel == 0; break;
      default: empty = layout.records <= 1; break;  // a structure array without field data
    }
    return ReplaceTopWithLogical(ctx, empty);
  }
  ArrayView v;
  const Status status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return AsArgTypeError(status);
  return ReplaceTopWithLogical(ctx, v.numel == 0);
}

// Turns a cell array on top of the stack into a list by removing the size record before its first
// item. It must be the top value, because the freed cells are given back by lowering dataTop.
// Other values are left as they are, without an error.
void ConvertCellToListInPlace(InterpreterContext* ctx) {
  ContainerLayout layout;
  if (GetContainerInfoArg(ctx, 0, kFamilyListCell, &layout) != 0) return;
  ValueDescriptor* d = DescAt(ctx, 0);
  if (d->aux != kContCell) return;
  double* data = DataAt(ctx, 0);
  const int64_t sizeRecord = layout.first - data;
  // Source and target overlap, hence memmove. The length needs the old d->cells, so the count is
  // lowered only afterwards: with 9 cells and a size record of 1, 8 cells move down by one.
  std::memmove(data, layout.first, static_cast<size_t>(d->cells - sizeRecord) * 8);
  d->cells -= static_cast<int32_t>(sizeRecord);
  d->aux = kContList;
  ctx->dataTop -= static_cast<int32_t>(sizeRecord);
}

// Joins the top n lists or cell arrays into one list, the deepest one first. All arguments are
// checked before any is changed, so a wrong type returns with the values still as they were.
Status join(InterpreterContext* ctx, int n) {
  if (n < 0) return kErrIllegal;
  if (n == 0) return PushEmptyList(ctx);
  for (int p = 0; p < n; ++p) {
    if (!IsListOrCell(*DescAt(ctx, p))) return kErrWrongArgType;
    ContainerLayout layout;
    const Status status = GetContainerInfoArg(ctx, p, kFamilyListCell, &layout);
    if (status != 0) return AsArgTypeError(status);
  }
  for (int p = 0; p < n; ++p) {
    if (DescAt(ctx, p)->aux != kContCell) continue;
    // ConvertCellToListInPlace works only on the top value, so argument p is rolled up, converted
    // and buried again at its old depth. This keeps the order of the items in the result.
    if (p > 0) RollValues(ctx, p + 1, 1);
    ConvertCellToListInPlace(ctx);
    if (p > 0) BuryTopValue(ctx, p + 1);
  }
  // The item records of the n lists lie one after another: one descriptor
  // covers them all.
  int64_t cells = 0;
  for (int p = 0; p < n; ++p) cells += DescAt(ctx, p)->cells;
  if (cells > INT32_MAX) return kErrDataOverflow;
  // The deepest value starts lowest in the data block, so widening its descriptor takes in the
  // others. Lists of 4, 0 and 6 cells become one of 10; two descriptors go, while the data and
  // dataTop stay as they are.
  ValueDescriptor* first = DescAt(ctx, n - 1);
  first->cells = static_cast<int32_t>(cells);
  first->aux = kContList;
  ctx->descTop -= kDescWords * (n - 1);
  return kOk;
}

// Takes a1 ... ak with the list l on top, n = k + 1 values in all. The items are packed into a
// list of their own, which join then puts in front of l. With n = 1 that list is empty, and a cell
// array l still comes out as a list.
Status prependtolist(InterpreterContext* ctx, int n) {
  if (n < 1) return kErrTooFewArgin;
  if (!IsListOrCell(*DescAt(ctx, 0))) return kErrWrongArgType;
  if (n > 1) BuryTopValue(ctx, n);  // l a1 ... ak
  Status status = MakeList(ctx, n - 1, false, nullptr, 0);
  if (status != 0) return status;
  RollValues(ctx, 2, 1);  // {a1 ... ak} l
  return join(ctx, 2);
}

// Arguments are the dimensions, optionally followed by a class name, which is then the top value.
// The name is taken off first so that only dimensions are left for GetDimensionArgs.
Status BuildConstantArray(InterpreterContext* ctx, ConstantFill selector, int nargin) {
  if (selector != ConstantFill::kZeros && selector != ConstantFill::kOnes &&
      selector != ConstantFill::kEye) {
    return kErrIllegal;
  }
  if (nargin < 0) nargin = 0;
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  const NumericClassRow* cls = &kNumericClassTable[8];  // double
  if (nargin >= 1 && IsCharArg(ctx, 0)) {
    char name[16];
    int32_t length = 0;
    status = GetStringArgToBuffer(ctx, 0, name, sizeof name, &length);
    // A text too long for the buffer can't be a class name, the longest of which has six
    // characters, so it gets the same error as any other unknown name.
    if (status == kErrObjTooLarge) return kErrUnknownOpt;
    if (status != 0) return status;
    cls = FindNumericClass(name, length);
    if (cls == nullptr) return kErrUnknownOpt;
    PopValues(ctx, 1);
    --nargin;
  }
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  status = GetDimensionArgs(ctx, nargin, ArgsOf(ctx, nargin).At(0), &ndims, dims, nullptr);
  if (status != 0) return AsArgTypeError(status);
  if (selector == ConstantFill::kEye && ndims > 2) return kErrBadSize;
  // The dimensions are already copied into dims, so the arguments can go before the allocation and
  // the result needs no moving down.
  PopValues(ctx, nargin);
  return AllocConstant(ctx, *cls, ndims, dims, selector);
}

Status cell(InterpreterContext* ctx, int nargin) {
  if (nargin < 0) nargin = 0;
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  Status status = GetDimensionArgs(ctx, nargin, ArgsOf(ctx, nargin).At(0), &ndims, dims, nullptr);
  if (status != 0) return AsArgTypeError(status);
  status = PushEmptyCellArray(ctx, ndims, dims);
  if (status != 0) return status;
  // Unlike BuildConstantArray, the arguments stay below the result until it exists, and are
  // dropped from under it here.
  return DropBelowResults(ctx, 1, nargin);
}

// The real part lies below the imaginary part on the stack. Both must be of class double, and only
// their real data is read. Both arguments are dropped after the copy, because a and b point into
// them.
Status complex(InterpreterContext* ctx) {
  ArrayView re;
  ArrayView im;
  Status status = ReadArrayView(ctx, 1, &re);
  if (status != 0) return AsArgTypeError(status);
  status = ReadArrayView(ctx, 0, &im);
  if (status != 0) return AsArgTypeError(status);
  if (re.cls != ArrayClass::kDouble || im.cls != ArrayClass::kDouble) return kErrWrongArgType;
  ElementwiseShape shape;
  status = CommonElementwiseShape(re, im, &shape);
  if (status != 0) return status;
  double* outRe = nullptr;
  double* outIm = nullptr;
  status = AllocDoubleArray(ctx, shape.ndims, shape.dims, &outRe, &outIm);
  if (status != 0) return status;
  const double* a = static_cast<const double*>(re.real);
  const double* b = static_cast<const double*>(im.real);
  const bool aScalar = re.numel == 1;
  const bool bScalar = im.numel == 1;
  for (int64_t i = 0; i < shape.numel; ++i) {
    // A one-element argument is repeated over the whole result: a 1x3 real part with a scalar
    // imaginary part reads a[0], a[1], a[2] but b[0] three times.
    outRe[i] = a[aScalar ? 0 : i];
    outIm[i] = b[bScalar ? 0 : i];
  }
  return DropBelowResults(ctx, 1, 2);
}

// Works inside the argument's own storage and pushes nothing, so the result keeps the argument's
// dimensions.
Status imag(InterpreterContext* ctx) {
  ArrayView v;
  const Status status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return AsArgTypeError(status);
  if (v.cls != ArrayClass::kDouble) return kErrWrongArgType;
  const size_t bytes = static_cast<size_t>(v.numel) * 8;
  if (v.imag == nullptr) {
    std::memset(v.real, 0, bytes);
    return kOk;
  }
  // The imaginary data must be copied over the real data before DropImaginaryPart gives it up.
  std::memmove(v.real, v.imag, bytes);
  return DropImaginaryPart(ctx);
}

// The doors of the shape queries and the filled arrays: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kShapeDoors[] = {
    Door("join", kOpJoin, 139, CountAtLeast(0), 1,
         DOOR_OPERATION(join(ctx, OperationInputs(instr)))),
    Door("cell", kOpCell, 26, CountRange(1, 16), 1,
         DOOR_OPERATION(cell(ctx, OperationInputs(instr)))),
    Door("zeros", kOpZeros, 280, CountRange(1, 16), 1,
         DOOR_OPERATION(BuildConstantArray(ctx, ConstantFill::kZeros, OperationInputs(instr)))),
    Door("ones", kOpOnes, 186, CountRange(1, 16), 1,
         DOOR_OPERATION(BuildConstantArray(ctx, ConstantFill::kOnes, OperationInputs(instr)))),
    Door("eye", kOpEye, 64, CountRange(1, 3), 1,
         DOOR_OPERATION(BuildConstantArray(ctx, ConstantFill::kEye, OperationInputs(instr)))),
    Door("ndims", kOpNDims, 178, 1, 1, DOOR_OPERATION(ndims(ctx)), RestrictedUse::kQuick,
         kOpSharedInputs),
    Door("size", kOpSize, 228, CountRange(1, 2), CountRange(1, 16),
         DOOR_OPERATION(size(ctx, OperationInputs(instr), OperationOutputs(instr))),
         RestrictedUse::kQuick, kOpSharedInputs),
    Door("length", kOpLength, 146, 1, 1, DOOR_OPERATION(PushLengthOrNumel(ctx, CountKind::kLength)),
         RestrictedUse::kQuick, kOpSharedInputs),
    Door("numel", kOpNumel, 185, 1, 1, DOOR_OPERATION(PushLengthOrNumel(ctx, CountKind::kNumel)),
         RestrictedUse::kQuick, kOpSharedInputs),
    Door("complex", kOpComplex, 32, 2, 1, DOOR_OPERATION(complex(ctx))),
    Door("imag", kOpImag, 97, 1, 1, DOOR_OPERATION(imag(ctx))),
    Door("isempty", kOpIsEmpty, 117, 1, 1, DOOR_OPERATION(isempty(ctx)), RestrictedUse::kQuick,
         kOpSharedInputs),
};

// constinit makes the compiler refuse the set unless it is initialized at compile time, so its use
// doesn't depend on the order of static initialization. In the table, the operations marked
// kOpSharedInputs only read their arguments; join and imag write into theirs and carry no such
// mark.
constinit const OperationDoorSet kShapeDoorSet = DoorSetOf(kShapeDoors);

}  // namespace kx
