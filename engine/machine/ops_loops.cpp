// Loop, switch and statement instructions of the machine: the next value of
// a for loop over an array or of a counted loop, the switch case test, the
// loop state builders, assert and the statement hook. What each operation
// takes and leaves is said above its row of kOpcodeTable (opcode_table.cpp).
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/machine/args.h"
#include "engine/values/containers.h"
#include "engine/machine/convert.h"
#include "engine/values/element_walk.h"
#include "engine/machine/frames.h"
#include "engine/machine/index.h"
#include "engine/machine/subscript.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/vm_internal.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "engine/machine/array/real_rules.h"

namespace kx {

namespace {

constexpr int32_t kIterationUnit = 128;  // loop counter kept above the type bits

// Advances the iteration counter kept in the top descriptor's flags word
// and returns the iteration number (1 for the first).
int32_t NextIteration(InterpreterContext* ctx) {
  ValueDescriptor* d = DescAt(ctx, 0);
  d->flags += kIterationUnit;
  return d->flags / kIterationUnit;
}

Status PushPlainColumn(InterpreterContext* ctx, int32_t k, bool* exhausted) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  const bool complex = (d.flags & 127) == kFlagComplex;
  const int32_t cols = d.aux;
  const int32_t rows = cols ? d.cells / (complex ? 2 * cols : cols) : 0;
  if (k > cols || rows == 0) {
    *exhausted = true;
    return kOk;
  }
  double *re = nullptr, *im = nullptr;
  Status status = AllocMatrix(ctx, rows, 1, &re, complex ? &im : nullptr);
  if (status != 0) return status;
  const double* src = DataAt(ctx, 1);
  const int64_t n = int64_t{rows} * cols;
  for (int32_t i = 0; i < rows; ++i) {
    re[i] = src[int64_t{i} * cols + (k - 1)];
    if (im) im[i] = src[n + int64_t{i} * cols + (k - 1)];
  }
  return kOk;
}

// Column k of a two-dimensional numeric, char or logical block.
Status PushIndexedColumn(InterpreterContext* ctx, int32_t k, bool* exhausted);

Status PushBlockColumn(InterpreterContext* ctx, int32_t k, bool* exhausted) {
  const double* block = DataAt(ctx, 0);
  ArrayHeaderView h = ReadArrayHeader(block);
  int64_t numel = 1;
  for (int i = 0; i < h.ndims; ++i) numel *= h.dims[i];
  if (numel == 0) {
    *exhausted = true;
    return kOk;
  }
  // Arrays of more dimensions iterate with the index form (:, k).
  if (h.ndims != 2) return PushIndexedColumn(ctx, k, exhausted);
  const int32_t rows = h.dims[0], cols = h.dims[1];
  if (k > cols) {
    *exhausted = true;
    return kOk;
  }
  const int32_t kind = DescAt(ctx, 0)->aux;
  const int32_t size = ElementBytes(h.code);
  const bool complex = h.code == kElemComplexDouble || h.code == kElemComplexSingle;
  const int32_t dims[2] = {rows, 1};
  const int64_t bytes = int64_t{ArrayHeaderCells(2)} * 8 + int64_t{rows} * size * (complex ? 2 : 1);
  void* out = nullptr;
  Status status = AllocTypedBlock(ctx, bytes, kBlockNumericArray, &out);
  if (status != 0) return status;
  uint8_t* dst = static_cast<uint8_t*>(WriteArrayHeader(static_cast<double*>(out), h.code, 2, dims));
  DescAt(ctx, 0)->aux = kind;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(DataAt(ctx, 1) + ArrayHeaderCells(2));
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
  return kOk;
}

// Column k of a cell or structure array, through the index form (:, k).
Status PushIndexedColumn(InterpreterContext* ctx, int32_t k, bool* exhausted) {
  if (ValueHasNoElement(*DescAt(ctx, 0), DataAt(ctx, 0))) {
    *exhausted = true;
    return kOk;
  }
  Status status = PickValues(ctx, 0, 1);
  if (status != 0) return status;
  DescAt(ctx, 0)->flags &= 127;  // the copy carries no iteration count
  status = PushRealScalar(ctx, k);
  if (status != 0) {
    PopValues(ctx, 1);
    return status;
  }
  status = extractmat(ctx, 2, 1, 1);
  if (status == kErrIndexOutOfRange) {
    PopValues(ctx, 2);
    *exhausted = true;
    return kOk;
  }
  return status;
}

// The row count of the two-dimensional cell or structure array on top,
// read from its dimension record without a walk over the elements; false
// for other records (arrays of more dimensions take the index form).
bool ReadContainerRows(InterpreterContext* ctx, int32_t* rows) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  const double* data = DataAt(ctx, 0);
  const int32_t m = d.aux == kContStructArray ? 3 : 2;  // a structure array's adds its fields
  const int32_t cells = 2 + (m + 1) / 2;
  if (d.cells < kElementHeaderCells + cells) return false;
  const ElementHeader h = ReadRecordHeader(data);
  if (h.flags != kFlagTypedBlock || h.aux != kBlockNumericArray || h.cells != cells) return false;
  const int32_t* w = reinterpret_cast<const int32_t*>(data + kElementHeaderCells);
  if (w[0] != kElemInt32 || w[1] != 2 || w[2] != 1 || w[3] != m) return false;
  *rows = w[4];
  return true;
}

