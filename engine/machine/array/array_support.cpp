// Checked views of array values and shape arithmetic shared by the array
// operations.
#include "engine/machine/array/array_support.h"

#include "engine/values/break_poll.h"
#include "engine/machine/context.h"
#include "engine/values/shares.h"
#include "engine/status/status.h"

#include <cstring>

namespace kx {

namespace {

// Turns a value's descriptor and data cells into an ArrayView, and derives from such views the
// shapes, splits and result cells that elementwise and reducing operations need. ReadArrayView
// checks the stack position, then ReadArrayViewOf picks the plain or the block reader by the
// descriptor's flags. A view points into the value's own cells and copies no elements. Its fields
// may be partly written when a check fails, so it means something only after a zero status.
Status ReadPlainView(const ValueDescriptor& d, double* data, ArrayView* v) {
  const bool complex = d.flags == kFlagComplex;
  const int64_t per = complex ? 2 : 1;
  int64_t rows = 0;
  int64_t cols = 0;
  if (d.cells < 0) return kErrWrongType;
  if (d.cells > 0) {
    cols = d.aux;
    // A complex element takes two cells: 12 cells with aux 3 make 12 / (2 * 3) = 2 rows. A count
    // that doesn't fill whole rows is refused.
    if (cols <= 0 || d.cells % (per * cols) != 0) return kErrWrongType;
    rows = d.cells / (per * cols);
  }
  v->cls = ArrayClass::kDouble;
  v->plain = true;
  // An empty value counts as real even when its flag says complex, so imag stays null and the code
  // is kElemDouble.
  v->complex = complex && d.cells > 0;
  v->kind = -1;
  v->code = v->complex ? kElemComplexDouble : kElemDouble;
  v->ndims = 2;
  v->dims[0] = static_cast<int32_t>(rows);
  v->dims[1] = static_cast<int32_t>(cols);
  v->numel = rows * cols;
  v->elementBytes = 8;
  v->headerCells = 0;
  v->data = data;
  v->real = data;
  v->imag = v->complex ? data + v->numel : nullptr;
  return kOk;
}

Status ReadBlockView(const ValueDescriptor& d, double* data, ArrayView* v) {
  if (d.aux != kBlockNumericArray && d.aux != kBlockCharArray && d.aux != kBlockLogicalArray) {
    return kErrWrongType;
  }
  // This is only enough to start on the header; its full length depends on ndims and is compared
  // with the cells once that is known.
  if (d.cells < 2) return kErrWrongType;
  const ArrayHeaderView h = ReadArrayHeader(data);
  if (h.ndims < 2 || h.ndims > kMaxDims) return kErrWrongType;
  const int32_t headerCells = ArrayHeaderCells(h.ndims);
  if (headerCells > d.cells) return kErrWrongType;
  if (IsIntegerCode(h.code)) {
    v->cls = ArrayClass::kInteger;
    v->complex = false;
  } else if (d.aux == kBlockNumericArray && (h.code == kElemDouble || h.code == kElemComplexDouble)) {
    v->cls = ArrayClass::kDouble;
    v->complex = h.code == kElemComplexDouble;
  } else if (d.aux == kBlockNumericArray && (h.code == kElemSingle || h.code == kElemComplexSingle)) {
    v->cls = ArrayClass::kSingle;
    v->complex = h.code == kElemComplexSingle;
  } else {
    return kErrWrongType;
  }
  if ((d.aux == kBlockCharArray && h.code != kElemChar) ||
      (d.aux == kBlockLogicalArray && h.code != kElemLogical)) {
    return kErrWrongType;
  }
  int64_t numel = 1;
  for (int i = 0; i < h.ndims; ++i) {
    if (h.dims[i] < 0) return kErrWrongType;
    numel *= h.dims[i];
    // Testing after each factor keeps the running product within the limit before the next
    // multiplication. A zero dimension makes it 0, yet later dimensions are still checked for
    // being negative.
    if (numel > kMaxFloatElements) return kErrWrongType;
    v->dims[i] = h.dims[i];
  }
  v->elementBytes = ElementBytes(h.code);
  const int64_t bytes = numel * v->elementBytes * (v->complex ? 2 : 1);
  // Cells are 8 bytes, so three 2-byte elements (6 bytes) fit in one. Spare bytes are accepted;
  // only a block too small for its header and elements is refused.
  if (int64_t{headerCells} * 8 + bytes > int64_t{d.cells} * 8) return kErrWrongType;
  v->plain = false;
  v->kind = d.aux;
  v->code = h.code;
  v->ndims = h.ndims;
  v->numel = numel;
  v->headerCells = headerCells;
  v->data = data;
  uint8_t* first = reinterpret_cast<uint8_t*>(data + headerCells);
  v->real = first;
  v->imag = v->complex ? first + numel * v->elementBytes : nullptr;
  return kOk;
}

}  // namespace

Status ReadArrayView(InterpreterContext* ctx, int position, ArrayView* view) {
  // Position 0 is the top value; the whole descriptor must lie within the used part of the stack.
  if (position < 0 || int64_t{kDescWords} * (position + 1) > ctx->descTop) return kErrWrongType;
  return ReadArrayViewOf(ValueDescriptorAt(ctx, position), ValueDataAt(ctx, position), view);
}

// Expects v to view the top value. An unshared value is overwritten in place; a shared one gets
// new cells with the same descriptor, so its other holders keep their data. Only the header is
// copied, so the caller must write every element, imaginary part included.
Status ResultCellsLike(InterpreterContext* ctx, const ArrayView& v, double** out) {
  *out = static_cast<double*>(v.real);
  if (!IsSharedValueAt(ctx, 0)) return kOk;
  const ValueDescriptor d = ValueDescriptorAt(ctx, 0);
  const double* from = ValueDataAt(ctx, 0);
  if (FreeDescriptorInts(ctx) < 3) return kErrStackOverflow;
  if (FreeDataCells(ctx) < d.cells) return DataShortage(ctx, d.cells);
  double* to = DataTopPtr(ctx);
  const int64_t head = static_cast<const double*>(v.real) - from;  // a typed array's header
  if (head > 0) std::memcpy(to, from, static_cast<size_t>(head) * 8);
  CommitTopValue(ctx, d);
  *out = to + head;
  return kOk;
}

Status ReadArrayViewOf(const ValueDescriptor& d, double* data, ArrayView* view) {
  if (d.flags == kFlagPlain || d.flags == kFlagComplex) return ReadPlainView(d, data, view);
  if (d.flags == kFlagTypedBlock) return ReadBlockView(d, data, view);
  return kErrWrongType;
}

Status ReadOperandPair(InterpreterContext* ctx, ArrayView* a, ArrayView* b,
                       ElementwiseShape* shape) {
  Status status = ReadArrayView(ctx, 1, a);
  if (status == 0) status = ReadArrayView(ctx, 0, b);
  if (status != 0) return AsArgTypeError(status);
  return CommonElementwiseShape(*a, *b, shape);
}

bool AreMixedSignIntegers(InterpreterContext* ctx) {
  if (!IsTypedBlock(*DescAt(ctx, 0)) || !IsTypedBlock(*DescAt(ctx, 1))) return false;
  ArrayView a;
  ArrayView b;
  // Values that can't be read give false, not an error.
  if (ReadArrayView(ctx, 1, &a) != 0 || ReadArrayView(ctx, 0, &b) != 0) return false;
  return a.cls == ArrayClass::kInteger && b.cls == ArrayClass::kInteger &&
         IsUnsignedCode(a.code) != IsUnsignedCode(b.code);
}

// One element counts as a scalar whatever its ndims, so two such operands give 1x1. A scalar with
// an empty array gives the empty shape. Otherwise the dimensions must match exactly: 3x1 with 1x4
// is refused, not expanded.
Status CommonElementwiseShape(const ArrayView& a, const ArrayView& b, ElementwiseShape* shape) {
  const bool aScalar = a.numel == 1;
  const bool bScalar = b.numel == 1;
  if (aScalar && bScalar) {
    *shape = ElementwiseShape{2, {1, 1}, 1};
    return kOk;
  }
  if (!aScalar && !bScalar) {
    if (a.ndims != b.ndims) return kErrIncompSize;
    for (int i = 0; i < a.ndims; ++i) {
      if (a.dims[i] != b.dims[i]) return kErrIncompSize;
    }
  }
  const ArrayView& s = aScalar ? b : a;
  shape->ndims = s.ndims;
  for (int i = 0; i < s.ndims; ++i) shape->dims[i] = s.dims[i];
  shape->numel = s.numel;
  return kOk;
}

// Element k of line j in block b lies at (b * length + j) * stride + k. For dims {2, 3, 4},
// dimension 0 gives stride 3, length 2, 4 blocks; dimension 1 gives 1, 3, 8; dimension 2 gives 6,
// 4, 1. A dimension past ndims has length 1.
DimensionSplit SplitShapeAtDimension(int32_t ndims, const int32_t* dims, int32_t dim) {
  auto at = [&](int32_t k) -> int64_t { return k < ndims ? dims[k] : 1; };
  DimensionSplit s{1, at(dim), 1};
  // Storage order, fastest first: dimension 1 (columns), 0 (rows), 2, 3, ...
  if (dim == 1) {
    for (int32_t k = 0; k < ndims; ++k) {
      if (k != 1) s.blocks *= dims[k];
    }
  } else if (dim == 0) {
    s.stride = at(1);
    for (int32_t k = 2; k < ndims; ++k) s.blocks *= dims[k];
  } else {
    for (int32_t k = 0; k < dim && k < ndims; ++k) s.stride *= dims[k];
    for (int32_t k = dim + 1; k < ndims; ++k) s.blocks *= dims[k];
  }
  return s;
}

// Zero dimensions are passed over like ones: 0x3 gives 1, while 1x1 and 0x0 fall back to 0.
int32_t FirstNonSingletonDimension(int32_t ndims, const int32_t* dims) {
  for (int32_t k = 0; k < ndims; ++k) {
    if (dims[k] > 1) return k;
  }
  return 0;
}

// A negative length means text ends at its NUL. For "uint16" the u is dropped and the remaining 5
// characters must equal "int16" in full. The outputs are written only on a match.
Status ParseIntegerTypeName(const char* text, int length, bool* isUnsigned, int32_t* elementSize) {
  if (text == nullptr) return kErrUnknownOpt;
  size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  bool u = false;
  if (n > 0 && text[0] == 'u') {
    u = true;
    ++text;
    --n;
  }
  static const struct {
    const char* name;
    int32_t size;
  } kNames[] = {{"int8", 1}, {"int16", 2}, {"int32", 4}, {"int64", 8}};
  for (const auto& entry : kNames) {
    if (std::strlen(entry.name) == n && std::memcmp(entry.name, text, n) == 0) {
      *isUnsigned = u;
      *elementSize = entry.size;
      return kOk;
    }
  }
  return kErrUnknownOpt;
}

// The first block never polls, so short arrays skip the stop test. *end is set even when the poll
// fails; the caller must check the status before working on the block.
Status NextElementBlock(InterpreterContext* ctx, int64_t start, int64_t numel, int64_t* end) {
  *end = numel - start > kElementBlock ? start + kElementBlock : numel;
  return start > 0 ? PollLongBuiltin(ctx) : kOk;
}

Status ReadTopDoubleArray(InterpreterContext* ctx, ArrayView* v) {
  const Status status = ReadArrayView(ctx, 0, v);
  if (status != 0) return AsArgTypeError(status);
  // Complex doubles pass this test too, so a caller that needs real data must look at v->complex
  // itself.
  if (v->cls != ArrayClass::kDouble) return kErrWrongArgType;
  return kOk;
}

}  // namespace kx
