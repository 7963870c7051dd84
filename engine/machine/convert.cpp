// Numeric class conversions. Values are classified once (plain or block,
// class, shape, where the elements start), then converted either in place at
// the top of the stack (from the last element to the first when elements
// grow, from the first to the last when they shrink) or into a pushed value
// that replaces the source. Elements are read and written through memcpy so
// that in-place conversions between element types stay well defined.
#include "engine/machine/convert.h"

#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/context.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_support.h"

namespace kx {

namespace {

using NumClass = ArrayClass;

// A numeric value as it lies on the stack.
struct NumericValue {
  NumClass cls;
  bool plain;  // plain double matrix (no header)
  bool complex;
  int32_t code;  // ElementCode (64 or 65 for plain matrices)
  int32_t kind;  // BlockKind (5, 6, 7), -1 for plain matrices
  int32_t ndims;
  // Classify fills the first ndims entries; the rest stay unset, so loops over dims must stop at
  // ndims.
  int32_t dims[kMaxDims];
  int64_t numel;
  int32_t headerCells;   // 0 for plain matrices
  // A complex element counts as one in numel but takes this many bytes in each of two separate
  // runs: a complex double has elementBytes 8, not 16.
  int32_t elementBytes;  // one part
  // This pointer and the one below aim into the data stack. They go stale once the value is
  // rolled, so the in-place conversions read both again after BringToTop.
  double* data;          // first cell of the value
  uint8_t* elements;     // first element
};

// kErrWrongType for anything that is not a double, single or integer-coded array.
Status Classify(InterpreterContext* ctx, int position, NumericValue* v) {
  // On failure the caller's record is left unfilled, and nothing on the stacks has been changed by
  // this function. Callers classify first and convert afterwards for that reason.
  ArrayView view;
  if (Status status = ReadArrayView(ctx, position, &view)) return status;
  v->cls = view.cls;
  v->plain = view.plain;
  v->complex = view.complex;
  v->code = view.code;
  v->kind = view.kind;
  v->ndims = view.ndims;
  for (int32_t i = 0; i < view.ndims; ++i) v->dims[i] = view.dims[i];
  v->numel = view.numel;
  v->headerCells = view.headerCells;
  v->elementBytes = view.elementBytes;
  v->data = view.data;
  v->elements = static_cast<uint8_t*>(view.real);
  return kOk;
}

// --- element access -------------------------------------------------------------------

// Element i of an integer array as a 64-bit pattern, sign-extended for
// signed codes and zero-extended for unsigned ones.
uint64_t LoadIntegerBits(const uint8_t* base, int64_t i, int32_t size, bool isUnsigned) {
  const uint8_t* p = base + i * size;
  // The narrow cases go through the signed type of the same width before widening, which copies
  // the sign bit upwards. The byte 0xFF gives 255 when unsigned and sixty-four one bits, that is
  // -1, when signed. Eight-byte elements fill the pattern already, so signedness plays no part
  // there.
  switch (size) {
    case 1: {
      const uint8_t u = *p;
      return isUnsigned ? u : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(u)));
    }
    case 2: {
      uint16_t u;
      std::memcpy(&u, p, 2);
      return isUnsigned ? u : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(u)));
    }
    case 4: {
      uint32_t u;
      std::memcpy(&u, p, 4);
      return isUnsigned ? u : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(u)));
    }
    default: {
      uint64_t u;
      std::memcpy(&u, p, 8);
      return u;
    }
  }
}

// Stores the low size bytes of a pattern as element i (little-endian).
void StoreLowBytes(uint8_t* base, int64_t i, int32_t size, uint64_t bits) {
  std::memcpy(base + i * size, &bits, static_cast<size_t>(size));
}

// The index counts eight-byte items from base, not elements of a value, so callers reach the
// imaginary run by passing numel + i.
double LoadDouble(const uint8_t* base, int64_t i) {
  double x;
  std::memcpy(&x, base + i * 8, 8);
  return x;
}
float LoadFloat(const uint8_t* base, int64_t i) {
  float x;
  std::memcpy(&x, base + i * 4, 4);
  return x;
}

// Real part of element i of a double or single value, as a double.
double LoadReal(const NumericValue& v, int64_t i) {
  return v.cls == NumClass::kSingle ? static_cast<double>(LoadFloat(v.elements, i))
                                    : LoadDouble(v.elements, i);
}
// Imaginary part (0 for real values).
double LoadImag(const NumericValue& v, int64_t i) {
  if (!v.complex) return 0.0;
  // The imaginary run starts right after the last real element. With numel 3, element 0 has its
  // real part at index 0 and its imaginary part at index 3.
  return v.cls == NumClass::kSingle ? static_cast<double>(LoadFloat(v.elements, v.numel + i))
                                    : LoadDouble(v.elements, v.numel + i);
}