// Column k of a cell or structure array of several rows, each row's
// element reached from the place of the one before it in the row.
Status PushColumnOfRows(InterpreterContext* ctx, int32_t k, int32_t rows, bool* exhausted) {
  const Status status = PushColumnInOrder(ctx, 0, k, rows);
  if (status == kErrIndexOutOfRange) {
    *exhausted = true;
    return kOk;
  }
  return status;
}

// Column k of a row cell or structure array: element k as a 1 x 1 cell
// array or as a structure, reached from the place of element k - 1.
Status PushRowElement(InterpreterContext* ctx, int32_t k, bool* exhausted) {
  int32_t count = 0;
  const Status status = DescAt(ctx, 0)->aux == kContCell ? PushCellInOrder(ctx, 0, k, &count)
                                                         : PushElementInOrder(ctx, 0, k, &count);
  if (status == kErrIndexOutOfRange) {
    *exhausted = true;
    return kOk;
  }
  return status;
}

// Integer counted loops, in the class's own width.
template <typename T>
Status IntegerCount(InterpreterContext* ctx, T* state, int32_t count, int32_t code,
                    bool* exhausted) {
  using U = std::make_unsigned_t<T>;
  const bool hasStep = count == 3;
  T x = state[0], s = hasStep ? state[1] : T(1), e = state[count - 1];
  bool negative = std::is_signed_v<T> && s < 0;
  if (s == 0 || (negative ? x < e : x > e)) {
    *exhausted = true;
    return kOk;
  }
  void* data = nullptr;
  int32_t dims[2] = {1, 1};
  Status status = AllocIntegerArray(ctx, 2, dims, sizeof(T), IsUnsignedCode(code), &data);
  if (status != 0) return status;
  std::memcpy(data, &x, sizeof x);
  T* live = reinterpret_cast<T*>(DataAt(ctx, 1) + ArrayHeaderCells(2));
  T next = static_cast<T>(static_cast<U>(x) + static_cast<U>(s));
  if (negative ? next > x : next < x) {
    live[0] = 2;  // wrapped: make the next test end the loop
    if (hasStep) live[1] = 1;
    live[count - 1] = 1;
  } else {
    live[0] = next;
  }
  return kOk;
}

// --- counted loops over floating ranges ---------------------------------------------
// The state is a plain double row. A real range keeps [a s n k e]
// (real_rules.h), whose value k is its element k; a complex one [a s e k]
// in both parts (the fifth element unused) and goes on while the offset
// from a + k·s to e does not point against s, the test of the complex range
// (a zero step runs no iteration), with value k = a + k·s. One more element
// marks a range of single values, whose values are computed in double.

constexpr int32_t kSingleLoopCells = kCountedLoopCells + 1;

struct FloatLoopState {
  int32_t position;  // of the state on the value stack
  bool complex;
  bool single;
};

// Whether the value at position is the state of a loop over a floating range.
bool IsFloatLoopState(InterpreterContext* ctx, int position, FloatLoopState* st) {
  const ValueDescriptor d = *DescAt(ctx, position);
  if (!IsPlainDouble(d.flags)) return false;
  st->position = position;
  st->complex = d.flags == kFlagComplex;
  const int32_t elements = st->complex ? d.cells / 2 : d.cells;
  if (d.aux != elements || (elements != kCountedLoopCells && elements != kSingleLoopCells)) {
    return false;
  }
  st->single = elements == kSingleLoopCells;
  return true;
}

// Value k of the state's range.
void FloatLoopValue(InterpreterContext* ctx, const FloatLoopState& st, double k, double* re,
                    double* im) {
  const double* cells = DataAt(ctx, st.position);
  if (!st.complex) {
    *re = CountedValue(cells, k);
    *im = 0.0;
    return;
  }
  const double* imag = cells + (st.single ? kSingleLoopCells : kCountedLoopCells);
  *re = cells[0] + k * cells[1];
  *im = imag[0] + k * imag[1];
}

