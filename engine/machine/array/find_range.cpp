// Arrays built from positions: find (positions of the nonzero elements),
// the ranges start:step:end of the colon operator in every class, and the
// magic squares.
//
// Linear positions follow the storage order (row by row inside each page),
// so the row and column of position p in a matrix of c columns are
// p div c and p mod c. Element k (from 0) of a floating range is
// start + k·step; integer ranges add the step in their class's width.
#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/context.h"
#include "engine/machine/convert.h"
#include "engine/status/kernel_stop.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_like.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "engine/array_kernels/nonzero_positions.h"

namespace kx {

namespace {

// The elements of x as the position kernels read them.
NonzeroElements NonzeroElementsOf(const ArrayView& x) {
  NonzeroTest test = NonzeroTest::kBytes;
  if (x.cls == ArrayClass::kDouble) test = NonzeroTest::kDouble;
  if (x.cls == ArrayClass::kSingle) test = NonzeroTest::kSingle;
  return {x.real, x.imag, x.numel, x.elementBytes, test};
}

// Makes the top value a plain row (row) or column of the k doubles that
// already lie at the start of its cells, dropping the rest of them.
void KeepTopAsPositions(InterpreterContext* ctx, int64_t k, bool row) {
  const auto start = static_cast<int32_t>(DataAt(ctx, 0) - ctx->dataBase);
  ValueDescriptor* d = DescAt(ctx, 0);
  d->flags = kFlagPlain;
  d->cells = static_cast<int32_t>(k);
  d->aux = k == 0 ? 0 : row ? static_cast<int32_t>(k) : 1;
  ctx->dataTop = start + static_cast<int32_t>(k);
}

// Replaces the argument x on top by the positions of its nonzero elements
// from position from, k of them, written where its cells begin so that the
// result is not moved: over the elements themselves when they are 8 bytes
// wide (a position never overtakes the elements still to be read; k may
// then be a bound, the list ending with the elements), else from a copy of
// the elements above the result when that copy is smaller than the result
// (and fits); otherwise the positions are pushed and moved down.
Status ReplaceByPositions(InterpreterContext* ctx, const ArrayView& x, int64_t from, int64_t k,
                          bool row) {
  const NonzeroElements elements = NonzeroElementsOf(x);
  double* start = DataAt(ctx, 0);
  if (x.elementBytes == 8) {
    KeepTopAsPositions(ctx, ListNonzeroPositions(elements, from, k, start), row);
    return kOk;
  }
  const int64_t partBytes = x.numel * x.elementBytes;
  const int64_t bytes = x.imag != nullptr ? 2 * partBytes : partBytes;
  const int64_t argCells = DescAt(ctx, 0)->cells;
  const int64_t copyAt = k > argCells ? k : argCells;
  if (bytes < 8 * k && copyAt - argCells + (bytes + 7) / 8 <= FreeDataCells(ctx)) {
    auto* copy = reinterpret_cast<uint8_t*>(start + copyAt);
    std::memcpy(copy, x.real, static_cast<size_t>(partBytes));
    NonzeroElements copied = elements;
    copied.re = copy;
    if (x.imag != nullptr) {
      std::memcpy(copy + partBytes, x.imag, static_cast<size_t>(partBytes));
      copied.im = copy + partBytes;
    }
    KeepTopAsPositions(ctx, ListNonzeroPositions(copied, from, k, start), row);
    return kOk;
  }
  const int32_t dims[2] = {row ? 1 : static_cast<int32_t>(k), row ? static_cast<int32_t>(k) : 1};
  double* out = nullptr;
  const Status status = AllocDoubleArray(ctx, 2, dims, &out, nullptr);
  if (status != 0) return status;
  ListNonzeroPositions(elements, from, k, out);
  return DropBelowResults(ctx, 1, 1);
}

// The direction argument of find: 'f' first, 'l' last, '' first.
Status ReadFindDirection(InterpreterContext* ctx, bool* last) {
  if (!IsCharArg(ctx, 0)) return kErrWrongType;
  char16_t* units = nullptr;
  int32_t length = 0;
  const Status status = GetWideStringArg(ctx, 0, &units, &length);
  if (status != 0) return status;
  *last = false;
  if (length > 0) {
    if (units[0] == u'l') {
      *last = true;
    } else if (units[0] != u'f') {
      return kErrUnknownOpt;
    }
  }
  PopValues(ctx, 1);
  return kOk;
}

// --- integer ranges ------------------------------------------------------------------

// The value of an integer element, as magnitude and sign, read signed or
// unsigned.
struct Magnitude {
  bool negative;
  uint64_t value;
};

Magnitude ReadMagnitude(const void* data, int32_t width, bool asSigned) {
  uint64_t bits = 0;
  std::memcpy(&bits, data, static_cast<size_t>(width));
  if (!asSigned) return {false, bits};
  const int shift = 64 - 8 * width;
  const int64_t s = shift > 0 ? static_cast<int64_t>(bits << shift) >> shift
                              : static_cast<int64_t>(bits);
  if (s >= 0) return {false, static_cast<uint64_t>(s)};
  return {true, 0u - static_cast<uint64_t>(s)};
}

// b - a as magnitude and sign, in the class's signedness.
Magnitude Difference(const void* a, const void* b, int32_t width, bool isUnsigned) {
  const Magnitude ma = ReadMagnitude(a, width, !isUnsigned);
  const Magnitude mb = ReadMagnitude(b, width, !isUnsigned);
  if (ma.negative == mb.negative) {
    if (mb.value >= ma.value) return {ma.negative, mb.value - ma.value};
    return {!ma.negative, ma.value - mb.value};
  }
  return {mb.negative, ma.value + mb.value};  // opposite signs: the magnitudes add
}

Status PushIntegerRange(InterpreterContext* ctx, int nargin, bool stepSigned) {
  ArrayView a;
  ArrayView s;
  ArrayView b;
  // a:b or a:s:b
  const Args args = ArgsOf(ctx, nargin);
  Status status = ReadArrayView(ctx, args.At(0), &a);
  if (status == 0) status = ReadArrayView(ctx, args.At(nargin == 3 ? 2 : 1), &b);
  if (status == 0 && nargin == 3) status = ReadArrayView(ctx, args.At(1), &s);
  if (status != 0) return AsArgTypeError(status);
  if (a.numel != 1 || b.numel != 1 || (nargin == 3 && s.numel != 1)) return kErrNonScalarArg;
  const int32_t w = a.elementBytes;
  const bool isUnsigned = IsUnsignedCode(a.code);
  uint64_t stepBits = 1;
  Magnitude step{false, 1};
  if (nargin == 3) {
    std::memcpy(&stepBits, s.real, static_cast<size_t>(w));
    step = ReadMagnitude(s.real, w, !isUnsigned || stepSigned);
    if (w < 8) stepBits &= (uint64_t{1} << (8 * w)) - 1;
    if (step.value == 0) return kErrDataOverflow;
  }
  const Magnitude d = Difference(a.real, b.real, w, isUnsigned);
  // (b - a) / step + 1 when the end lies at or beyond the start in the
  // step's direction; an end behind the start, by however little, gives no
  // element, as the double range and a loop over it do.
  const uint64_t q = d.value / step.value;
  int64_t count = 0;
  if (d.value == 0 || d.negative == step.negative) {
    if (q >= static_cast<uint64_t>(kMaxIntegerElements)) return kErrDataOverflow;
    count = static_cast<int64_t>(q) + 1;
  }
  const int32_t dims[2] = {count > 0 ? 1 : 0, static_cast<int32_t>(count)};
  void* out = nullptr;
  status = AllocIntegerArray(ctx, 2, dims, w, isUnsigned, &out);
  if (status != 0) return status;
  uint64_t x = 0;
  std::memcpy(&x, a.real, static_cast<size_t>(w));
  for (int64_t i = 0; i < count; ++i, x += stepBits) {
    std::memcpy(static_cast<uint8_t*>(out) + i * w, &x, static_cast<size_t>(w));
  }
  return DropBelowResults(ctx, 1, nargin);
}

// Double-scalar operands of colon: start, step, end with both parts.
struct ScalarOperands {
  double re[3];
  double im[3];
  bool complex;
};

// The slot of argument k of nargin: the first is the start, the last the
// end, and a middle one the step.
int OperandSlot(int k, int nargin) {
  if (k == 0) return 0;
  return k + 1 == nargin ? 2 : 1;
}

bool ReadPlainScalars(InterpreterContext* ctx, int nargin, ScalarOperands* ops) {
  ops->complex = false;
  ops->re[1] = 1;
  ops->im[1] = 0;
  const Args args = ArgsOf(ctx, nargin);
  for (int k = 0; k < nargin; ++k) {
    const int position = args.At(k);
    const ValueDescriptor d = *DescAt(ctx, position);
    if (!IsPlainDouble(d.flags) || d.cells != (d.flags == kFlagComplex ? 2 : 1)) return false;
    const int slot = OperandSlot(k, nargin);
    const double* data = DataAt(ctx, position);
    ops->re[slot] = data[0];
    ops->im[slot] = d.flags == kFlagComplex ? data[1] : 0;
    ops->complex = ops->complex || d.flags == kFlagComplex;
  }
  return true;
}

bool ReadSingleScalars(InterpreterContext* ctx, int nargin, ScalarOperands* ops, Status* status) {
  ops->complex = false;
  ops->re[1] = 1;
  ops->im[1] = 0;
  const Args args = ArgsOf(ctx, nargin);
  for (int k = 0; k < nargin; ++k) {
    const int position = args.At(k);
    ArrayView v;
    if (ReadArrayView(ctx, position, &v) != 0 || v.cls != ArrayClass::kSingle) return false;
    if (v.numel != 1) {
      *status = kErrNonScalarArg;
      return true;
    }
    const int slot = OperandSlot(k, nargin);
    ops->re[slot] = static_cast<const float*>(v.real)[0];
    ops->im[slot] = v.imag != nullptr ? static_cast<const float*>(v.imag)[0] : 0;
    ops->complex = ops->complex || v.complex;
  }
  *status = kOk;
  return true;
}

Status PushScalarRange(InterpreterContext* ctx, const ScalarOperands& ops, int single) {
  if (ops.complex) {
    return PushComplexRange(ctx, ops.re[0], ops.im[0], ops.re[1], ops.im[1], ops.re[2], ops.im[2],
                            single);
  }
  return PushRealRange(ctx, ops.re[0], ops.re[1], ops.re[2], single);
}

// --- magic squares -----------------------------------------------------------------------

void SwapCells(double* square, int64_t i, int64_t j) {
  const double t = square[i];
  square[i] = square[j];
  square[j] = t;
}

}  // namespace

Status find(InterpreterContext* ctx, int nargin, int nargout) {
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 3) return kErrTooManyArgin;
  if (nargout < 1) nargout = 1;
  if (nargout > 3) return kErrTooManyArgout;
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  bool last = false;
  if (nargin == 3) {
    status = ReadFindDirection(ctx, &last);
    if (status != 0) return status;
  }
  int64_t limit = -1;
  if (nargin >= 2) {
    int32_t n = 0;
    status = GetIntegerArg(ctx, 0, false, &n);
    if (status != 0) return status;
    limit = n;
    PopValues(ctx, 1);
  }
  ArrayView x;
  status = ReadArrayView(ctx, 0, &x);
  if (status != 0) return AsArgTypeError(status);
  const bool row = x.ndims == 2 && x.dims[0] == 1;
  if (x.ndims > 2 && nargout >= 2) return kErrBadSize;
  const NonzeroElements elements = NonzeroElementsOf(x);
  // With 'l' the positions begin at the k-th nonzero element from the end,
  // otherwise at the first one. A single result over 8-byte elements is
  // listed in place without counting first: k is then only a bound.
  int64_t k = limit >= 0 && limit < x.numel ? limit : x.numel;
  int64_t from = 0;
  if (last) {
    from = LastNonzerosFrom(elements, limit, &k);
  } else if (nargout > 1 || x.elementBytes != 8) {
    k = CountNonzeros(elements, limit);
  }
  if (nargout == 1) return ReplaceByPositions(ctx, x, from, k, row);
  const int32_t dims[2] = {row ? 1 : static_cast<int32_t>(k), row ? static_cast<int32_t>(k) : 1};
  const int32_t cols = x.ndims >= 2 ? x.dims[1] : 1;
  void* valuesRe = nullptr;
  void* valuesIm = nullptr;
  if (nargout == 3) {
    status = AllocArrayLike(ctx, x, 2, dims, x.complex, &valuesRe, &valuesIm);
    if (status != 0) return status;
  }
  double* columns = nullptr;
  status = AllocDoubleArray(ctx, 2, dims, &columns, nullptr);
  if (status != 0) return status;
  double* rows = nullptr;
  status = AllocDoubleArray(ctx, 2, dims, &rows, nullptr);
  if (status != 0) return status;
  ListNonzeroPositions(elements, from, k, rows);
  const int32_t w = x.elementBytes;
  for (int64_t j = 0; j < k; ++j) {
    const auto p = static_cast<int64_t>(rows[j]) - 1;
    rows[j] = static_cast<double>(p / cols + 1);
    columns[j] = static_cast<double>(p % cols + 1);
    if (valuesRe != nullptr) {
      std::memcpy(static_cast<uint8_t*>(valuesRe) + j * w,
                  static_cast<const uint8_t*>(x.real) + p * w, static_cast<size_t>(w));
      if (valuesIm != nullptr) {
        std::memcpy(static_cast<uint8_t*>(valuesIm) + j * w,
                    static_cast<const uint8_t*>(x.imag) + p * w, static_cast<size_t>(w));
      }
    }
  }
  return DropBelowResults(ctx, nargout, 1);
}