// Integer element as double or float, rounded to nearest (one rounding).
double IntegerBitsToDouble(uint64_t bits, bool isUnsigned) {
  // The pattern of a signed source has to pass through int64_t first; converted directly, the
  // pattern of -1 would come out near 1.8e19.
  return isUnsigned ? static_cast<double>(bits) : static_cast<double>(static_cast<int64_t>(bits));
}
float IntegerBitsToFloat(uint64_t bits, bool isUnsigned) {
  // Going through double would round twice. For 2^60 + 2^36 + 1 the nearest float is 2^60 + 2^37,
  // but a double loses the final 1, leaving a tie that then rounds to 2^60.
  return isUnsigned ? static_cast<float>(bits) : static_cast<float>(static_cast<int64_t>(bits));
}

// --- placement ----------------------------------------------------------------------------

void BringToTop(InterpreterContext* ctx, int position) {
  // Rolls the position + 1 uppermost values by one. PutBack rolls the same values by position, so
  // the two add up to a full turn and restore the order: at position 2, three values turn by 1 and
  // then by 2. Between the calls the number of values must not change.
  if (position > 0) RollValues(ctx, position + 1, 1);
}
void PutBack(InterpreterContext* ctx, int position) {
  if (position > 0) RollValues(ctx, position + 1, position);
}
// The value pushed on top replaces the source at position (now position + 1).
Status ReplaceWithTop(InterpreterContext* ctx, int position) {
  const Status status = DropBelowResults(ctx, position + 1, 1);
  if (status != 0) return status;
  PutBack(ctx, position);
  return kOk;
}

// Sets the size of the top value to cells and zeroes its last cell from
// usedBytes on, so that equal values stay equal bit for bit.
void ResizeTop(InterpreterContext* ctx, int64_t cells, int64_t usedBytes) {
  ValueDescriptor* d = DescAt(ctx, 0);
  // The top value ends at dataTop, so its start follows from its old cell count. This has to be
  // read before d->cells is overwritten below.
  const int32_t start = ctx->dataTop - d->cells;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(ctx->dataBase + start);
  // Three singles behind a header of h cells use 8h + 12 bytes of h + 2 cells, so the last 4 bytes
  // are cleared. When growing, the caller must already have checked for room, since this may write
  // above the old top.
  std::memset(bytes + usedBytes, 0, static_cast<size_t>(cells * 8 - usedBytes));
  d->cells = static_cast<int32_t>(cells);
  ctx->dataTop = start + static_cast<int32_t>(cells);
}

// Turns the top typed array into a NumericArray of the given code with its
// elements of elementBytes already in place.
void RetagTopArray(InterpreterContext* ctx, const NumericValue& v, int32_t code,
                   int64_t elementBytes) {
  // Here v.data must be the address of the value now on top, not the one Classify saw before a
  // roll. The element code lies in the first four bytes of the header.
  StoreI32(v.data, code);
  DescAt(ctx, 0)->aux = kBlockNumericArray;
  // Adding 7 before dividing rounds a partly used cell up: five int16 elements take 10 bytes, (10
  // + 7) / 8 gives 2 cells, and the 6 bytes left over are zeroed.
  ResizeTop(ctx, v.headerCells + (v.numel * elementBytes + 7) / 8,
            int64_t{v.headerCells} * 8 + v.numel * elementBytes);
}

// Turns the top 2-D double array, with its elements (parts parts each)
// already widened in place after the header, into a plain matrix.
void TopArrayToPlain(InterpreterContext* ctx, const NumericValue& v, int parts) {
  ValueDescriptor* d = DescAt(ctx, 0);
  const int64_t cells = v.numel * parts;
  // The elements slide down over the header, so source and target overlap whenever there are more
  // cells than the header has; memcpy would not be allowed here. Both parts of a complex value
  // move as one run.
  if (cells > 0) std::memmove(v.data, v.elements, static_cast<size_t>(cells) * 8);
  d->flags = (parts == 2 && cells > 0) ? kFlagComplex : kFlagPlain;
  // Without a header the column count has to live in the descriptor. An array with no elements
  // gets 0 here whatever its dimensions were, and the flag above marks it as real.
  d->aux = cells > 0 ? v.dims[1] : 0;
  d->cells = static_cast<int32_t>(cells);
  ctx->dataTop = static_cast<int32_t>(v.data - ctx->dataBase) + d->cells;
}