// Whether a complex state takes value k: a nonzero step and an offset to the
// end that does not point against it.
bool ComplexLoopTakes(InterpreterContext* ctx, const FloatLoopState& st, double k) {
  const double* re = DataAt(ctx, st.position);
  const double* im = re + (st.single ? kSingleLoopCells : kCountedLoopCells);
  if (re[1] == 0 && im[1] == 0) return false;
  double pr = 0, pi = 0;
  FloatLoopValue(ctx, st, k, &pr, &pi);
  return (re[2] - pr) * re[1] + (im[2] - pi) * im[1] >= 0;
}

// Pushes one value of the loop: a double or single scalar, complex when the
// range is (a complex double with imaginary part 0 is stored real).
Status PushFloatLoopValue(InterpreterContext* ctx, const FloatLoopState& st, double re, double im) {
  if (!st.single) return st.complex ? PushComplexScalar(ctx, re, im) : PushRealScalar(ctx, re);
  const int32_t dims[2] = {1, 1};
  float* pre = nullptr;
  float* pim = nullptr;
  const Status status = AllocSingleArray(ctx, 2, dims, &pre, st.complex ? &pim : nullptr);
  if (status != 0) return status;
  pre[0] = DoubleToSingle(re);
  if (pim != nullptr) pim[0] = DoubleToSingle(im);
  return kOk;
}

Status FloatLoopCount(InterpreterContext* ctx, const FloatLoopState& st, bool* exhausted) {
  double* cells = DataAt(ctx, st.position);
  const double k = cells[3];
  double re = 0, im = 0;
  if (st.complex) {
    if (!ComplexLoopTakes(ctx, st, k)) {
      *exhausted = true;
      return kOk;
    }
    FloatLoopValue(ctx, st, k, &re, &im);
    cells[3] = k + 1;
  } else if (!NextCountedValue(cells, &re)) {
    *exhausted = true;
    return kOk;
  }
  return PushFloatLoopValue(ctx, st, re, im);
}

// The index of the last value of a complex range that took its first: the
// quotient of the offset to the end along the step by the step's square,
// moved to the last k that the loop's own test takes.
double ComplexLoopLast(InterpreterContext* ctx, const FloatLoopState& st) {
  const double* re = DataAt(ctx, st.position);
  const double* im = re + (st.single ? kSingleLoopCells : kCountedLoopCells);
  const double along = (re[2] - re[0]) * re[1] + (im[2] - im[0]) * im[1];
  double k = std::floor(along / (re[1] * re[1] + im[1] * im[1]));
  if (!(k >= 0)) return 0;
  if (ComplexLoopTakes(ctx, st, k + 1)) return k + 1;
  return k > 0 && !ComplexLoopTakes(ctx, st, k) ? k - 1 : k;
}

// Builds the state of a loop over a floating range from the n scalar
// operands on top (start, [step,] end), all of class double or all single.
Status PushFloatLoopState(InterpreterContext* ctx, int n, const ArrayView* views) {
  double re[3] = {0, 1, 0};
  double im[3] = {0, 0, 0};
  bool complex = false;
  const bool single = views[0].cls == ArrayClass::kSingle;
  for (int k = 0; k < n; ++k) {
    const ArrayView& v = views[k];
    const int slot = k == 0 ? 0 : (k == n - 1 ? 2 : 1);
    if (single) {
      re[slot] = static_cast<const float*>(v.real)[0];
      im[slot] = v.imag != nullptr ? static_cast<const float*>(v.imag)[0] : 0.0;
    } else {
      re[slot] = static_cast<const double*>(v.real)[0];
      im[slot] = v.imag != nullptr ? static_cast<const double*>(v.imag)[0] : 0.0;
    }
    complex = complex || v.complex;
  }
  double* sre = nullptr;
  double* sim = nullptr;
  const int32_t elements = single ? kSingleLoopCells : kCountedLoopCells;
  const Status status = AllocMatrix(ctx, 1, elements, &sre, complex ? &sim : nullptr);
  if (status != 0) return status;
  if (complex) {
    for (int k = 0; k < 3; ++k) {
      sre[k] = re[k];
      sim[k] = im[k];
    }
    for (int k = 3; k < kCountedLoopCells; ++k) {
      sre[k] = 0;
      sim[k] = 0;
    }
  } else {
    StartCountedLoop(sre, re[0], re[1], re[2], single);
  }
  if (single) {
    sre[kCountedLoopCells] = 1;
    if (sim != nullptr) sim[kCountedLoopCells] = 0;
  }
  return DropBelowResults(ctx, 1, n);
}