Status PushComplexRange(InterpreterContext* ctx, double startRe, double startIm, double stepRe,
                        double stepIm, double endRe, double endIm, int single_flag) {
  const bool single = single_flag != 0;
  if (startRe == endRe && startIm == endIm) {
    if (!single) return PushComplexScalar(ctx, startRe, startIm);
    const int32_t dims[2] = {1, 1};
    float* re = nullptr;
    float* im = nullptr;
    const Status status = AllocSingleArray(ctx, 2, dims, &re, startIm != 0 ? &im : nullptr);
    if (status != 0) return status;
    re[0] = DoubleToSingle(startRe);
    if (im != nullptr) im[0] = DoubleToSingle(startIm);
    return kOk;
  }
  // The count is that of the leading points start + k·step (the elements
  // themselves) whose offset to the end does not point against the step.
  // Points fit while they and a block header do: one cell per single
  // point, two per double point.
  const int64_t cells = int64_t{FreeDataCells(ctx)} - 4;
  const int64_t room = single ? cells : cells / 2;
  int64_t n = 0;
  for (;;) {
    const double k = static_cast<double>(n);
    const double pr = startRe + k * stepRe;
    const double pi = startIm + k * stepIm;
    if (!((endRe - pr) * stepRe + (endIm - pi) * stepIm >= 0)) break;
    if (++n > room) return kErrDataOverflow;
    if (n > kMaxFloatElements) return kErrObjTooLarge;
  }
  if (n == 0) return PushEmptyMatrix(ctx);
  const int32_t dims[2] = {1, static_cast<int32_t>(n)};
  if (single) {
    float* re = nullptr;
    float* im = nullptr;
    const Status status = AllocSingleArray(ctx, 2, dims, &re, &im);
    if (status != 0) return status;
    for (int32_t i = 0; i < dims[1]; ++i) {
      const double k = i;
      re[i] = DoubleToSingle(startRe + k * stepRe);
      im[i] = DoubleToSingle(startIm + k * stepIm);
    }
    return kOk;
  }
  double* re = nullptr;
  double* im = nullptr;
  const Status status = AllocMatrix(ctx, 1, dims[1], &re, &im);
  if (status != 0) return status;
  for (int32_t i = 0; i < dims[1]; ++i) {
    const double k = i;
    re[i] = startRe + k * stepRe;
    im[i] = startIm + k * stepIm;
  }
  return kOk;
}

