// Function application: the callback loops of arrayfun, map, cellfun,
// apply and fevalx.
//
// Each builtin is entered twice over: with its arguments (nargin >= 0) it
// checks them, pushes its state and the first call's arguments and asks for
// the call; with nargin = -1 - r it finds the call's r results on top of
// the state it left, stores them and either asks for the next call or
// removes its state from under its outputs. The state lies on the stack in
// a fixed order (see each loop), so every value of it is found by position;
// the few counters are values of the language (int32 or double scalars).
#include "engine/machine/apply.h"

#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/builtin_records.h"
#include "engine/machine/container_builtins.h"
#include "engine/values/containers.h"
#include "engine/machine/convert.h"
#include "engine/values/element_walk.h"
#include "engine/machine/frames.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/values/shares.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/subscript.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/calls/lookup.h"
#include "engine/machine/array/array_ops.h"

namespace kx {

namespace {

constexpr int32_t kMaxApplyOutputs = 65536;
constexpr int32_t kMaxDeclaredOutputs = 256;

// The function comes first and the operands A1 ... An follow it: n counts
// the operands.
int OperandCount(int nargin) { return nargin - 1; }

// --- counters kept on the stack -----------------------------------------------------

Status PushInt32Scalar(InterpreterContext* ctx, int32_t value) {
  const int32_t dims[2] = {1, 1};
  void* data = nullptr;
  Status status = AllocIntegerArray(ctx, 2, dims, 4, false, &data);
  if (status == 0) std::memcpy(data, &value, sizeof value);
  return status;
}

int32_t* Int32ScalarAt(InterpreterContext* ctx, int position) {
  int32_t ndims = 0, numel = 0, size = 0;
  int32_t dims[kMaxDims];
  bool isUnsigned = false;
  void* data = nullptr;
  if (GetIntegerArrayArg(ctx, position, &ndims, dims, &numel, &size, &isUnsigned, &data) != 0 ||
      numel != 1 || size != 4 || isUnsigned) {
    return nullptr;
  }
  return static_cast<int32_t*>(data);
}

// A count kept as a double scalar; false for anything else.
bool ReadCount(InterpreterContext* ctx, int position, int64_t* value) {
  double x = 0.0;
  int32_t v = 0;
  if (GetRealScalarArg(ctx, position, &x) != 0 || !DoubleToInt32Exact(x, &v) || v < 0) {
    return false;
  }
  *value = v;
  return true;
}

void WriteCount(InterpreterContext* ctx, int position, int64_t value) {
  StoreF64(DataAt(ctx, position), static_cast<double>(value));
}

// --- shapes ---------------------------------------------------------------------------

// The size of a value as arrayfun, cellfun and fevalx compare and allocate
// it: at least two dimensions, a list or structure counting as 1 x numel.
struct Shape {
  int32_t ndims = 2;
  int32_t dims[kMaxDims] = {1, 1};
  int32_t numel = 1;
};

Status ReadShape(InterpreterContext* ctx, int position, Shape* s) {
  Status status = GetArgDims(ctx, position, &s->ndims, s->dims, &s->numel);
  if (status != 0) return status;
  if (s->ndims < 2) s->ndims = 2;
  return kOk;
}

int32_t DimOf(const Shape& s, int32_t j) { return j < s.ndims ? s.dims[j] : 1; }

bool SameShape(const Shape& a, const Shape& b) {
  if (a.ndims != b.ndims) return false;
  for (int32_t j = 0; j < a.ndims; ++j) {
    if (a.dims[j] != b.dims[j]) return false;
  }
  return true;
}

// --- results --------------------------------------------------------------------------

enum class ScalarClass { kDouble, kSingle, kInteger };

// One result of arrayfun or cellfun: a one-element numeric, char or
// logical value.
struct ScalarResult {
  ScalarClass cls = ScalarClass::kDouble;
  double re = 0.0, im = 0.0;
  float singleRe = 0.0f, singleIm = 0.0f;
  uint8_t bytes[8] = {};
  int32_t size = 0;
  bool isUnsigned = false;
  int32_t blockKind = kBlockNumericArray;
};

// nonScalar for a numeric, char or logical value of another element count,
// wrongKind for any other value.
Status ReadScalarResult(InterpreterContext* ctx, int position, Status nonScalar, Status wrongKind,
                        ScalarResult* r) {
  int32_t ndims = 0, numel = 0;
  int32_t dims[kMaxDims];
  double* re = nullptr;
  double* im = nullptr;
  if (GetDoubleArrayArg(ctx, position, &ndims, dims, &numel, &re, &im) == 0) {
    if (numel != 1) return nonScalar;
    r->cls = ScalarClass::kDouble;
    r->re = re[0];
    r->im = im != nullptr ? im[0] : 0.0;
    return kOk;
  }
  float* sre = nullptr;
  float* sim = nullptr;
  if (GetSingleArrayArg(ctx, position, &ndims, dims, &numel, &sre, &sim) == 0) {
    if (numel != 1) return nonScalar;
    r->cls = ScalarClass::kSingle;
    r->singleRe = sre[0];
    r->singleIm = sim != nullptr ? sim[0] : 0.0f;
    return kOk;
  }
  void* data = nullptr;
  int32_t size = 0;
  bool isUnsigned = false;
  if (GetIntegerArrayArg(ctx, position, &ndims, dims, &numel, &size, &isUnsigned, &data) == 0) {
    if (numel != 1) return nonScalar;
    if (size < 1 || size > 8) return wrongKind;
    r->cls = ScalarClass::kInteger;
    std::memcpy(r->bytes, data, static_cast<size_t>(size));
    r->size = size;
    r->isUnsigned = isUnsigned;
    r->blockKind = DescAt(ctx, position)->aux;
    return kOk;
  }
  return wrongKind;
}

// Stores a result at element `index` of the output array at `position`;
// kErrWrongType when the result's class is not the array's.
Status StoreResult(InterpreterContext* ctx, int position, int64_t index, const ScalarResult& r) {
  int32_t ndims = 0, numel = 0;
  int32_t dims[kMaxDims];
  double* re = nullptr;
  double* im = nullptr;
  if (GetDoubleArrayArg(ctx, position, &ndims, dims, &numel, &re, &im) == 0) {
    if (r.cls != ScalarClass::kDouble) return kErrWrongType;
    if (index < 0 || index >= numel || im == nullptr) return kErrIllegal;
    re[index] = r.re;
    im[index] = r.im;
    return kOk;
  }
  float* sre = nullptr;
  float* sim = nullptr;
  if (GetSingleArrayArg(ctx, position, &ndims, dims, &numel, &sre, &sim) == 0) {
    if (r.cls != ScalarClass::kSingle) return kErrWrongType;
    if (index < 0 || index >= numel || sim == nullptr) return kErrIllegal;
    sre[index] = r.singleRe;
    sim[index] = r.singleIm;
    return kOk;
  }
  void* data = nullptr;
  int32_t size = 0;
  bool isUnsigned = false;
  if (GetIntegerArrayArg(ctx, position, &ndims, dims, &numel, &size, &isUnsigned, &data) != 0) {
    return kErrIllegal;
  }
  if (r.cls != ScalarClass::kInteger || r.size != size || r.isUnsigned != isUnsigned) {
    return kErrWrongType;
  }
  if (index < 0 || index >= numel) return kErrIllegal;
  std::memcpy(static_cast<uint8_t*>(data) + index * size, r.bytes, static_cast<size_t>(size));
  return kOk;
}

// Pushes the output array of the given shape that the first result starts:
// double and single outputs complex (so that any later call may add an
// imaginary part), integer-coded ones of the result's element size,
// signedness and kind; all zero, then the result at element 0.
Status PushOutputArray(InterpreterContext* ctx, const Shape& shape, const ScalarResult& r) {
  const size_t n = static_cast<size_t>(shape.numel);
  Status status = kOk;
  switch (r.cls) {
    case ScalarClass::kDouble: {
      double* re = nullptr;
      double* im = nullptr;
      status = AllocDoubleArray(ctx, shape.ndims, shape.dims, &re, &im);
      if (status == 0) {
        std::memset(re, 0, n * 8);
        if (im != nullptr) std::memset(im, 0, n * 8);
      }
      break;
    }
    case ScalarClass::kSingle: {
      float* re = nullptr;
      float* im = nullptr;
      status = AllocSingleArray(ctx, shape.ndims, shape.dims, &re, &im);
      if (status == 0) {
        std::memset(re, 0, n * 4);
        if (im != nullptr) std::memset(im, 0, n * 4);
      }
      break;
    }
    case ScalarClass::kInteger: {
      void* data = nullptr;
      if (r.blockKind == kBlockCharArray) {
        char16_t* units = nullptr;
        status = AllocCharArray(ctx, shape.ndims, shape.dims, &units);
        data = units;
      } else if (r.blockKind == kBlockLogicalArray) {
        uint8_t* flags = nullptr;
        status = AllocLogicalArray(ctx, shape.ndims, shape.dims, &flags);
        data = flags;
      } else {
        status = AllocIntegerArray(ctx, shape.ndims, shape.dims, r.size, r.isUnsigned, &data);
      }
      if (status == 0) std::memset(data, 0, n * static_cast<size_t>(r.size));
      break;
    }
  }
  if (status != 0) return status;
  return StoreResult(ctx, 0, 0, r);
}

// A double or single array on top whose imaginary parts are all zero
// becomes real.
Status DropZeroImaginaryPart(InterpreterContext* ctx) {
  int32_t ndims = 0, numel = 0;
  int32_t dims[kMaxDims];
  double* re = nullptr;
  double* im = nullptr;
  if (GetDoubleArrayArg(ctx, 0, &ndims, dims, &numel, &re, &im) == 0) {
    if (im == nullptr) return kOk;
    for (int32_t i = 0; i < numel; ++i) {
      if (im[i] != 0.0) return kOk;
    }
    return DropImaginaryPart(ctx);
  }
  float* sre = nullptr;
  float* sim = nullptr;
  if (GetSingleArrayArg(ctx, 0, &ndims, dims, &numel, &sre, &sim) == 0) {
    if (sim == nullptr) return kOk;
    for (int32_t i = 0; i < numel; ++i) {
      if (sim[i] != 0.0f) return kOk;
    }
    return DropImaginaryPart(ctx);
  }
  return kOk;
}

// --- operands -------------------------------------------------------------------------

bool IsContainerOfKind(const ValueDescriptor& d, int32_t kind) {
  return d.flags == kFlagContainer && d.aux == kind;
}

bool IsArrayfunOperand(const ValueDescriptor& d) {
  if (IsPlainDouble(d.flags)) return true;
  if (d.flags == kFlagTypedBlock) {
    return d.aux == kBlockNumericArray || d.aux == kBlockCharArray ||
           d.aux == kBlockLogicalArray;
  }
  return IsContainerOfKind(d, kContList) || IsContainerOfKind(d, kContCell) ||
         IsContainerOfKind(d, kContStructArray);
}

// Element `index` (0-based) of an arrayfun operand: a container's element
// itself, an array's element as a 1 x 1 value (complex when the array is).
Status PushOperandElement(InterpreterContext* ctx, int position, int32_t index) {
  if (DescAt(ctx, position)->flags == kFlagContainer) {
    int32_t count = 0;
    return PushElementInOrder(ctx, position, index + 1, &count);
  }
  return PushArrayElement(ctx, position, index, true);
}

// Element count of a container operand of map and cellfun; kErrWrongType for a value
// that is not a list, structure, cell array or structure array.
Status ContainerCount(InterpreterContext* ctx, int position, int32_t* count) {
  const ValueDescriptor d = *DescAt(ctx, position);
  if (d.flags != kFlagContainer || d.aux < kContList || d.aux > kContStructArray) {
    return kErrWrongType;
  }
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  return GetArgDims(ctx, position, &ndims, dims, count);
}

// A single void result counts as none.
int CountResults(InterpreterContext* ctx, int r) {
  if (r == 1 && DescAt(ctx, 0)->flags == kFlagVoid) {
    PopValues(ctx, 1);
    return 0;
  }
  return r;
}

// Moves the top value to the end of the list at `position` (counted with
// the top value), sliding the values between them up by its record header.
Status MoveTopIntoListAt(InterpreterContext* ctx, int position) {
  if (position == 1) return AppendToList(ctx);
  const ValueDescriptor list = *DescAt(ctx, position);
  const ValueDescriptor top = *DescAt(ctx, 0);
  if (!IsContainerOfKind(list, kContList)) return kErrIllegal;
  if (FreeDataCells(ctx) < kElementHeaderCells ||
      int64_t{list.cells} + kElementHeaderCells + top.cells > INT32_MAX) {
    return kErrDataOverflow;
  }
  BuryTopValue(ctx, position);  // the value now lies just above the list
  double* at = DataAt(ctx, position - 1);
  const int64_t moved = (ctx->dataBase + ctx->dataTop) - at;
  std::memmove(at + kElementHeaderCells, at, static_cast<size_t>(moved) * 8);
  const ElementHeader h{top.flags, top.cells, top.aux, 0};
  std::memcpy(at, &h, sizeof h);
  DescAt(ctx, position)->cells += kElementHeaderCells + top.cells;
  int32_t* words = reinterpret_cast<int32_t*>(DescAt(ctx, position - 1));
  std::memmove(words, words + kDescWords,
               static_cast<size_t>(position - 1) * kDescWords * sizeof(int32_t));
  ctx->descTop -= kDescWords;
  ctx->dataTop += kElementHeaderCells;
  return kOk;
}

// --- arrayfun ---------------------------------------------------------------------------
// State, bottom to top: fun, A1 ... An, the output arrays Or ... O1 (after
// the first call), n and the index of the current element (int32 scalars),
// then the call's arguments.

Status EnterArrayfunCall(InterpreterContext* ctx, int n, int32_t index, int outputs,
                         int outputArrays) {
  for (int i = 0; i < n; ++i) {
    // Operand i + 1 lies at the same depth while the arguments grow.
    Status status = PushOperandElement(ctx, 1 + outputArrays + n, index);
    if (status != 0) return status;
  }
  return PrepareFunctionArgCall(ctx, 2 * n + 2 + outputArrays, n, outputs, true);
}

Status FinishArrayfun(InterpreterContext* ctx, int n, int r, int nargout) {
  PopValues(ctx, 2);
  Status status = DropBelowResults(ctx, r, n + 1);
  for (int q = 0; status == 0 && q < r; ++q) {
    RollValues(ctx, r, 1);
    status = DropZeroImaginaryPart(ctx);
  }
  if (status == 0 && r == 0 && nargout < 0) status = PushVoid(ctx);
  return status;
}

Status StartArrayfun(InterpreterContext* ctx, int nargin, int nargout) {
  if (nargin < 2) return kErrTooFewArgin;
  const int n = OperandCount(nargin);
  Shape shape;
  for (int p = n - 1; p >= 0; --p) {
    if (!IsArrayfunOperand(*DescAt(ctx, p))) return kErrWrongArgType;
    Shape s;
    Status status = ReadShape(ctx, p, &s);
    if (status != 0) return status;
    if (p < n - 1 && !SameShape(s, shape)) return kErrIncompSize;
    shape = s;
  }
  const int outputs = nargout < 0 ? 1 : nargout;
  if (shape.numel == 0) {
    PopValues(ctx, nargin);
    for (int k = 0; k < outputs; ++k) {
      Status status = PushEmptyMatrix(ctx);
      if (status != 0) return status;
    }
    return kOk;
  }
  Status status = PushInt32Scalar(ctx, n);
  if (status == 0) status = PushInt32Scalar(ctx, 0);
  if (status != 0) return status;
  return EnterArrayfunCall(ctx, n, 0, outputs, 0);
}

Status ResumeArrayfun(InterpreterContext* ctx, int r, int nargout) {
  const int32_t* nAt = Int32ScalarAt(ctx, r + 1);
  const int32_t* indexAt = Int32ScalarAt(ctx, r);
  if (nAt == nullptr || indexAt == nullptr || *nAt < 1 || *indexAt < 0) return kErrIllegal;
  const int n = *nAt;
  int32_t index = *indexAt;
  for (int j = 0; j < r; ++j) {
    ScalarResult result;
    Status status = ReadScalarResult(ctx, j, kErrNonScalarArg, kErrWrongType, &result);
    if (status != 0) return status;
  }
  if (index == 0) {
    if (nargout > r) return kErrTooManyArgout;
    Shape shape;
    Status status = ReadShape(ctx, r + 2, &shape);  // An
    // Or first, O1 last: result j lies at depth r - 1 when Oj is made.
    for (int j = r; status == 0 && j >= 1; --j) {
      ScalarResult result;
      status = ReadScalarResult(ctx, r - 1, kErrNonScalarArg, kErrWrongType, &result);
      if (status == 0) status = PushOutputArray(ctx, shape, result);
    }
    if (status == 0) status = DropBelowResults(ctx, r, r + 2);
    if (status == 0) status = PushInt32Scalar(ctx, n);
    if (status == 0) status = PushInt32Scalar(ctx, 1);
    if (status != 0) return status;
    index = 1;
  } else {
    for (int j = 1; j <= r; ++j) {
      ScalarResult result;
      Status status = ReadScalarResult(ctx, j - 1, kErrNonScalarArg, kErrWrongType, &result);
      if (status == 0) status = StoreResult(ctx, r + 1 + j, index, result);
      if (status != 0) return status;
    }
    PopValues(ctx, r);
    *Int32ScalarAt(ctx, 0) = ++index;
  }
  // O1, or An without outputs: a container's count as the walk over it
  // found it (reading its shape would walk it at every call).
  Shape shape;
  if (r > 0 || !ElementCountOfWalk(ctx, 2, index, &shape.numel)) {
    const Status status = ReadShape(ctx, 2, &shape);
    if (status != 0) return status;
  }
  if (index >= shape.numel) return FinishArrayfun(ctx, n, r, nargout);
  return EnterArrayfunCall(ctx, n, index, r, r);
}

// --- map ----------------------------------------------------------------------------------
// State: fun, C1 ... Cn, the list of results (k >= 1: the k results of
// every call in turn, the first output first; one list for an unknown
// count) or a counter of calls (k = 0, or an unknown count after a call
// without result), the number of calls, n and the calls whose results the
// list holds (doubles), then the call's arguments. The results go to one
// list on the stack, each call's appended at its end, and are dealt out to
// one list per output when the last call returns: k lists growing side by
// side would have the ones above slid at every append.

// Element `call` (0-based) of a map operand; a one-element operand gives
// its element to every call.
Status PushMapOperandElement(InterpreterContext* ctx, int position, int64_t call) {
  const ValueDescriptor d = *DescAt(ctx, position);
  if (IsContainerOfKind(d, kContStruct)) return PushContainerElement(ctx, position, 1);
  // A walk that took element 1 last and found one element: it is the one.
  int32_t count = 0;
  if (call > 0 && ElementCountOfWalk(ctx, position, 1, &count) && count == 1) {
    return PushElementInOrder(ctx, position, 1, &count);
  }
  const Status status = PushElementInOrder(ctx, position, static_cast<int32_t>(call + 1), &count);
  if (status != kErrIndexOutOfRange || count != 1) return status;
  return PushElementInOrder(ctx, position, 1, &count);
}

Status EnterMapCall(InterpreterContext* ctx, int n, int64_t call, int nargout) {
  for (int i = 0; i < n; ++i) {
    const Status status = PushMapOperandElement(ctx, 3 + n, call);  // operand i + 1
    if (status != 0) return status;
  }
  return PrepareFunctionArgCall(ctx, 2 * n + 4, n, nargout, true);
}

// The places of the element records of the list on top, in the int32 row
// pushed above it: one walk over the list.
Status PushPlacesOfResults(InterpreterContext* ctx, int32_t results) {
  const int32_t row[2] = {1, results};
  void* table = nullptr;
  Status status = AllocIntegerArray(ctx, 2, row, 4, false, &table);
  for (int32_t e = 0; status == 0 && e < results; ++e) {
    int32_t offset = 0, count = 0, records = 0;
    status = FindElementInOrder(ctx, 1, e + 1, &offset, &count, &records);
    if (status == 0) reinterpret_cast<int32_t*>(DataAt(ctx, 0) + ArrayHeaderCells(2))[e] = offset;
  }
  if (status != 0 && table != nullptr) PopValues(ctx, 1);
  return status;
}

int64_t RecordCells(const double* record) {
  return kElementHeaderCells + int64_t{ReadRecordHeader(record).cells};
}

// Replaces the list on top, the results of `calls` calls of `outputs`
// results each (call after call), by one list per output, the first
// output's on top, in the list's own cells: from the last output on, an
// output's results are set aside above the stack, the results of the
// outputs before it are closed up towards the end of the list, and the
// ones set aside come back in the room freed before them. The places of
// the records (one walk over the list) follow them as they move.
Status DealResultsToOutputs(InterpreterContext* ctx, int outputs, int64_t calls) {
  const int64_t results = calls * outputs;
  if (results > INT32_MAX) return kErrDataOverflow;
  if (FreeDescriptorInts(ctx) < kDescWords * outputs) return kErrStackOverflow;
  Status status = PushPlacesOfResults(ctx, static_cast<int32_t>(results));
  if (status != 0) return status;
  int32_t* places = reinterpret_cast<int32_t*>(DataAt(ctx, 0) + ArrayHeaderCells(2));
  double* list = DataAt(ctx, 1);
  const int32_t cells = DescAt(ctx, 1)->cells;
  int64_t widest = 0;  // the room that the results of one output take
  for (int j = 1; j < outputs; ++j) {
    int64_t length = 0;
    for (int64_t t = 0; t < calls; ++t) length += RecordCells(list + places[t * outputs + j]);
    widest = length > widest ? length : widest;
  }
  if (FreeDataCells(ctx) < widest) {
    PopValues(ctx, 1);
    return kErrDataOverflow;
  }
  // Nothing is pushed from here on: the pointers stay valid.
  double* aside = DataTopPtr(ctx);
  int64_t start = 0;  // where the list of output j goes
  for (int j = outputs - 1; j >= 1; --j) {
    int64_t length = 0;
    for (int64_t t = 0; t < calls; ++t) {
      const double* record = list + places[t * outputs + j];
      const int64_t n = RecordCells(record);
      std::memcpy(aside + length, record, static_cast<size_t>(n) * 8);
      length += n;
    }
    int64_t end = cells;
    for (int64_t t = calls - 1; t >= 0; --t) {
      for (int i = j - 1; i >= 0; --i) {
        int32_t* place = &places[t * outputs + i];
        const int64_t n = RecordCells(list + *place);
        end -= n;
        std::memmove(list + end, list + *place, static_cast<size_t>(n) * 8);
        *place = static_cast<int32_t>(end);
      }
    }
    std::memcpy(list + start, aside, static_cast<size_t>(length) * 8);
    if (calls > 0) places[j] = static_cast<int32_t>(start);  // where its list begins
    start += length;
  }
  // The lists lie one after the other, the last output's first: each
  // takes the cells up to where the one after it begins. The table's
  // descriptor gives way to theirs; its data are read while they are
  // written.
  const int32_t tableCells = DescAt(ctx, 0)->cells;
  ctx->descTop -= kDescWords;
  ctx->dataTop -= tableCells;
  int32_t* w = ctx->descBase + ctx->descTop - kDescWords;  // the list's
  for (int m = 0; m < outputs; ++m) {
    const int j = outputs - 1 - m;
    const int32_t begin = calls > 0 ? places[j] : 0;
    const int32_t end = j == 0 ? cells : (calls > 0 ? places[j - 1] : 0);
    w[kDescWords * m] = kFlagContainer;
    w[kDescWords * m + 1] = end - begin;
    w[kDescWords * m + 2] = kContList;
  }
  ctx->descTop += kDescWords * (outputs - 1);
  return kOk;
}

Status FinishMap(InterpreterContext* ctx, int n, int nargout) {
  int64_t total = 0;
  if (!ReadCount(ctx, 2, &total)) return kErrIllegal;
  PopValues(ctx, 3);
  if (nargout == 0) {
    PopValues(ctx, n + 2);
    return kOk;
  }
  if (nargout < 0 && DescAt(ctx, 0)->flags != kFlagContainer) {
    PopValues(ctx, n + 2);
    return PushVoid(ctx);
  }
  const int slots = nargout >= 1 ? nargout : 1;
  if (slots > 1) {
    const Status status = DealResultsToOutputs(ctx, slots, total);
    if (status != 0) return status;
  }
  // The first cell-array operand with as many cells as calls shapes the
  // result lists.
  for (int i = 1; total > 0 && i <= n; ++i) {
    const int position = slots + n - i;
    ContainerLayout layout;
    if (!IsContainerOfKind(*DescAt(ctx, position), kContCell) ||
        GetContainerInfoArg(ctx, position, kFamilyListCell, &layout) != 0 ||
        layout.numel != total || layout.ndims < 2) {
      continue;
    }
    for (int q = 0; q < slots; ++q) {
      RollValues(ctx, slots, 1);
      Status status = ReshapeTopContainer(ctx, layout.ndims, layout.dims);
      if (status != 0) return status;
    }
    break;
  }
  return DropBelowResults(ctx, slots, n + 1);
}

Status StartMap(InterpreterContext* ctx, int nargin, int nargout) {
  if (nargin < 2) return kErrTooFewArgin;
  const int n = OperandCount(nargin);
  int64_t total = -1;
  for (int p = n - 1; p >= 0; --p) {
    int32_t count = 0;
    Status status = ContainerCount(ctx, p, &count);
    if (status != 0) return status;
    if (count == 1) continue;
    if (total >= 0 && count != total) return kErrIncompSize;
    total = count;
  }
  if (total < 0) total = 1;
  Status status = nargout == 0 ? PushRealScalar(ctx, 0) : PushEmptyList(ctx);
  if (status == 0) status = PushRealScalar(ctx, static_cast<double>(total));
  if (status == 0) status = PushRealScalar(ctx, n);
  if (status == 0) status = PushRealScalar(ctx, 0);
  if (status != 0) return status;
  if (total == 0) return FinishMap(ctx, n, nargout);
  return EnterMapCall(ctx, n, 0, nargout);
}

Status ResumeMap(InterpreterContext* ctx, int r, int nargout) {
  r = CountResults(ctx, r);
  int64_t n = 0, total = 0, made = 0;
  if (!ReadCount(ctx, r, &made) || !ReadCount(ctx, r + 1, &n) || !ReadCount(ctx, r + 2, &total) ||
      n < 1) {
    return kErrIllegal;
  }
  int64_t calls = 0;
  Status status = kOk;
  const ValueDescriptor slot = *DescAt(ctx, r + 3);
  if (slot.flags == kFlagContainer) {
    if (nargout >= 1 && r < nargout) return kErrTooManyArgout;
    calls = made + 1;
    if (r == 0) {
      // An unknown count and a call without result: from now on only the
      // calls are counted.
      status = PushRealScalar(ctx, static_cast<double>(calls));
      if (status != 0) return status;
      BuryTopValue(ctx, 4);
      status = DropBelowResults(ctx, 4, 1);
    } else {
      // The first result lies on top: result j + 1 goes to the list at
      // depth r - j + 3 when j results have gone before it.
      const int outputs = nargout >= 1 ? nargout : 1;
      for (int j = 0; status == 0 && j < outputs; ++j) status = MoveTopIntoListAt(ctx, r - j + 3);
      if (status == 0 && r > outputs) PopValues(ctx, r - outputs);
      if (status == 0) WriteCount(ctx, 0, calls);
    }
  } else {
    PopValues(ctx, r);
    if (!ReadCount(ctx, 3, &calls)) return kErrIllegal;
    WriteCount(ctx, 3, ++calls);
  }
  if (status != 0) return status;
  if (calls >= total) return FinishMap(ctx, static_cast<int>(n), nargout);
  return EnterMapCall(ctx, static_cast<int>(n), calls, nargout);
}

// --- cellfun -------------------------------------------------------------------------------
// State: fun, X, the extra arguments E1 ... E(n-1), the result array (the
// empty matrix before the first result), the calls made, the number of
// calls, n and the cursor (doubles), then the call's arguments. The cursor
// of a list or cell array X is 1 + the cell offset of the next element's
// record in X's data, so that each call reaches its element at once; 0 for
// other containers.

Status EnterCellfunCall(InterpreterContext* ctx, int n, int64_t call) {
  int64_t cursor = 0;
  if (!ReadCount(ctx, 0, &cursor)) return kErrIllegal;
  Status status = kOk;
  if (cursor > 0) {
    int32_t next = 0;
    status = PushContainerRecordAt(ctx, n + 4, static_cast<int32_t>(cursor - 1), &next);
    if (status == 0) WriteCount(ctx, 1, int64_t{next} + 1);
  } else {
    status = PushContainerElement(ctx, n + 4, static_cast<int32_t>(call + 1));
  }
  for (int i = 1; status == 0 && i < n; ++i) status = PickValues(ctx, n + 4, 1);
  if (status != 0) return status;
  return PrepareFunctionArgCall(ctx, 2 * n + 5, n, 1, true);
}

Status StartCellfun(InterpreterContext* ctx, int nargin) {
  if (nargin < 2) return kErrTooFewArgin;
  const int n = OperandCount(nargin);
  const int first = ArgsOf(ctx, nargin).At(1);  // A1
  int32_t total = 0;
  Status status = ContainerCount(ctx, first, &total);
  if (status != 0) return status;
  int64_t cursor = 0;
  const int32_t kind = DescAt(ctx, first)->aux;
  ContainerLayout layout;
  if ((kind == kContList || kind == kContCell) &&
      GetContainerInfoArg(ctx, first, kFamilyListCell, &layout) == 0) {
    cursor = 1 + (layout.first - DataAt(ctx, first));
  }
  status = PushEmptyMatrix(ctx);
  if (status == 0) status = PushRealScalar(ctx, 0);
  if (status == 0) status = PushRealScalar(ctx, total);
  if (status == 0) status = PushRealScalar(ctx, n);
  if (status == 0) status = PushRealScalar(ctx, static_cast<double>(cursor));
  if (status != 0) return status;
  if (total == 0) {
    PopValues(ctx, 4);
    return DropBelowResults(ctx, 1, nargin);
  }
  return EnterCellfunCall(ctx, n, 0);
}

Status ResumeCellfun(InterpreterContext* ctx, int r) {
  r = CountResults(ctx, r);
  if (r == 0) return kErrTooManyArgout;
  if (r != 1) return kErrIllegal;
  int64_t n = 0, total = 0, calls = 0;
  if (!ReadCount(ctx, 2, &n) || !ReadCount(ctx, 3, &total) || !ReadCount(ctx, 4, &calls) || n < 1) {
    return kErrIllegal;
  }
  ScalarResult result;
  Status status = ReadScalarResult(ctx, 0, kErrBadSize, kErrBadSize, &result);
  if (status != 0) return status;
  PopValues(ctx, 1);
  if (calls == 0) {
    Shape shape;
    status = ReadShape(ctx, static_cast<int>(n) + 4, &shape);  // X
    if (status == 0) status = PushOutputArray(ctx, shape, result);
    if (status != 0) return status;
    BuryTopValue(ctx, 5);
    status = DropBelowResults(ctx, 5, 1);
  } else {
    status = StoreResult(ctx, 4, calls, result);
  }
  if (status != 0) return status;
  WriteCount(ctx, 3, ++calls);
  if (calls < total) return EnterCellfunCall(ctx, static_cast<int>(n), calls);
  PopValues(ctx, 4);
  status = DropZeroImaginaryPart(ctx);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, static_cast<int>(n) + 1);
}

// --- apply -----------------------------------------------------------------------------------
// State: fun, then the call's arguments.

bool IsOutputCountMismatch(Status status) {
  return status == kErrIncorrectNargin || status == kErrIncorrectNargout ||
         status == kErrTooManyArgout;
}

// Enters fun below `count` arguments with `outputs` outputs; a refused
// count of outputs is tried again with one fewer, down to none.
Status EnterApplyCall(InterpreterContext* ctx, int count, int32_t outputs) {
  const CodeLocation back = ctx->location;
  const int32_t top = ctx->descTop;
  const int32_t frame = ctx->frameIndex;
  for (;;) {
    Status status = PrepareFunctionArgCall(ctx, count, count, outputs, true);
    if (status == 0) return kOk;
    if (outputs == 0 || !IsOutputCountMismatch(status) || ctx->frameIndex != frame ||
        (ctx->descTop - top) % kDescWords != 0 || ctx->descTop < top) {
      return status;
    }
    // A refused inline function leaves its copy (and its bound values)
    // between fun and the arguments.
    if (ctx->descTop > top) {
      status = DropBelowResults(ctx, count, (ctx->descTop - top) / kDescWords);
      if (status != 0) return status;
    }
    ctx->location = back;
    --outputs;
  }
}

// Pushes copies of the named fields of the structure at `position` as
// named arguments (a key, then the value); *pushed counts the values.
Status PushNamedFields(InterpreterContext* ctx, int position, int* pushed) {
  ContainerLayout layout;
  Status status = GetContainerInfoArg(ctx, position, kFamilyStruct, &layout);
  if (status != 0) return status;
  *pushed = 0;
  for (int32_t k = 1; k <= layout.fields; ++k) {
    KeyId key = 0;
    status = GetFieldKeyId(ctx, position + *pushed, k, &key);
    if (status != 0) return status;
    if (key == 0) continue;
    const ValueDescriptor s = *DescAt(ctx, position + *pushed);
    const double* data = DataAt(ctx, position + *pushed);
    int64_t at = 0;
    for (int32_t q = 1; q < k; ++q) {
      ElementHeader h;
      std::memcpy(&h, data + at, sizeof h);
      at += kElementHeaderCells + h.cells;
    }
    ElementHeader h;
    std::memcpy(&h, data + at, sizeof h);
    if (at + kElementHeaderCells + h.cells > s.cells) return kErrWrongType;
    status = PushNamedArgKey(ctx, key);
    if (status != 0) return status;
    const double* value = ElementValueRecord(ctx, DataAt(ctx, position + *pushed + 1) + at);
    const ElementHeader v = ReadRecordHeader(value);
    if (v.flags == kFlagContainer &&
        !RecordsHoldValuesInline(ctx, value, kElementHeaderCells + int64_t{v.cells})) {
      status = PushValueRecord(ctx, value);  // laid flat
      if (status != 0) return status;
      *pushed += 2;
      continue;
    }
    if (FreeDescriptorInts(ctx) < kDescWords) return kErrStackOverflow;
    if (FreeDataCells(ctx) < v.cells) return kErrDataOverflow;
    status = CopyRecordValueOut(ctx, value, v.cells, DataTopPtr(ctx), CopyOutPoll::kAtOnce);
    if (status != 0) return status;
    int32_t* d = ctx->descBase + ctx->descTop;
    d[0] = v.flags;
    d[1] = v.cells;
    d[2] = v.aux;
    ctx->descTop += kDescWords;
    ctx->dataTop += v.cells;
    *pushed += 2;
  }
  return kOk;
}

// The class of the first argument (from the first) that is a user object;
// 0 when none is.
KeyId FirstObjectClass(InterpreterContext* ctx, int count) {
  for (int p = count - 1; p >= 0; --p) {
    const ValueDescriptor d = *DescAt(ctx, p);
    if (d.flags == kFlagContainer && d.aux < 0) return d.aux;
  }
  return 0;
}

Status StartApply(InterpreterContext* ctx, int nargin, int nargout) {
  if (nargin < 2) return kErrTooFewArgin;
  if (nargin > 4) return kErrTooManyArgin;
  if (!IsListOrCellArg(ctx, ArgsOf(ctx, nargin).At(1))) return kErrWrongArgType;
  const bool named = nargin >= 3 && IsContainerOfKind(*DescAt(ctx, 0), kContStruct);
  if (nargin == 4 && !named) return kErrWrongArgType;
  int32_t outputs = -1;
  Status status = kOk;
  if (nargin == 4 || (nargin == 3 && !named)) {
    if (named) RollValues(ctx, 2, 1);
    status = PopInteger(ctx, false, &outputs);
    if (status != 0) return status;
    if (outputs < 0 || outputs > kMaxApplyOutputs) return kErrOutOfRangeArg;
  }
  // Stack: fun, args [, named] -> fun [, named], the arguments.
  if (named) RollValues(ctx, 2, 1);
  int32_t count = 0;
  status = ExplodeTopContainer(ctx, &count);
  if (status != 0) return status;
  if (named) {
    int pushed = 0;
    status = PushNamedFields(ctx, count, &pushed);
    if (status == 0) status = DropBelowResults(ctx, count + pushed, 1);
    if (status != 0) return status;
    count += pushed;
  }
  if (outputs < 0) {
    int32_t inputs = 0, declared = 0;
    status = GetFunctionArgCounts(ctx, count, FirstObjectClass(ctx, count), CurrentScope(ctx),
                                  &inputs, &declared);
    if (status != 0) return status;
    outputs = declared < 0 ? 0 : (declared > kMaxDeclaredOutputs ? kMaxDeclaredOutputs : declared);
    if (outputs == 0 && nargout == 1) outputs = 1;
  }
  return EnterApplyCall(ctx, count, outputs);
}

Status ResumeApply(InterpreterContext* ctx, int r) {
  ReverseValues(ctx, r);
  Status status = MakeList(ctx, r, false, nullptr, 0);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

// --- fevalx -----------------------------------------------------------------------------------
// State: fun, then the call's arguments.

bool IsFunctionArgument(InterpreterContext* ctx, int position) {
  const ValueDescriptor d = ValueDescriptorAt(ctx, position);  // a shared function value resolved
  return IsCharArg(ctx, position) ||
         (d.flags == kFlagTypedBlock && (d.aux == kBlockInline || d.aux == kBlockFunctionReference));
}

// Values that can be repeated along their unit dimensions: doubles (plain
// or N-D), integers, chars and logicals.
bool IsExpandable(InterpreterContext* ctx, int position) {
  const ValueDescriptor d = *DescAt(ctx, position);
  if (IsPlainDouble(d.flags)) return true;
  if (d.flags != kFlagTypedBlock || d.cells < 1) return false;
  if (d.aux == kBlockCharArray || d.aux == kBlockLogicalArray) return true;
  if (d.aux != kBlockNumericArray) return false;
  const int32_t code = ReadArrayHeader(DataAt(ctx, position)).code;
  return IsIntegerCode(code) || code == kElemDouble || code == kElemComplexDouble;
}

// Replaces the argument at `position` by a copy repeated along its unit
// dimensions to the common size.
Status ExpandArgument(InterpreterContext* ctx, int position, const Shape& s, const Shape& common) {
  if (!IsExpandable(ctx, position)) return kErrWrongType;
  int32_t counts[kMaxDims];
  for (int32_t j = 0; j < common.ndims; ++j) {
    counts[j] = DimOf(s, j) == common.dims[j] ? 1 : common.dims[j];
  }
  RollValues(ctx, position + 1, 1);
  double* re = nullptr;
  Status status = AllocMatrix(ctx, 1, common.ndims, &re, nullptr);
  if (status != 0) return status;
  for (int32_t j = 0; j < common.ndims; ++j) re[j] = counts[j];
  status = repmat(ctx, 2);
  if (status != 0) return status;
  BuryTopValue(ctx, position + 1);
  return kOk;
}

Status StartFevalx(InterpreterContext* ctx, int nargin, int nargout) {
  if (nargin < 1) return kErrTooFewArgin;
  const int n = OperandCount(nargin);
  if (!IsFunctionArgument(ctx, ArgsOf(ctx, nargin).At(0))) return kErrWrongArgType;
  // The common size: along each dimension, the size of the arguments that
  // are not 1 there. Values without a size count as 1 x 1.
  Shape common;
  for (int p = 0; p < n; ++p) {
    Shape s;
    if (ReadShape(ctx, p, &s) != 0) s = Shape{};
    if (s.ndims > kMaxDims) return kErrOutOfRangeArg;
    for (int32_t j = common.ndims; j < s.ndims; ++j) common.dims[j] = 1;
    if (s.ndims > common.ndims) common.ndims = s.ndims;
    for (int32_t j = 0; j < s.ndims; ++j) {
      if (s.dims[j] == 1) continue;
      if (common.dims[j] == 1) {
        common.dims[j] = s.dims[j];
      } else if (common.dims[j] != s.dims[j]) {
        return kErrIncompSize;
      }
    }
  }
  for (int p = 0; p < n; ++p) {
    Shape s;
    if (ReadShape(ctx, p, &s) != 0) s = Shape{};
    bool same = true;
    for (int32_t j = 0; j < common.ndims || j < s.ndims; ++j) {
      same = same && DimOf(s, j) == DimOf(common, j);
    }
    if (same) continue;
    Status status = ExpandArgument(ctx, p, s, common);
    if (status != 0) return status;
  }
  return PrepareFunctionArgCall(ctx, n, n, nargout, true);
}

Status ResumeFevalx(InterpreterContext* ctx, int r, int nargout) {
  Status status = DropBelowResults(ctx, r, 1);
  if (status == 0 && r == 0 && nargout < 0) status = PushVoid(ctx);
  return status;
}

// The builtin a map record stands for.
enum class MapVariant { kMap, kCellfun };

}  // namespace

Status NameResumeFailure(InterpreterContext* ctx, Status status, const char* name) {
  const bool control =
      status.code() >= kCtlSuspended.code() && status.code() <= kCtlDebugStop.code();
  if (status != 0 && !control && status != kErrUser && ctx->errorName[0] == 0) {
    std::strncpy(ctx->errorName, name, sizeof ctx->errorName - 1);
  }
  return status;
}

Status arrayfun(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  if (nargin < 0) {
    return NameResumeFailure(ctx, ResumeArrayfun(ctx, -1 - nargin, nargout), "arrayfun");
  }
  return StartArrayfun(ctx, nargin, nargout);
}

Status fevalx(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  if (nargin < 0) return NameResumeFailure(ctx, ResumeFevalx(ctx, -1 - nargin, nargout), "fevalx");
  return StartFevalx(ctx, nargin, nargout);
}

Status apply(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  (void)userData;
  if (nargin < 0) return NameResumeFailure(ctx, ResumeApply(ctx, -1 - nargin), "apply");
  return StartApply(ctx, nargin, nargout);
}

Status map(InterpreterContext* ctx, int nargin, int nargout, void* userData) {
  MapVariant variant = MapVariant::kMap;
  if (!DecodeSelector<MapVariant>(
          userData, {{&kMapSelector, MapVariant::kMap}, {&kCellfunSelector, MapVariant::kCellfun}},
          &variant)) {
    return kErrIllegal;
  }
  if (variant == MapVariant::kCellfun) {
    if (nargin < 0) return NameResumeFailure(ctx, ResumeCellfun(ctx, -1 - nargin), "cellfun");
    return StartCellfun(ctx, nargin);
  }
  if (nargin < 0) return NameResumeFailure(ctx, ResumeMap(ctx, -1 - nargin, nargout), "map");
  return StartMap(ctx, nargin, nargout);
}

Status CallIndexedFunctionValue(InterpreterContext* ctx, int count, int32_t scope, int nargout) {
  if (count < 1) return kErrTooFewArgin;
  return CallFunctionValue(ctx, count, false, scope, nargout, true);
}

}  // namespace kx