bool ValuesEqualAsCase(double switchValue, double caseValue) { return switchValue == caseValue; }

// The switch value as a number, or text.
struct SwitchValue {
  bool isText = false;
  bool empty = false;
  double number = 0;
  const char16_t* units = nullptr;
  int32_t length = 0;
};

Status ReadSwitchValueAt(InterpreterContext* ctx, const ValueDescriptor& d, const double* data,
                         SwitchValue* v);

Status ReadSwitchValue(InterpreterContext* ctx, int position, SwitchValue* v) {
  return ReadSwitchValueAt(ctx, *DescAt(ctx, position), DataAt(ctx, position), v);
}

Status ReadSwitchValueAt(InterpreterContext*, const ValueDescriptor& d, const double* data,
                         SwitchValue* v) {
  if (IsRealPlainDouble(d.flags)) {
    if (d.cells > 1) return kErrWrongType;
    v->empty = d.cells == 0;
    if (!v->empty) v->number = data[0];
    return kOk;
  }
  if (d.flags == kFlagTypedBlock && d.aux == kBlockCharArray) {
    ArrayHeaderView h = ReadArrayHeader(data);
    int64_t n = 1;
    for (int i = 0; i < h.ndims; ++i) n *= h.dims[i];
    v->isText = true;
    v->units = reinterpret_cast<const char16_t*>(data + ArrayHeaderCells(h.ndims));
    v->length = static_cast<int32_t>(n);
    return kOk;
  }
  if (d.flags == kFlagTypedBlock && (d.aux == kBlockNumericArray || d.aux == kBlockLogicalArray)) {
    const double* block = data;
    ArrayHeaderView h = ReadArrayHeader(block);
    if (h.ndims != 2) return kErrWrongType;
    int64_t n = int64_t{h.dims[0]} * h.dims[1];
    if (n == 0) {
      v->empty = true;
      return kOk;
    }
    if (n != 1) return kErrBadSize;
    const void* p = block + ArrayHeaderCells(2);
    switch (h.code) {
      case kElemInt8: v->number = *static_cast<const int8_t*>(p); return kOk;
      case kElemUInt8: v->number = *static_cast<const uint8_t*>(p); return kOk;
      case kElemInt16: {
        int16_t x;
        std::memcpy(&x, p, 2);
        v->number = x;
        return kOk;
      }
      case kElemUInt16: {
        uint16_t x;
        std::memcpy(&x, p, 2);
        v->number = x;
        return kOk;
      }
      case kElemInt32: {
        int32_t x;
        std::memcpy(&x, p, 4);
        v->number = x;
        return kOk;
      }
      case kElemUInt32: {
        uint32_t x;
        std::memcpy(&x, p, 4);
        v->number = x;
        return kOk;
      }
      case kElemInt64: {
        int64_t x;
        std::memcpy(&x, p, 8);
        v->number = static_cast<double>(x);
        return kOk;
      }
      case kElemUInt64: {
        uint64_t x;
        std::memcpy(&x, p, 8);
        v->number = static_cast<double>(x);
        return kOk;
      }
      case kElemSingle: {
        float x;
        std::memcpy(&x, p, 4);
        v->number = x;
        return kOk;
      }
      default: return kErrWrongType;
    }
  }
  return kErrWrongType;
}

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