Status colon(InterpreterContext* ctx, int nargin) {
  if (nargin < 2) return kErrTooFewArgin;
  if (nargin > 3) return kErrTooManyArgin;
  bool stepSigned = false;
  if (nargin == 3) {
    ArrayView s;
    stepSigned = ReadArrayView(ctx, 1, &s) == 0 && s.cls == ArrayClass::kInteger &&
                 s.kind == kBlockNumericArray && !IsUnsignedCode(s.code);
  }
  Status status = ConvertArgsToCommonClass(ctx, nargin);
  if (status != 0) return AsArgTypeError(status);
  ScalarOperands ops;
  if (ReadPlainScalars(ctx, nargin, &ops)) {
    status = PushScalarRange(ctx, ops, 0);
    if (status != 0) return status;
    return DropBelowResults(ctx, 1, nargin);
  }
  ArrayView first;
  if (ReadArrayView(ctx, ArgsOf(ctx, nargin).At(0), &first) == 0 &&
      first.cls == ArrayClass::kInteger) {
    return PushIntegerRange(ctx, nargin, stepSigned);
  }
  if (ReadSingleScalars(ctx, nargin, &ops, &status)) {
    if (status != 0) return status;
    status = PushScalarRange(ctx, ops, 1);
    if (status != 0) return status;
    return DropBelowResults(ctx, 1, nargin);
  }
  return kErrWrongType;
}