// --- to double or single ----------------------------------------------------------------

Status IntegerToFloat(InterpreterContext* ctx, int position, NumericValue v, bool toSingle) {
  // Widening n elements to double adds fewer than n cells, as the source already takes at least
  // one cell when n > 0: nine int8 elements go from 2 element cells to 9. Testing before the roll
  // leaves the stack untouched on overflow.
  if (FreeDataCells(ctx) < v.numel) return kErrDataOverflow;
  BringToTop(ctx, position);
  // The roll moved the value, so both pointers are taken again. This is why v is passed by value:
  // the caller's record keeps the old addresses.
  v.data = DataAt(ctx, 0);
  v.elements = reinterpret_cast<uint8_t*>(v.data + v.headerCells);
  const bool isUnsigned = IsUnsignedCode(v.code);
  const int32_t from = v.elementBytes;
  const int32_t to = toSingle ? 4 : 8;
  auto convertOne = [&](int64_t i) {
    const uint64_t bits = LoadIntegerBits(v.elements, i, from, isUnsigned);
    if (toSingle) {
      const float f = IntegerBitsToFloat(bits, isUnsigned);
      std::memcpy(v.elements + i * 4, &f, 4);
    } else {
      const double x = IntegerBitsToDouble(bits, isUnsigned);
      std::memcpy(v.elements + i * 8, &x, 8);
    }
  };
  // When elements grow, the last one goes first, because a write lands on sources not yet read.
  // For int16 to double, element 0 is written to bytes 0 to 7, which hold sources 0 to 3. When
  // they shrink or keep their size, a write reaches only sources already read, so the loop runs
  // forwards.
  if (to > from) {
    for (int64_t i = v.numel - 1; i >= 0; --i) convertOne(i);
  } else {
    for (int64_t i = 0; i < v.numel; ++i) convertOne(i);
  }
  // Only a two-dimensional double can lose its header. Singles and arrays of more dimensions need
  // it for their code or shape, so they keep it and change the label.
  if (!toSingle && v.ndims == 2) {
    TopArrayToPlain(ctx, v, 1);
  } else {
    RetagTopArray(ctx, v, toSingle ? kElemSingle : kElemDouble, to);
  }
  PutBack(ctx, position);
  return kOk;
}

// The result is pushed instead of converted in place, since a plain source has no header for the
// single code to go in. The source is read after the allocation, through pointers taken before it,
// so it must stay where it is until ReplaceWithTop.
Status DoubleToSingleArray(InterpreterContext* ctx, int position, const NumericValue& v) {
  float* re = nullptr;
  float* im = nullptr;
  const Status status = AllocSingleArray(ctx, v.ndims, v.dims, &re, v.complex ? &im : nullptr);
  if (status != 0) return status;
  for (int64_t i = 0; i < v.numel; ++i) {
    re[i] = DoubleToSingle(LoadDouble(v.elements, i));
    if (im) im[i] = DoubleToSingle(LoadDouble(v.elements, v.numel + i));
  }
  return ReplaceWithTop(ctx, position);
}

Status SingleToDouble(InterpreterContext* ctx, int position, NumericValue v) {
  const int parts = v.complex ? 2 : 1;
  const int64_t floats = v.numel * parts;
  // The header stays while the floats are widened, so this is the largest size reached, even if
  // TopArrayToPlain drops the header afterwards. The room check has to use this size and not the
  // final one.
  const int64_t widened = v.headerCells + floats;  // cells while the header is kept
  // Three real singles behind h header cells take h + 2 cells and widen to h + 3, a growth of 1. A
  // lone real single already fills a cell by itself, so growth is 0 and no free room is asked for.
  const int64_t growth = widened - DescAt(ctx, position)->cells;
  if (growth > 0 && FreeDataCells(ctx) <= growth) return kErrDataOverflow;
  BringToTop(ctx, position);
  v.data = DataAt(ctx, 0);
  v.elements = reinterpret_cast<uint8_t*>(v.data + v.headerCells);
  // Real and imaginary floats are adjacent and keep their order, so one backward pass over numel *
  // parts items widens both. Float i at byte 4i becomes double i at byte 8i; going forwards would
  // overwrite float 1 while writing double 0.
  for (int64_t i = floats - 1; i >= 0; --i) {
    const double x = static_cast<double>(LoadFloat(v.elements, i));
    std::memcpy(v.elements + i * 8, &x, 8);
  }
  if (v.ndims == 2) {
    TopArrayToPlain(ctx, v, parts);
  } else {
    StoreI32(v.data, v.complex ? kElemComplexDouble : kElemDouble);
    ResizeTop(ctx, widened, widened * 8);
  }
  PutBack(ctx, position);
  return kOk;
}

