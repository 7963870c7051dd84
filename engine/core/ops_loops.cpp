// Loop, switch and statement instructions of the machine: the next value of
// a for loop over an array or of a counted loop, the switch case test, the
// loop state builders, assert and the statement hook.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/core/args.h"
#include "engine/core/containers.h"
#include "engine/core/convert.h"
#include "engine/core/frames.h"
#include "engine/core/index.h"
#include "engine/core/subscript.h"
#include "engine/core/push.h"
#include "engine/core/stack.h"
#include "engine/core/status.h"
#include "engine/text/streams.h"
#include "engine/core/value.h"
#include "engine/core/vm_internal.h"
#include "engine/array/array_ops.h"

namespace kx {

namespace {

// Runs the loop, switch, assert and statement steps of compiled code on the value stack. A for
// loop keeps its array there and its count in the upper bits of that value's flags; OpGetFor
// raises the count and calls the pusher that fits the array. A counted loop keeps a vector of
// start, optional step and end: OpMakeVec builds it, OpGetCount advances it in place,
// OpDiscardCount turns it into the last value. Both loop steps push the item above the state, or
// push nothing and set `exhausted`. A push moves the state from position 0 to 1, so pointers to it
// are fetched again.
constexpr int32_t kIterationUnit = 128;  // loop counter kept above the type bits

// Advances the iteration counter kept in the top descriptor's flags word
// and returns the iteration number (1 for the first).
int32_t NextIteration(InterpreterContext* ctx) {
  // The bits below 128 hold the value's type, so adding 128 counts one iteration and leaves the
  // type alone: type t reads t + 384 after three calls, and dividing by 128 gives 3. While a loop
  // runs, the flags must be masked with 127 before they are compared with a type.
  ValueDescriptor* d = DescAt(ctx, 0);
  d->flags += kIterationUnit;
  return d->flags / kIterationUnit;
}

// The descriptor is copied because the allocation below puts a new value on top of the matrix.
int PushPlainColumn(InterpreterContext* ctx, int32_t k, bool* exhausted) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  const bool complex = (d.flags & 127) == kFlagComplex;
  const int32_t cols = d.aux;
  // aux holds the column count, and a complex matrix has two cells per element: 12 complex cells
  // in 3 columns make 12 / 6 = 2 rows. Without columns the row count is set to 0, which ends the
  // loop and avoids a division by zero.
  const int32_t rows = cols ? d.cells / (complex ? 2 * cols : cols) : 0;
  if (k > cols || rows == 0) {
    *exhausted = true;
    return 0;
  }
  double *re = nullptr, *im = nullptr;
  int status = AllocMatrix(ctx, rows, 1, &re, complex ? &im : nullptr);
  if (status != 0) return status;
  const double* src = DataAt(ctx, 1);
  const int64_t n = int64_t{rows} * cols;
  for (int32_t i = 0; i < rows; ++i) {
    // Elements lie row by row, so a column is read in strides of cols. For a 2 by 3 matrix and k =
    // 2 these are cells 1 and 4, and in the imaginary half, which starts at n = 6, cells 7 and 10.
    re[i] = src[int64_t{i} * cols + (k - 1)];
    if (im) im[i] = src[n + int64_t{i} * cols + (k - 1)];
  }
  return 0;
}

// Column k of a two-dimensional numeric, char or logical block.
int PushIndexedColumn(InterpreterContext* ctx, int32_t k, bool* exhausted);

// Does for blocks with an array header what PushPlainColumn does for plain matrices. Elements are
// copied as bytes of the class's width, so no class is converted on the way.
int PushBlockColumn(InterpreterContext* ctx, int32_t k, bool* exhausted) {
  const double* block = DataAt(ctx, 0);
  ArrayHeaderView h = ReadArrayHeader(block);
  int64_t numel = 1;
  for (int i = 0; i < h.ndims; ++i) numel *= h.dims[i];
  if (numel == 0) {
    *exhausted = true;
    return 0;
  }
  // Arrays of more dimensions iterate with the index form (:, k).
  if (h.ndims != 2) return PushIndexedColumn(ctx, k, exhausted);
  const int32_t rows = h.dims[0], cols = h.dims[1];
  if (k > cols) {
    *exhausted = true;
    return 0;
  }
  // The column is allocated as a numeric block and given this kind afterwards, so a loop over text
  // yields text and a loop over logicals yields logicals.
  const int32_t kind = DescAt(ctx, 0)->aux;
  const int32_t size = ElementBytes(h.code);
  const bool complex = h.code == kElemComplexDouble || h.code == kElemComplexSingle;
  const int32_t dims[2] = {rows, 1};
  const int64_t bytes = int64_t{ArrayHeaderCells(2)} * 8 + int64_t{rows} * size * (complex ? 2 : 1);
  void* out = nullptr;
  int status = AllocTypedBlock(ctx, bytes, kBlockNumericArray, &out);
  if (status != 0) return status;
  uint8_t* dst = static_cast<uint8_t*>(WriteArrayHeader(static_cast<double*>(out), h.code, 2, dims));
  DescAt(ctx, 0)->aux = kind;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(DataAt(ctx, 1) + ArrayHeaderCells(2));
  // The second pass copies the imaginary half, which starts after rows elements in the column and
  // after numel elements in the source.
  for (int part = 0; part < (complex ? 2 : 1); ++part) {
    for (int32_t i = 0; i < rows; ++i) {
      std::memcpy(dst + (part * int64_t{rows} + i) * size,
                  src + (part * numel + int64_t{i} * cols + (k - 1)) * size, size);
    }
  }
  if (h.code == kElemDouble || h.code == kElemComplexDouble) {
    // Double columns are plain matrices.
    int32_t d[2] = {rows, 1};
    return ReshapeTop(ctx, 2, d);
  }
  return 0;
}

// Column k of a cell or structure array, through the index form (:, k).
int PushIndexedColumn(InterpreterContext* ctx, int32_t k, bool* exhausted) {
  if (ValueHasNoElement(*DescAt(ctx, 0), DataAt(ctx, 0))) {
    *exhausted = true;
    return 0;
  }
  // The indexing works on a copy, so the looped array stays below it with its count.
  int status = PickValues(ctx, 0, 1);
  if (status != 0) return status;
  DescAt(ctx, 0)->flags &= 127;  // the copy carries no iteration count
  status = PushRealScalar(ctx, k);
  if (status != 0) {
    PopValues(ctx, 1);
    return status;
  }
  // Two subscripts, the first marked as a colon by bit 0 of the mask, which is why k alone was
  // pushed.
  status = extractmat(ctx, 2, 1, 1);
  // Running past the last column is how this form ends. The index and the copy are popped so that
  // the looped array is on top again, as in the other exhausted cases.
  if (status == kErrIndexOutOfRange) {
    PopValues(ctx, 2);
    *exhausted = true;
    return 0;
  }
  return status;
}

// Tests whether another iteration runs; x is not changed. A NaN step takes the downward test:
// start 5 and end 1 run once, then x is NaN, the comparison fails and the loop ends.
template <typename T>
bool CountStep(T* x, T s, T e, bool hasStep, bool* more) {
  if (!hasStep) {
    *more = *x <= e;
  } else if (s > 0) {
    *more = *x <= e;
  } else if (s < 0 || s != s) {
    *more = *x >= e;
  } else {
    *more = false;  // a zero step runs no iteration
  }
  return *more;
}

// Integer counted loops, in the class's own width.
template <typename T>
int IntegerCount(InterpreterContext* ctx, T* state, int32_t count, int32_t code, bool* exhausted) {
  using U = std::make_unsigned_t<T>;
  // The state is start, end or start, step, end, so the end is the last element either way and a
  // missing step counts as 1.
  const bool hasStep = count == 3;
  T x = state[0], s = hasStep ? state[1] : T(1), e = state[count - 1];
  bool negative = std::is_signed_v<T> && s < 0;
  if (s == 0 || (negative ? x < e : x > e)) {
    *exhausted = true;
    return 0;
  }
  void* data = nullptr;
  int32_t dims[2] = {1, 1};
  int status = AllocIntegerArray(ctx, 2, dims, sizeof(T), IsUnsignedCode(code), &data);
  if (status != 0) return status;
  std::memcpy(data, &x, sizeof x);
  // The allocation has pushed the state down, so it is reached at position 1 and no longer through
  // the pointer passed in.
  T* live = reinterpret_cast<T*>(DataAt(ctx, 1) + ArrayHeaderCells(2));
  // Added as unsigned numbers, where an overflow wraps instead of being undefined.
  T next = static_cast<T>(static_cast<U>(x) + static_cast<U>(s));
  // A wrapped sum lies on the wrong side of x. In int8, 100 + 50 wraps to -106, below 100, so the
  // state becomes 2 with step 1 and end 1, and the next call finds 2 > 1. Storing -106 would let
  // the loop start over from below.
  if (negative ? next > x : next < x) {
    live[0] = 2;  // wrapped: make the next test end the loop
    if (hasStep) live[1] = 1;
    live[count - 1] = 1;
  } else {
    live[0] = next;
  }
  return 0;
}

// The scheme of OpGetCount for single arrays, whose two parts are reached through the argument
// reader: at position 0 before the push and at position 1 after it.
int SingleCount(InterpreterContext* ctx, bool* exhausted) {
  int32_t numel = 0;
  float *re = nullptr, *im = nullptr;
  int status = GetSingleArrayArg(ctx, 0, nullptr, nullptr, &numel, &re, &im);
  if (status != 0 || (numel != 2 && numel != 3)) return kErrWrongArgType;
  const bool hasStep = numel == 3;
  float x = re[0], s = hasStep ? re[1] : 1.0f, e = re[numel - 1];
  bool more = false;
  if (im && hasStep) {
    // With a complex step the loop goes on while the remaining way and the step have a dot product
    // of at least 0. Start 0, step 1i, end 2i gives (0 - 2) * 1 <= 0 and runs; at 3i, (3 - 2) * 1
    // <= 0 fails.
    more = (im[0] - im[2]) * im[1] <= (e - x) * s;
  } else {
    CountStep(&x, s, e, hasStep, &more);
  }
  if (!more) {
    *exhausted = true;
    return 0;
  }
  float xi = im ? im[0] : 0.0f;
  int32_t dims[2] = {1, 1};
  float *pre = nullptr, *pim = nullptr;
  status = AllocSingleArray(ctx, 2, dims, &pre, im ? &pim : nullptr);
  if (status != 0) return status;
  pre[0] = x;
  if (pim) pim[0] = xi;
  GetSingleArrayArg(ctx, 1, nullptr, nullptr, &numel, &re, &im);
  re[0] = x + s;
  // Without a given step the count grows by 1 along the real axis, so the imaginary part stays as
  // it is.
  if (im && hasStep) im[0] = xi + im[1];
  return 0;
}

// NaN matches nothing, itself included, and 0 matches -0.
bool ValuesEqualAsCase(double switchValue, double caseValue) { return switchValue == caseValue; }

// The switch value as a number, or text.
struct SwitchValue {
  // `empty` is set for numbers without elements, not for text: empty text has length 0 and can
  // still match an empty text case. `units` points into the value's own data, so it holds only
  // while that value stays in place.
  bool isText = false;
  bool empty = false;
  double number = 0;
  const char16_t* units = nullptr;
  int32_t length = 0;
};

// Takes descriptor and data instead of a stack position, so that an element inside a list, which
// has no position, is read by the same rules.
int ReadSwitchValueAt(InterpreterContext* ctx, const ValueDescriptor& d, const double* data,
                      SwitchValue* v);

int ReadSwitchValue(InterpreterContext* ctx, int position, SwitchValue* v) {
  return ReadSwitchValueAt(ctx, *DescAt(ctx, position), DataAt(ctx, position), v);
}

int ReadSwitchValueAt(InterpreterContext*, const ValueDescriptor& d, const double* data,
                      SwitchValue* v) {
  if (IsRealPlainDouble(d.flags)) {
    // More than one element is a type error here but a size error for the blocks below.
    if (d.cells > 1) return kErrWrongType;
    v->empty = d.cells == 0;
    if (!v->empty) v->number = data[0];
    return 0;
  }
  if (d.flags == kFlagTypedBlock && d.aux == kBlockCharArray) {
    ArrayHeaderView h = ReadArrayHeader(data);
    int64_t n = 1;
    for (int i = 0; i < h.ndims; ++i) n *= h.dims[i];
    v->isText = true;
    v->units = reinterpret_cast<const char16_t*>(data + ArrayHeaderCells(h.ndims));
    v->length = static_cast<int32_t>(n);
    return 0;
  }
  if (d.flags == kFlagTypedBlock && (d.aux == kBlockNumericArray || d.aux == kBlockLogicalArray)) {
    const double* block = data;
    ArrayHeaderView h = ReadArrayHeader(block);
    if (h.ndims != 2) return kErrWrongType;
    int64_t n = int64_t{h.dims[0]} * h.dims[1];
    if (n == 0) {
      v->empty = true;
      return 0;
    }
    if (n != 1) return kErrBadSize;
    const void* p = block + ArrayHeaderCells(2);
    // Classes that are not listed, complex ones among them, end in the type error. 64-bit integers
    // are rounded to the nearest double.
    switch (h.code) {
      case kElemInt8: v->number = *static_cast<const int8_t*>(p); return 0;
      case kElemUInt8: v->number = *static_cast<const uint8_t*>(p); return 0;
      case kElemInt16: { int16_t x; std::memcpy(&x, p, 2); v->number = x; return 0; }
      case kElemUInt16: { uint16_t x; std::memcpy(&x, p, 2); v->number = x; return 0; }
      case kElemInt32: { int32_t x; std::memcpy(&x, p, 4); v->number = x; return 0; }
      case kElemUInt32: { uint32_t x; std::memcpy(&x, p, 4); v->number = x; return 0; }
      case kElemInt64: { int64_t x; std::memcpy(&x, p, 8); v->number = static_cast<double>(x); return 0; }
      case kElemUInt64: { uint64_t x; std::memcpy(&x, p, 8); v->number = static_cast<double>(x); return 0; }
      case kElemSingle: { float x; std::memcpy(&x, p, 4); v->number = x; return 0; }
      default: return kErrWrongType;
    }
  }
  return kErrWrongType;
}

// Compares the total length and the units, not the shapes, and tells upper from lower case. Two
// empty texts are equal.
bool TextEqualsValue(InterpreterContext* ctx, const double* data, const ValueDescriptor& d,
                     const SwitchValue& sv, bool* isChar) {
  *isChar = d.flags == kFlagTypedBlock && d.aux == kBlockCharArray;
  if (!*isChar) return false;
  ArrayHeaderView h = ReadArrayHeader(data);
  int64_t n = 1;
  for (int i = 0; i < h.ndims; ++i) n *= h.dims[i];
  if (n != sv.length) return false;
  (void)ctx;
  return std::memcmp(data + ArrayHeaderCells(h.ndims), sv.units, static_cast<size_t>(n) * 2) == 0;
}

}  // namespace