Status OpGetFor(InterpreterContext* ctx, bool* exhausted) {
  *exhausted = false;
  const int32_t k = NextIteration(ctx);
  const ValueDescriptor d = *DescAt(ctx, 0);
  const int32_t type = d.flags & 127;
  if (type == kFlagContainer && d.aux == kContList) {
    int32_t count = 0;
    const Status status = PushElementInOrder(ctx, 0, k, &count);
    if (status == kErrIndexOutOfRange) {
      *exhausted = true;
      return kOk;
    }
    return status;
  }
  int32_t rows = 0;
  if (type == kFlagContainer && (d.aux == kContCell || d.aux == kContStructArray) &&
      ReadContainerRows(ctx, &rows) && rows >= 1) {
    return rows == 1 ? PushRowElement(ctx, k, exhausted)
                     : PushColumnOfRows(ctx, k, rows, exhausted);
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

Status OpGetCount(InterpreterContext* ctx, bool* exhausted) {
  *exhausted = false;
  FloatLoopState st;
  if (IsFloatLoopState(ctx, 0, &st)) return FloatLoopCount(ctx, st, exhausted);
  const ValueDescriptor d = *DescAt(ctx, 0);
  if (d.flags == kFlagTypedBlock && d.aux == kBlockNumericArray) {
    double* block = DataAt(ctx, 0);
    ArrayHeaderView h = ReadArrayHeader(block);
    int64_t count = 1;
    for (int i = 0; i < h.ndims; ++i) count *= h.dims[i];
    if (count != 2 && count != 3) return kErrBadSize;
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
  if (IsPlainDouble(d.flags)) return kErrBadSize;
  return kErrWrongArgType;
}

Status OpJumpIfDiff(InterpreterContext* ctx, bool* matched) {
  *matched = false;
  SwitchValue sv;
  Status status = ReadSwitchValue(ctx, 1, &sv);
  if (status != 0) return status;
  const ValueDescriptor c = *DescAt(ctx, 0);
  const double* cdata = DataAt(ctx, 0);
  if (!sv.empty) {
    if (c.flags == kFlagContainer && c.aux == kContList) {
      for (int64_t at = 0; at < c.cells && !*matched;) {
        ElementHeader h;
        std::memcpy(&h, cdata + at, sizeof h);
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
          const Status readStatus = ReadSwitchValueAt(ctx, ed, edata, &element);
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
      return kOk;
    } else {
      return kErrWrongType;
    }
  }
  PopValues(ctx, 1);
  return kOk;
}

Status OpMakeVec(InterpreterContext* ctx, int n) {
  if (n != 2 && n != 3) return kErrIllegal;
  bool allScalars = true;
  for (int p = 0; p < n; ++p) {
    const ValueDescriptor d = *DescAt(ctx, p);
    if (!(IsRealPlainDouble(d.flags) && d.cells == 1)) allScalars = false;
  }
  if (!allScalars) {
    Status status = ConvertArgsToCommonClass(ctx, n);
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
  // Floating ranges keep their start and step; integer ones the row of
  // their values.
  ArrayView views[3];
  bool floating = true;
  for (int k = 0; k < n && floating; ++k) {
    floating = ReadArrayView(ctx, n - 1 - k, &views[k]) == 0 &&
               views[k].cls != ArrayClass::kInteger && views[k].cls == views[0].cls;
  }
  if (floating) return PushFloatLoopState(ctx, n, views);
  Status status = ConcatenateValues(ctx, n, 2);
  return status == kErrWrongType ? kErrWrongArgType : status;
}

Status OpDiscardCount(InterpreterContext* ctx) {
  FloatLoopState st;
  if (IsFloatLoopState(ctx, 0, &st)) {
    // The loop has taken its first value; the variable gets the last one.
    const double* cells = DataAt(ctx, 0);
    const double last = st.complex ? ComplexLoopLast(ctx, st) : cells[2] - 1;
    double re = 0, im = 0;
    FloatLoopValue(ctx, st, last, &re, &im);
    PopValues(ctx, 1);
    return PushFloatLoopValue(ctx, st, re, im);
  }
  bool changed = false;
  Status status = ConvertArgToFloatClass(ctx, 0, false, &changed);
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

Status ExplodeValueSequences(InterpreterContext* ctx, int n, int* count) {
  int total = n;
  for (int p = n - 1; p >= 0; --p) {
    const ValueDescriptor d = *DescAt(ctx, p);
    if (d.flags != kFlagContainer || d.aux != kContValueSequence) continue;
    RollValues(ctx, p + 1, 1);
    int32_t m = 0;
    Status status = ExplodeTopContainerMakingRoom(ctx, &m);
    if (status != 0) return status;
    RollValues(ctx, p + m, p);
    total += m - 1;
  }
  *count = total;
  return kOk;
}

Status OpAssert(InterpreterContext* ctx, int nargin) {
  if (nargin < 1) return kErrTooFewArgin;
  bool truth = false;
  Status status = GetConditionArg(ctx, ArgsOf(ctx, nargin).At(0), &truth);
  if (status != 0) return status;
  if (truth) {
    PopValues(ctx, nargin);
    return kOk;
  }
  if (nargin == 1) return kErrAssert;
  const int messageArgCount = nargin - 1;  // the message and its values after the condition
  return AssertFailedWithMessage(ctx, messageArgCount);
}

Status StatementHook(InterpreterContext* ctx, int32_t function, int32_t line) {
  CallFrame* frame = CurrentFrame(ctx);
  if (frame == nullptr) return kOk;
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
  return kOk;
}

}  // namespace kx