// The flag is set before the conversion runs and stays true if that conversion fails, so a caller
// must read it together with the status, as ConvertArgToFloatClass does.
Status ConvertOneToFloat(InterpreterContext* ctx, int position, bool toSingle, bool* converted) {
  NumericValue v;
  const Status status = Classify(ctx, position, &v);
  if (status != 0) return status;
  *converted = false;
  if (v.cls == NumClass::kInteger) {
    *converted = true;
    return IntegerToFloat(ctx, position, v, toSingle);
  }
  if (v.cls == NumClass::kDouble && toSingle) {
    *converted = true;
    return DoubleToSingleArray(ctx, position, v);
  }
  if (v.cls == NumClass::kSingle && !toSingle) {
    *converted = true;
    return SingleToDouble(ctx, position, v);
  }
  return kOk;  // already of the target class
}

// --- to integer --------------------------------------------------------------------------

// The target range as doubles: lo <= x < hiExclusive.
void IntegerRange(int32_t size, bool isUnsigned, double* lo, double* hiExclusive) {
  // The upper bound is exclusive because the largest 64-bit integers have no exact double, while
  // powers of two do. One signed byte gives -128 <= x < 128; eight unsigned bytes give 0 <= x <
  // 2^64.
  const int bits = 8 * size;
  if (isUnsigned) {
    *lo = 0.0;
    *hiExclusive = std::ldexp(1.0, bits);
  } else {
    *lo = -std::ldexp(1.0, bits - 1);
    *hiExclusive = std::ldexp(1.0, bits - 1);
  }
}

// Strict checks on the real parts of a floating value.
Status CheckFloatingStrict(const NumericValue& v, int32_t size, bool isUnsigned) {
  double lo, hi;
  IntegerRange(size, isUnsigned, &lo, &hi);
  for (int64_t i = 0; i < v.numel; ++i) {
    const double x = LoadReal(v, i);
    if (!(std::floor(x) == x)) return kErrNonIntArg;  // NaN fails here
    // Infinities pass the floor test above, being equal to their own floor, and are refused here
    // as out of range instead of as non-integers.
    if (!(x >= lo && x < hi)) return kErrOutOfRangeArg;
  }
  return kOk;
}

// Sizes below 8 wrap: for one unsigned byte 300.7 truncates to 300 and gives 44, and -1 gives 255.
// Eight-byte targets use separate conversions for each signedness. Callers store only the low size
// bytes of the result.
uint64_t FloatingToIntegerBits(double x, int32_t size, bool isUnsigned) {
  if (size < 8) return WrapDoubleToBits(x, 8 * size);
  return isUnsigned ? DoubleToUInt64TopBit(x) : static_cast<uint64_t>(DoubleToInt64TopBit(x));
}

Status FloatingToInteger(InterpreterContext* ctx, int position, const NumericValue& v, int32_t size,
                         bool isUnsigned, bool strict) {
  // The check covers the whole value before anything is pushed, so a refused element leaves the
  // stack as it was.
  if (strict) {
    const Status status = CheckFloatingStrict(v, size, isUnsigned);
    if (status != 0) return status;
  }
  void* out = nullptr;
  const Status status = AllocIntegerArray(ctx, v.ndims, v.dims, size, isUnsigned, &out);
  if (status != 0) return status;
  uint8_t* dest = static_cast<uint8_t*>(out);
  for (int64_t i = 0; i < v.numel; ++i) {
    // Only the real part is read, so a complex source loses its imaginary part without an error,
    // in strict mode too.
    StoreLowBytes(dest, i, size, FloatingToIntegerBits(LoadReal(v, i), size, isUnsigned));
  }
  return ReplaceWithTop(ctx, position);
}