// The array stays on the stack below the pushed item. The descriptor is copied after the count was
// raised, so its flags are masked before the kind is examined.
int OpGetFor(InterpreterContext* ctx, bool* exhausted) {
  *exhausted = false;
  const int32_t k = NextIteration(ctx);
  const ValueDescriptor d = *DescAt(ctx, 0);
  const int32_t type = d.flags & 127;
  if (type == kFlagContainer && d.aux == kContList) {
    ValueDescriptor* live = DescAt(ctx, 0);
    const int32_t saved = live->flags;
    live->flags = type;
    int status = PushContainerElement(ctx, 0, k);
    // The count was taken out of the flags while the list was read and is put back here. A pushed
    // element has moved the list to position 1; after a failure it is still at 0.
    DescAt(ctx, status == 0 ? 1 : 0)->flags = saved;
    if (status == kErrIndexOutOfRange) {
      *exhausted = true;
      return 0;
    }
    return status;
  }
  if (IsPlainDouble(type)) return PushPlainColumn(ctx, k, exhausted);
  if (type == kFlagTypedBlock &&
      (d.aux == kBlockNumericArray || d.aux == kBlockCharArray || d.aux == kBlockLogicalArray)) {
    return PushBlockColumn(ctx, k, exhausted);
  }
  if (type == kFlagContainer && (d.aux == kContCell || d.aux == kContStructArray)) {
    return PushIndexedColumn(ctx, k, exhausted);
  }
  return kErrWrongArgType;
}