void BuildOddMagicSquare(int32_t m, double* block, int32_t rowLength) {
  const int64_t total = int64_t{m} * m;
  int64_t r = 0;
  int64_t c = (m - 1) / 2;  // row 1, column (m + 1) / 2 counted from 1
  for (int64_t k = 1; k <= total; ++k) {
    if (KernelShouldStopAt(k)) return;
    block[r * rowLength + c] = static_cast<double>(k);
    if (k % m == 0) {
      r = (r + 1) % m;  // the next cell up and right is taken: one row down instead
    } else {
      r = (r + m - 1) % m;
      c = (c + 1) % m;
    }
  }
}

void BuildMagicSquare(int32_t n, double* square) {
  const int64_t nn = n;
  if (n % 2 == 1) {
    BuildOddMagicSquare(n, square, n);
    return;
  }
  if (n % 4 == 0) {
    for (int64_t i = 0; i < nn; ++i) {
      if (KernelShouldStop()) return;
      const bool rowEdge = i % 4 == 0 || i % 4 == 3;
      for (int64_t j = 0; j < nn; ++j) {
        const bool colEdge = j % 4 == 0 || j % 4 == 3;
        const int64_t k = i * nn + j;
        square[k] = static_cast<double>(rowEdge != colEdge ? k + 1 : nn * nn - k);
      }
    }
    return;
  }
  const int64_t m = nn / 2;
  const double mm = static_cast<double>(m * m);
  BuildOddMagicSquare(static_cast<int32_t>(m), square, n);
  if (KernelShouldStop()) return;
  for (int64_t i = 0; i < m; ++i) {
    if (KernelShouldStop()) return;
    for (int64_t j = 0; j < m; ++j) {
      const double a = square[i * nn + j];
      square[i * nn + j + m] = a + 2 * mm;        // top right
      square[(i + m) * nn + j] = a + 3 * mm;      // bottom left
      square[(i + m) * nn + j + m] = a + mm;      // bottom right
    }
  }
  const int64_t k = (m - 1) / 2;
  for (int64_t i = 0; i < m; ++i) {
    for (int64_t j = 0; j < k; ++j) SwapCells(square, i * nn + j, (i + m) * nn + j);
  }
  SwapCells(square, k * nn, (m + k) * nn);
  SwapCells(square, k * nn + k, (m + k) * nn + k);
  for (int64_t i = 0; i < m; ++i) {
    for (int64_t j = nn - k + 1; j < nn; ++j) SwapCells(square, i * nn + j, (i + m) * nn + j);
  }
}