// Whether an integer (given as its extended pattern) fits the target class.
bool FitsIntegerClass(uint64_t bits, bool sourceUnsigned, int32_t size, bool isUnsigned) {
  const int b = 8 * size;
  if (sourceUnsigned) {
    // An unsigned pattern needs only an upper limit: 200 fits an unsigned byte but exceeds 127,
    // the limit of a signed one. Sixty-four bits is a case of its own because shifting a 64-bit
    // one by 64 is undefined.
    const uint64_t max =
        isUnsigned ? (b == 64 ? UINT64_MAX : (uint64_t{1} << b) - 1) : (uint64_t{1} << (b - 1)) - 1;
    return bits <= max;
  }
  const int64_t value = static_cast<int64_t>(bits);
  if (isUnsigned) {
    return value >= 0 && (b == 64 || static_cast<uint64_t>(value) <= (uint64_t{1} << b) - 1);
  }
  // Every signed source fits here, and returning early also keeps the shift below from reaching
  // the sign bit of int64_t.
  if (b == 64) return true;
  const int64_t half = int64_t{1} << (b - 1);
  return value >= -half && value < half;
}

Status IntegerToInteger(InterpreterContext* ctx, int position, NumericValue v, int32_t size,
                        bool isUnsigned, bool strict) {
  const int32_t code = size + (isUnsigned ? 128 : 0);
  const int32_t from = v.elementBytes;
  const bool sourceUnsigned = IsUnsignedCode(v.code);
  // This comes before the strict check, so even a strict call reinterprets values of equal size:
  // the unsigned byte 200 becomes -56 as a signed byte. The value keeps its cells and needs no
  // roll, and its kind becomes a numeric array whatever it was.
  if (from == size) {  // same size: only the labels change
    StoreI32(v.data, code);
    DescAt(ctx, position)->aux = kBlockNumericArray;
    return kOk;
  }
  if (strict) {
    for (int64_t i = 0; i < v.numel; ++i) {
      if (!FitsIntegerClass(LoadIntegerBits(v.elements, i, from, sourceUnsigned), sourceUnsigned,
                            size, isUnsigned)) {
        return kErrOutOfRangeArg;
      }
    }
  }
  // Five int8 elements behind h header cells take h + 1 cells; as int32 they need 20 bytes, so h +
  // 3. The growth is 2, and the test below then wants at least 3 free cells.
  const int64_t cells = v.headerCells + (v.numel * size + 7) / 8;
  const int64_t growth = cells - DescAt(ctx, position)->cells;
  if (growth > 0 && FreeDataCells(ctx) <= growth) return kErrDataOverflow;
  BringToTop(ctx, position);
  v.data = DataAt(ctx, 0);
  v.elements = reinterpret_cast<uint8_t*>(v.data + v.headerCells);
  auto convertOne = [&](int64_t i) {
    StoreLowBytes(v.elements, i, size, LoadIntegerBits(v.elements, i, from, sourceUnsigned));
  };
  // The direction follows the same overlap rule as in IntegerToFloat. Narrowing keeps the low
  // bytes, so the 16-bit pattern 0x1234 becomes 0x34 in one byte.
  if (size > from) {
    for (int64_t i = v.numel - 1; i >= 0; --i) convertOne(i);
  } else {
    for (int64_t i = 0; i < v.numel; ++i) convertOne(i);
  }
  RetagTopArray(ctx, v, code, size);
  PutBack(ctx, position);
  return kOk;
}

// --- common class ---------------------------------------------------------------------------

struct CommonClass {
  bool anyDouble = false;
  bool anySingle = false;
  // One byte is the smallest integer element, so the first integer value either raises this or
  // meets it exactly, and in both cases its signedness is taken into account.
  int32_t size = 1;
  bool isUnsigned = false;
};

// A larger element replaces both size and signedness, while one of equal size can only switch to
// unsigned. The outcome therefore does not depend on argument order: int32 with uint16 gives
// signed 4 bytes either way, and int8 with uint8 gives unsigned 1 byte.
void NoteClass(const NumericValue& v, CommonClass* c) {
  if (v.cls == NumClass::kDouble) {
    c->anyDouble = true;
  } else if (v.cls == NumClass::kSingle) {
    c->anySingle = true;
  } else if (v.elementBytes > c->size) {
    c->size = v.elementBytes;
    c->isUnsigned = IsUnsignedCode(v.code);
  } else if (v.elementBytes == c->size && IsUnsignedCode(v.code)) {
    c->isUnsigned = true;
  }
}

// --- element-wise reader ------------------------------------------------------------------------

struct ArgShape {
  int32_t ndims;
  int32_t dims[kMaxDims];
  int32_t numel;
};

// Equal element counts are not enough: 2 x 3 and 3 x 2 both hold 6 elements and still differ. The
// dimension counts are compared first, so the loop reads only entries that are set in both.
bool SameShape(const ArgShape& a, const ArgShape& b) {
  if (a.ndims != b.ndims || a.numel != b.numel) return false;
  for (int i = 0; i < a.ndims; ++i) {
    if (a.dims[i] != b.dims[i]) return false;
  }
  return true;
}