// The end is tested before the push, so a loop may run no iteration. [1 2 5] pushes 1 and stores
// 3, pushes 3 and stores 5, pushes 5 and stores 7; the fourth call finds 7 > 5 and ends.
int OpGetCount(InterpreterContext* ctx, bool* exhausted) {
  *exhausted = false;
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (IsPlainDouble(d.flags)) {
    const bool complex = d.flags == kFlagComplex;
    double* st = DataAt(ctx, 0);
    // A complex state keeps its real parts first, so half the cells are elements and the start's
    // imaginary part is at index count.
    const int32_t count = complex ? d.cells / 2 : d.cells;
    if (count != 2 && count != 3) return kErrBadSize;
    const bool hasStep = count == 3;
    double x = st[0], s = hasStep ? st[1] : 1.0, e = st[count - 1];
    bool more = false;
    if (complex && hasStep) {
      const double* im = st + count;
      // The dot product test explained in SingleCount.
      more = (im[0] - im[2]) * im[1] <= (e - x) * s;
    } else {
      CountStep(&x, s, e, hasStep, &more);
    }
    if (!more) {
      *exhausted = true;
      return 0;
    }
    double xi = complex ? st[count] : 0.0;
    int status = complex ? PushComplexScalar(ctx, x, xi) : PushRealScalar(ctx, x);
    if (status != 0) return status;
    st = DataAt(ctx, 1);
    st[0] = x + s;
    if (complex && hasStep) st[count] = xi + st[count + 1];
    return 0;
  }
  if (d.flags == kFlagTypedBlock && d.aux == kBlockNumericArray) {
    double* block = DataAt(ctx, 0);
    ArrayHeaderView h = ReadArrayHeader(block);
    int64_t count = 1;
    for (int i = 0; i < h.ndims; ++i) count *= h.dims[i];
    if (count != 2 && count != 3) return kErrBadSize;
    if (h.code == kElemSingle || h.code == kElemComplexSingle) return SingleCount(ctx, exhausted);
    void* p = block + ArrayHeaderCells(h.ndims);
    const int32_t n = static_cast<int32_t>(count);
    switch (h.code) {
      case kElemInt8: return IntegerCount(ctx, static_cast<int8_t*>(p), n, h.code, exhausted);
      case kElemUInt8: return IntegerCount(ctx, static_cast<uint8_t*>(p), n, h.code, exhausted);
      case kElemInt16: return IntegerCount(ctx, static_cast<int16_t*>(p), n, h.code, exhausted);
      case kElemUInt16: return IntegerCount(ctx, static_cast<uint16_t*>(p), n, h.code, exhausted);
      case kElemInt32: return IntegerCount(ctx, static_cast<int32_t*>(p), n, h.code, exhausted);
      case kElemUInt32: return IntegerCount(ctx, static_cast<uint32_t*>(p), n, h.code, exhausted);
      case kElemInt64: return IntegerCount(ctx, static_cast<int64_t*>(p), n, h.code, exhausted);
      case kElemUInt64: return IntegerCount(ctx, static_cast<uint64_t*>(p), n, h.code, exhausted);
      default: return kErrWrongArgType;
    }
  }
  return kErrWrongArgType;
}