Status magic(InterpreterContext* ctx) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (!IsPlainDouble(d.flags) || d.cells != (d.flags == kFlagComplex ? 2 : 1)) {
    return kErrWrongArgType;
  }
  const double x = DataAt(ctx, 0)[0];
  if (x > 16383) return kErrObjTooLarge;
  const int32_t n = x >= 1 ? static_cast<int32_t>(x) : 0;  // NaN and below 1: empty
  double* square = nullptr;
  const Status status = AllocMatrix(ctx, n, n, &square, nullptr);
  if (status != 0) return status;
  if (n > 0) BuildMagicSquare(n, square);
  return DropBelowResults(ctx, 1, 1);
}

// The doors of magic, colon and find: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kFindRangeDoors[] = {
    Door("magic", kOpMagic, 157, 1, 1, DOOR_OPERATION(magic(ctx)), RestrictedUse::kLong),
    Door("colon", kOpColon, 31, CountRange(2, 3), 1,
         DOOR_OPERATION(colon(ctx, OperationInputs(instr)))),
    Door("find", kOpFind, 74, CountRange(1, 3), CountRange(1, 3),
         DOOR_OPERATION(find(ctx, OperationInputs(instr), OperationOutputs(instr))),
         RestrictedUse::kQuick, kOpSharedInputs),
};

constinit const OperationDoorSet kFindRangeDoorSet = DoorSetOf(kFindRangeDoors);

}  // namespace kx