// Lets the reader below write to every output without asking which ones the caller supplied; a
// null array is skipped.
template <typename T>
void SetEntry(T* array, int i, T value) {
  if (array) array[i] = value;
}

}  // namespace

Status ConvertArgToFloatClass(InterpreterContext* ctx, int position, bool toSingle, bool* changed) {
  if (changed) *changed = false;
  // Position -3 walks positions 0 to 2, and -1 means the same as 0. Each conversion puts its value
  // back in place, so the positions still to come stay valid.
  const int first = position >= 0 ? position : 0;
  const int last = position >= 0 ? position : -position - 1;
  for (int p = first; p <= last; ++p) {
    bool converted = false;
    const Status status = ConvertOneToFloat(ctx, p, toSingle, &converted);
    if (converted && status == 0 && changed) *changed = true;
    // Values converted before the failing one stay converted, and *changed may already be true
    // when an error is returned.
    if (status != 0) return status;
  }
  return kOk;
}

Status ConvertArgToIntegerClass(InterpreterContext* ctx, int position, int32_t elementSize,
                                bool isUnsigned, bool strict) {
  // Later code uses the size as a byte count for copies and to compute shift widths, so other
  // sizes are stopped before the value is looked at.
  if (elementSize != 1 && elementSize != 2 && elementSize != 4 && elementSize != 8) {
    return kErrWrongType;
  }
  NumericValue v;
  const Status status = Classify(ctx, position, &v);
  if (status != 0) return status;
  if (v.cls == NumClass::kInteger) {
    return IntegerToInteger(ctx, position, v, elementSize, isUnsigned, strict);
  }
  return FloatingToInteger(ctx, position, v, elementSize, isUnsigned, strict);
}

Status ConvertArgToLogical(InterpreterContext* ctx, int position) {
  NumericValue v;
  const Status status = Classify(ctx, position, &v);
  if (status != 0) return status;
  if (v.cls == NumClass::kSingle) return kErrWrongType;
  if (v.cls == NumClass::kInteger && v.elementBytes == 1) {  // in place
    // A logical element is one byte as well, so the cells and header can stay and only the bytes,
    // the code and the kind change. No room is needed, and the value need not be on top.
    for (int64_t i = 0; i < v.numel; ++i) v.elements[i] = v.elements[i] != 0 ? 1 : 0;
    StoreI32(v.data, kElemLogical);
    DescAt(ctx, position)->aux = kBlockLogicalArray;
    return kOk;
  }
  uint8_t* out = nullptr;
  const Status pushed = AllocLogicalArray(ctx, v.ndims, v.dims, &out);
  if (pushed != 0) return pushed;
  const bool isUnsigned = IsUnsignedCode(v.code);
  for (int64_t i = 0; i < v.numel; ++i) {
    bool nonzero;
    if (v.cls == NumClass::kInteger) {
      nonzero = LoadIntegerBits(v.elements, i, v.elementBytes, isUnsigned) != 0;
    } else {
      // A complex element is false only if both parts are zero: 0 + 2i gives 1. Negative zero
      // compares equal to 0.0 and gives 0.
      nonzero = LoadReal(v, i) != 0.0 || LoadImag(v, i) != 0.0;  // NaN counts as nonzero
    }
    out[i] = nonzero ? 1 : 0;
  }
  return ReplaceWithTop(ctx, position);
}

Status ConvertArgsToCommonClass(InterpreterContext* ctx, int n) {
  CommonClass c;
  // The first pass only classifies, so an argument of an unsupported kind is reported before any
  // other argument has been converted.
  for (int p = 0; p < n; ++p) {
    NumericValue v;
    const Status status = Classify(ctx, p, &v);
    if (status != 0) return status;
    NoteClass(v, &c);
  }
  if (n <= 0) return kOk;
  // Any double wins over singles, since toSingle is passed only when no double was seen. The
  // negative position covers the top n values in one call.
  if (c.anyDouble || c.anySingle) return ConvertArgToFloatClass(ctx, -n, !c.anyDouble, nullptr);
  for (int p = 0; p < n; ++p) {
    // The conversion is not strict, so values may change meaning without an error: int8 -1 beside
    // a uint32 is sign-extended and becomes 4294967295. The error left to expect here is a lack of
    // room while widening.
    const Status status = ConvertArgToIntegerClass(ctx, p, c.size, c.isUnsigned, false);
    if (status != 0) return status;
  }
  return kOk;
}