// The case value is on top and the switch value below it. On success the case value is gone and
// the switch value remains for the next case.
int OpJumpIfDiff(InterpreterContext* ctx, bool* matched) {
  *matched = false;
  SwitchValue sv;
  int status = ReadSwitchValue(ctx, 1, &sv);
  if (status != 0) return status;
  const ValueDescriptor c = *DescAt(ctx, 0);
  const double* cdata = DataAt(ctx, 0);
  // An empty numeric switch value matches nothing, and the case is popped without its type being
  // examined.
  if (!sv.empty) {
    if (c.flags == kFlagContainer && c.aux == kContList) {
      // Each element is a two-cell header followed by its cells, so a scalar at 0 puts the next
      // header at 3. The walk stops at the first match: {1, [2 3]} matches 1, while a switch value
      // of 2 reaches the second element and gives kErrBadSize.
      for (int64_t at = 0; at < c.cells && !*matched;) {
        ElementHeader h;
        std::memcpy(&h, cdata + at, sizeof h);
        // A length that is negative or runs past the list ends the walk without a match.
        if (h.cells < 0 || at + 2 + h.cells > c.cells) break;
        const ValueDescriptor ed{h.flags, h.cells, h.aux};
        const double* edata = cdata + at + 2;
        // Text only matches text and numbers only numbers: an element of the
        // other kind is no match rather than an error.
        bool elementIsChar = ed.flags == kFlagTypedBlock && ed.aux == kBlockCharArray;
        if (sv.isText) {
          bool isChar = false;
          if (TextEqualsValue(ctx, edata, ed, sv, &isChar)) *matched = true;
        } else if (elementIsChar) {
          // no match
        } else if (IsRealPlainDouble(ed.flags)) {
          if (ed.cells != 1) return kErrBadSize;
          if (ValuesEqualAsCase(sv.number, edata[0])) *matched = true;
        } else if (ed.flags == kFlagTypedBlock &&
                   (ed.aux == kBlockNumericArray || ed.aux == kBlockLogicalArray)) {
          SwitchValue element;
          const int readStatus = ReadSwitchValueAt(ctx, ed, edata, &element);
          if (readStatus != 0) return readStatus;
          if (!element.empty && ValuesEqualAsCase(sv.number, element.number)) *matched = true;
        } else {
          return kErrWrongType;
        }
        at += 2 + int64_t{h.cells};
      }
    } else if (c.flags == kFlagTypedBlock && c.aux == kBlockCharArray) {
      bool isChar = false;
      if (sv.isText) *matched = TextEqualsValue(ctx, cdata, c, sv, &isChar);
    } else if (sv.isText) {
      *matched = false;  // text never matches a numeric case
    } else if (IsPlainDouble(c.flags)) {
      const int32_t n = c.flags == kFlagComplex ? c.cells / 2 : c.cells;
      for (int32_t i = 0; i < n && !*matched; ++i) {
        // The switch value is real, so a complex element can match only with a zero imaginary
        // part.
        bool imagZero = c.flags != kFlagComplex || cdata[n + i] == 0;
        if (imagZero && ValuesEqualAsCase(sv.number, cdata[i])) *matched = true;
      }
    } else if (c.flags == kFlagTypedBlock &&
               (c.aux == kBlockNumericArray || c.aux == kBlockLogicalArray)) {
      // Any element equal to the switch value: eq then any.
      status = PickValues(ctx, 1, 1);
      if (status != 0) return status;
      RollValues(ctx, 2, 1);  // switch copy below the case value
      status = CompareElementwise(ctx, Comparison::kEq);
      if (status != 0) return status;
      status = TestAnyAll(ctx, AnyAllTest::kAny, 1);
      if (status != 0) return status;
      bool truth = false;
      status = PopCondition(ctx, &truth);
      if (status != 0) return status;
      *matched = truth;
      // The comparison has consumed the case value, so the pop at the end of the function would
      // take the switch value.
      return 0;
    } else {
      return kErrWrongType;
    }
  }
  PopValues(ctx, 1);
  return 0;
}

// Joins the loop's bounds into the row vector OpGetCount reads. Real double scalars need no
// preparation; anything else is first brought to one class, and each value must then have one
// element.
int OpMakeVec(InterpreterContext* ctx, int n) {
  if (n != 2 && n != 3) return kErrIllegal;
  bool allScalars = true;
  for (int p = 0; p < n; ++p) {
    const ValueDescriptor d = *DescAt(ctx, p);
    if (!(IsRealPlainDouble(d.flags) && d.cells == 1)) allScalars = false;
  }
  if (!allScalars) {
    int status = ConvertArgsToCommonClass(ctx, n);
    if (status == kErrWrongType) status = kErrWrongArgType;
    if (status != 0) return status;
    for (int p = 0; p < n; ++p) {
      int32_t numel = 0;
      status = GetArgDims(ctx, p, nullptr, nullptr, &numel);
      if (status == kErrWrongType) return kErrWrongArgType;
      if (status != 0) return status;
      if (numel != 1) return kErrNonScalarArg;
    }
  }
  int status = ConcatenateValues(ctx, n, 2);
  return status == kErrWrongType ? kErrWrongArgType : status;
}

// Turns the loop state into the last value the loop takes: [1 2 6] gives 1 + floor(5 / 2) * 2 = 5,
// and [1 4.5] gives 1 + floor(3.5) = 4. It is worked out before the pop, since re points into the
// popped value.
int OpDiscardCount(InterpreterContext* ctx) {
  bool changed = false;
  int status = ConvertArgToFloatClass(ctx, 0, false, &changed);
  if (status != 0) return status == kErrWrongType ? kErrWrongArgType : status;
  int32_t rows = 0, cols = 0;
  double* re = nullptr;
  status = GetMatrixArg(ctx, 0, &rows, &cols, &re, nullptr);
  if (status != 0) return status;
  const int32_t count = rows * cols;
  if (count != 2 && count != 3) return kErrBadSize;
  double x = re[0], e = re[count - 1];
  double last = count == 2 ? x + std::floor(e - x) : x + std::floor((e - x) / re[1]) * re[1];
  PopValues(ctx, 1);
  return PushRealScalar(ctx, last);
}