Status GetNumericArgsSameSize(InterpreterContext* ctx, int n, const SameSizeOutputs& out) {
  // Double is also tried when no integer output is given, so at least one class is attempted for
  // every argument and status comes from a real read.
  const bool tryDouble = out.re != nullptr || out.im != nullptr || out.intData == nullptr;
  const bool trySingle = out.singleRe != nullptr || out.singleIm != nullptr;
  const bool tryInteger = out.intData != nullptr;
  // Scalars never replace this 1 x 1 shape, so it is the answer when all arguments are scalars or
  // n is 0.
  ArgShape result{2, {1, 1}, 1};
  bool haveShape = false;
  for (int i = 0; i < n; ++i) {
    // The entries are cleared first so that a caller can tell the class from which pointer is set.
    // The template argument is spelled out because nullptr has a type of its own and would
    // conflict with the one deduced from the array.
    SetEntry<double*>(out.re, i, nullptr);
    SetEntry<double*>(out.im, i, nullptr);
    SetEntry<float*>(out.singleRe, i, nullptr);
    SetEntry<float*>(out.singleIm, i, nullptr);
    SetEntry<void*>(out.intData, i, nullptr);
    SetEntry<int32_t>(out.intSize, i, 0);
    SetEntry<bool>(out.intUnsigned, i, false);
    ArgShape shape;
    Status status = kErrWrongType;
    if (tryDouble) {
      double* r = nullptr;
      double* m = nullptr;
      status = GetDoubleArrayArg(ctx, i, &shape.ndims, shape.dims, &shape.numel, &r, &m);
      if (status == 0) {
        SetEntry(out.re, i, r);
        SetEntry(out.im, i, m);
      }
    }
    if (status != 0 && trySingle) {
      float* r = nullptr;
      float* m = nullptr;
      status = GetSingleArrayArg(ctx, i, &shape.ndims, shape.dims, &shape.numel, &r, &m);
      if (status == 0) {
        SetEntry(out.singleRe, i, r);
        SetEntry(out.singleIm, i, m);
      }
    }
    if (status != 0 && tryInteger) {
      void* data = nullptr;
      int32_t size = 0;
      bool isUnsigned = false;
      status = GetIntegerArrayArg(ctx, i, &shape.ndims, shape.dims, &shape.numel, &size,
                                  &isUnsigned, &data);
      if (status == 0) {
        SetEntry(out.intData, i, data);
        SetEntry(out.intSize, i, size);
        SetEntry(out.intUnsigned, i, isUnsigned);
      }
    }
    // The status is that of the last class tried. Entries of earlier arguments stay filled on an
    // error, but the common shape is written only after every argument has passed.
    if (status != 0) return status;
    const bool scalar = shape.numel == 1;
    SetEntry(out.notScalar, i, !scalar);
    // Having one element is what exempts an argument from the shape test. An empty array has 0
    // elements, so it counts as non-scalar and must match the others.
    if (scalar) continue;
    if (!haveShape) {
      result = shape;
      haveShape = true;
    } else if (!SameShape(result, shape)) {
      return kErrIncompSize;
    }
  }
  if (out.ndims) *out.ndims = result.ndims;
  if (out.dims) {
    for (int k = 0; k < result.ndims; ++k) out.dims[k] = result.dims[k];
  }
  if (out.numel) *out.numel = result.numel;
  return kOk;
}

Status MakeTopComplex(InterpreterContext* ctx, void** imaginary) {
  NumericValue v;
  const Status status = Classify(ctx, 0, &v);
  if (status != 0) return status;
  if (v.cls == NumClass::kInteger) return kErrWrongType;
  ValueDescriptor* d = DescAt(ctx, 0);
  const int32_t part = v.cls == NumClass::kSingle ? 4 : 8;
  // The imaginary part begins directly after the real elements, even in the middle of a cell: for
  // three singles it starts 12 bytes in. The value is already on top and grows upwards, so this
  // address stays right after the resize.
  uint8_t* imag = v.elements + v.numel * part;
  if (v.complex || (v.plain && d->cells == 0)) {  // [] has no element to make complex
    if (imaginary) *imaginary = imag;
    return kOk;
  }
  if (v.plain) {
    if (FreeDataCells(ctx) <= d->cells) return kErrDataOverflow;
    // The zeros go above the current top, which is why the room check comes first. The top is
    // raised by the old cell count before that count is doubled.
    std::memset(imag, 0, static_cast<size_t>(d->cells) * 8);
    d->flags = kFlagComplex;
    ctx->dataTop += d->cells;
    d->cells *= 2;
  } else {
    // This asks for more than numel free cells for singles too, although their imaginary part
    // takes about half as many.
    if (FreeDataCells(ctx) <= v.numel) return kErrDataOverflow;
    std::memset(imag, 0, static_cast<size_t>(v.numel * part));
    const bool single = v.cls == NumClass::kSingle;
    StoreI32(v.data, single ? kElemComplexSingle : kElemComplexDouble);
    // Three singles become six, 24 bytes, so the two element cells grow to three.
    ResizeTop(ctx, v.headerCells + (v.numel * part * 2 + 7) / 8,
              int64_t{v.headerCells} * 8 + v.numel * part * 2);
  }
  if (imaginary) *imaginary = imag;
  return kOk;
}

Status DropImaginaryPart(InterpreterContext* ctx) {
  NumericValue v;
  const Status status = Classify(ctx, 0, &v);
  if (status != 0) return status;
  if (v.cls == NumClass::kInteger) return kErrWrongType;
  if (!v.complex) {
    if (v.plain) DescAt(ctx, 0)->flags = kFlagPlain;  // an empty matrix marked complex
    return kOk;
  }
  ValueDescriptor* d = DescAt(ctx, 0);
  if (v.plain) {
    d->flags = kFlagPlain;
    // The real part lies first, so cutting off the upper half is enough. The top must be lowered
    // before d->cells is halved, or only a quarter of the cells would be released.
    ctx->dataTop -= d->cells / 2;
    d->cells /= 2;
    return kOk;
  }
  const int32_t part = v.cls == NumClass::kSingle ? 4 : 8;
  StoreI32(v.data, v.cls == NumClass::kSingle ? kElemSingle : kElemDouble);
  // Three complex singles shrink from 24 bytes to 12, so two element cells remain. ResizeTop
  // clears the last 4 bytes, which still held an imaginary element.
  ResizeTop(ctx, v.headerCells + (v.numel * part + 7) / 8,
            int64_t{v.headerCells} * 8 + v.numel * part);
  return kOk;
}

namespace {

// Conversions report 47 where their operation says 46, so that a user
// class can define them as methods.
Status As47(Status status) { return status == kErrWrongType ? kErrWrongArgType : status; }

}  // namespace

// The doors of the class conversions: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kConversionDoors[] = {
    Door("real", kOpReal, 199, 1, 1, DOOR_OPERATION(As47(DropImaginaryPart(ctx)))),
    Door("double", kOpDouble, 56, 1, 1,
         DOOR_OPERATION(As47(ConvertArgToFloatClass(ctx, 0, false, nullptr)))),
    Door("single", kOpSingle, 226, 1, 1,
         DOOR_OPERATION(As47(ConvertArgToFloatClass(ctx, 0, true, nullptr)))),
    Door("int8", kOpInt8, 108, 1, 1,
         DOOR_OPERATION(As47(ConvertArgToIntegerClass(ctx, 0, 1, false, false)))),
    Door("int16", kOpInt16, 105, 1, 1,
         DOOR_OPERATION(As47(ConvertArgToIntegerClass(ctx, 0, 2, false, false)))),
    Door("int32", kOpInt32, 106, 1, 1,
         DOOR_OPERATION(As47(ConvertArgToIntegerClass(ctx, 0, 4, false, false)))),
    Door("uint8", kOpUint8, 269, 1, 1,
         DOOR_OPERATION(As47(ConvertArgToIntegerClass(ctx, 0, 1, true, false)))),
    Door("uint16", kOpUint16, 266, 1, 1,
         DOOR_OPERATION(As47(ConvertArgToIntegerClass(ctx, 0, 2, true, false)))),
    Door("uint32", kOpUint32, 267, 1, 1,
         DOOR_OPERATION(As47(ConvertArgToIntegerClass(ctx, 0, 4, true, false)))),
    Door("int64", kOpInt64, 107, 1, 1,
         DOOR_OPERATION(As47(ConvertArgToIntegerClass(ctx, 0, 8, false, false)))),
    Door("uint64", kOpUint64, 268, 1, 1,
         DOOR_OPERATION(As47(ConvertArgToIntegerClass(ctx, 0, 8, true, false)))),
    Door("logical", kOpLogical, 153, 1, 1, DOOR_OPERATION(As47(ConvertArgToLogical(ctx, 0)))),
};

// Both the table and this set are constant-initialized, so they are complete before any start-up
// code runs. A new conversion is added as a row of the table above.
constinit const OperationDoorSet kConversionDoorSet = DoorSetOf(kConversionDoors);

}  // namespace kx