int ExplodeValueSequences(InterpreterContext* ctx, int n, int* count) {
  int total = n;
  // Goes from the deepest value to the top: inserting elements at p leaves positions 0 to p - 1
  // unchanged, so the later steps still find their values.
  for (int p = n - 1; p >= 0; --p) {
    const ValueDescriptor d = *DescAt(ctx, p);
    if (d.flags != kFlagContainer || d.aux != kContValueSequence) continue;
    // For A, S, B with S holding x and y: S is rolled to the top (A, B, S), opened (A, B, x, y),
    // and the one value that was above it is rolled back up (A, x, y, B). The total goes from 3 to
    // 4; an empty sequence lowers it by one.
    RollValues(ctx, p + 1, 1);
    int32_t m = 0;
    int status = ExplodeTopContainer(ctx, &m);
    if (status != 0) return status;
    RollValues(ctx, p + m, p);
    total += m - 1;
  }
  *count = total;
  return 0;
}

// The condition is the first argument and so the deepest. The message and its values lie above it
// and are dropped unread when it holds.
int OpAssert(InterpreterContext* ctx, int nargin) {
  if (nargin < 1) return kErrTooFewArgin;
  bool truth = false;
  int status = GetConditionArg(ctx, nargin - 1, &truth);
  if (status != 0) return status;
  if (truth) {
    PopValues(ctx, nargin);
    return 0;
  }
  if (nargin == 1) return kErrAssert;
  return AssertFailedWithMessage(ctx, nargin - 1);
}

// Notes the statement in the frame, then decides whether to stop. Breakpoints are looked up only
// while debugMode is 0; a hit sets it to 2, and a mode of 2 or more returns kCtlDebugStop. Nothing
// here lowers the mode again.
int StatementHook(InterpreterContext* ctx, int32_t function, int32_t line) {
  CallFrame* frame = CurrentFrame(ctx);
  if (frame == nullptr) return 0;
  frame->line = line;
  frame->function = function;
  if (ctx->breakpointCount > 0 && frame->debugMode == 0 && ctx->breakpointBlock >= 0) {
    const int32_t* bp = reinterpret_cast<const int32_t*>(ctx->heapBase + ctx->breakpointBlock);
    for (int32_t i = 0; i < ctx->breakpointCount; ++i) {
      if (bp[2 * i] == function && bp[2 * i + 1] == line) frame->debugMode = 2;
    }
  }
  if (frame->debugMode >= 2) return kCtlDebugStop;
  if (frame->debugMode == 1 && ctx->yieldCallback == nullptr) ctx->yieldArg = 1;
  return 0;
}

}  // namespace kx
