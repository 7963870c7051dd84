// Relational and identity operators, elementwise logical operators and the
// elementwise class tests (isfinite, isinf, isnan, isletter, isdigit,
// isspace). Every result is a logical array; operands are brought to one
// class first and a scalar operand is paired with every element of the
// other. Ordering compares real parts only, equality the imaginary parts too.
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/machine/args.h"
#include "engine/machine/context.h"
#include "engine/machine/convert.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"

namespace kx {

namespace {

// Compares, combines and classifies array elements, leaving a logical result in place of the
// operands. A comparison first tries a shortcut for two plain scalars, then settles nulls and
// integers of mixed sign, and only then converts both operands to one class and picks a typed
// loop. The general path allocates its result above the operands, fills it while they still lie
// below, and drops them last. Logical operators convert to logical first and then work on bytes.
// The identity test stands apart: it compares stored bits and converts nothing.
struct LessOp {
  template <typename T>
  static bool Apply(T a, T b) { return a < b; }
};
// Has to be a test of its own: the negation of b < a would be true when either value is NaN.
struct LessEqualOp {
  template <typename T>
  static bool Apply(T a, T b) { return a <= b; }
};
struct EqualOp {
  template <typename T>
  static bool Apply(T a, T b) { return a == b; }
};
// True whenever either value is NaN, so ne is the exact opposite of eq for every pair.
struct NotEqualOp {
  template <typename T>
  static bool Apply(T a, T b) { return !(a == b); }
};

// The result is a new block: it never overlaps the operands.
template <class Op, typename T>
void CompareLoop(uint8_t* __restrict out, const T* __restrict a, const T* __restrict b, int64_t n,
                 bool aScalar, bool bScalar) {
  // With two scalars n is 1. The scalar cases below may meet an empty other operand: n is then 0,
  // the scalar can still be read, and nothing is written.
  if (aScalar && bScalar) {
    if (n > 0) out[0] = Op::Apply(a[0], b[0]);
  } else if (aScalar) {
    const T s = a[0];
    for (int64_t i = 0; i < n; ++i) out[i] = Op::Apply(s, b[i]);
  } else if (bScalar) {
    const T s = b[0];
    for (int64_t i = 0; i < n; ++i) out[i] = Op::Apply(a[i], s);
  } else {
    // Both operands have n elements here, since two non-scalars were required to agree in every
    // dimension.
    for (int64_t i = 0; i < n; ++i) out[i] = Op::Apply(a[i], b[i]);
  }
}

// Equality of complex elements: real parts and imaginary parts (a real
// operand's being 0) must be equal, NaN never is.
template <typename F>
void CompareComplexEqual(uint8_t* out, FloatOperand<F> a, FloatOperand<F> b, int64_t n,
                         bool negate) {
  for (int64_t i = 0; i < n; ++i) {
    const int64_t ia = a.scalar ? 0 : i;
    const int64_t ib = b.scalar ? 0 : i;
    // A missing imaginary part reads as 0, so 3+0i equals a real 3 while 3+1i does not.
    const F aim = a.im ? a.im[ia] : F(0);
    const F bim = b.im ? b.im[ib] : F(0);
    const bool equal = a.re[ia] == b.re[ib] && aim == bim;
    // Flips the answer for ne: with a NaN, equal is false, so eq gives 0 and ne gives 1.
    out[i] = equal != negate;
  }
}

// Handles four comparisons only. CompareElementwise turns gt and ge into lt and le by swapping the
// operands; if one arrived here unswapped, the result would be left unwritten.
template <typename T>
void CompareTyped(Comparison code, uint8_t* out, const void* a, const void* b, int64_t n,
                  bool aScalar, bool bScalar) {
  const T* x = static_cast<const T*>(a);
  const T* y = static_cast<const T*>(b);
  switch (code) {
    case Comparison::kLt: return CompareLoop<LessOp>(out, x, y, n, aScalar, bScalar);
    case Comparison::kLe: return CompareLoop<LessEqualOp>(out, x, y, n, aScalar, bScalar);
    case Comparison::kEq: return CompareLoop<EqualOp>(out, x, y, n, aScalar, bScalar);
    case Comparison::kNe: return CompareLoop<NotEqualOp>(out, x, y, n, aScalar, bScalar);
    default: return;
  }
}

// The array a serves only to give the element class. That holds for x and y even after they were
// swapped, because both operands have been brought to one class.
void CompareIntegers(Comparison code, const ArrayView& a, uint8_t* out, const void* x,
                     const void* y, int64_t n, bool xScalar, bool yScalar) {
  const bool isUnsigned = IsUnsignedCode(a.code);
  // Width and signedness form one key, negative for unsigned: uint16 gives -2 and int16 gives 2.
  switch (a.elementBytes * (isUnsigned ? -1 : 1)) {
    case 1: return CompareTyped<int8_t>(code, out, x, y, n, xScalar, yScalar);
    case 2: return CompareTyped<int16_t>(code, out, x, y, n, xScalar, yScalar);
    case 4: return CompareTyped<int32_t>(code, out, x, y, n, xScalar, yScalar);
    case 8: return CompareTyped<int64_t>(code, out, x, y, n, xScalar, yScalar);
    case -1: return CompareTyped<uint8_t>(code, out, x, y, n, xScalar, yScalar);
    case -2: return CompareTyped<uint16_t>(code, out, x, y, n, xScalar, yScalar);
    case -4: return CompareTyped<uint32_t>(code, out, x, y, n, xScalar, yScalar);
    case -8: return CompareTyped<uint64_t>(code, out, x, y, n, xScalar, yScalar);
    default: return;
  }
}

bool IsComparisonCode(Comparison code) {
  return code == Comparison::kEq || code == Comparison::kNe || code == Comparison::kLt ||
         code == Comparison::kGt || code == Comparison::kLe || code == Comparison::kGe;
}

// Pushes a logical scalar and removes the m values below it.
Status ReplaceWithLogicalScalar(InterpreterContext* ctx, bool value, int m) {
  // The operands are dropped only once the push has succeeded.
  const Status status = PushLogicalScalar(ctx, value ? 1 : 0);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, m);
}

// Elements of two integer classes compared by value: every value of every
// class fits in 128 bits.
template <typename A, typename B>
void CompareWideValues(Comparison code, uint8_t* out, const A* x, const B* y, int64_t n,
                       bool xScalar, bool yScalar) {
  // The operation is chosen once by the switch below and the loop is built for each. Unlike
  // CompareTyped it covers gt and ge directly, so no operands are swapped on this path.
  const auto loop = [&](auto op) {
    for (int64_t i = 0; i < n; ++i) {
      // Widening keeps the sign: int8 -1 against uint8 255 stays -1 against 255, so eq is false
      // and lt is true. A 64-bit type would not do, as it cannot hold both -1 and the largest
      // uint64.
      const bool r =
          op(static_cast<__int128>(x[xScalar ? 0 : i]), static_cast<__int128>(y[yScalar ? 0 : i]));
      out[i] = r ? 1 : 0;
    }
  };
  switch (code) {
    case Comparison::kEq: return loop([](__int128 p, __int128 q) { return p == q; });
    case Comparison::kNe: return loop([](__int128 p, __int128 q) { return p != q; });
    case Comparison::kLt: return loop([](__int128 p, __int128 q) { return p < q; });
    case Comparison::kGt: return loop([](__int128 p, __int128 q) { return p > q; });
    case Comparison::kLe: return loop([](__int128 p, __int128 q) { return p <= q; });
    case Comparison::kGe: return loop([](__int128 p, __int128 q) { return p >= q; });
    default: return;
  }
}

// Compares without converting the operands to a common class. Called only when one is signed and
// the other unsigned.
Status CompareIntegerValues(InterpreterContext* ctx, Comparison code) {
  ArrayView a;
  ArrayView b;
  ElementwiseShape shape;
  Status status = ReadOperandPair(ctx, &a, &b, &shape);
  if (status != 0) return status;
  uint8_t* out = nullptr;
  status = AllocLogicalArray(ctx, shape.ndims, shape.dims, &out);
  if (status == 0) {
    // The operands are read again at positions 2 and 1, as the new result now lies on top of them.
    status = WithIntegerOperandsBelow(ctx, [&](auto x, auto y, bool xScalar, bool yScalar) {
      CompareWideValues(code, out, x, y, shape.numel, xScalar, yScalar);
    });
  }
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 2);
}

// Two plain real double scalars: the logical result is written over their
// two cells and one more (header of two cells, then the byte).
bool TryScalarCompare(InterpreterContext* ctx, Comparison code) {
  const int32_t* d = ctx->descBase + ctx->descTop;
  // A descriptor takes three words, so d[-3] and d[-2] are the flags and cell count of the top
  // value, and d[-6] and d[-5] those of the one below. The result needs three cells where the
  // operands have two, hence the test for free space.
  if (ctx->descTop < 6 || d[-3] != kFlagPlain || d[-2] != 1 || d[-6] != kFlagPlain ||
      d[-5] != 1 || FreeDataCells(ctx) < 2) {
    return false;
  }
  double* cells = ctx->dataBase + ctx->dataTop - 2;
  // Both values are copied out before the header is written, because it goes over their cells.
  const double a = cells[0];
  const double b = cells[1];
  bool r;
  switch (code) {
    case Comparison::kEq: r = a == b; break;
    case Comparison::kNe: r = !(a == b); break;
    case Comparison::kLt: r = a < b; break;
    case Comparison::kGt: r = b < a; break;
    case Comparison::kLe: r = a <= b; break;
    case Comparison::kGe: r = b <= a; break;
    // Nothing has been written yet, so an unknown code leaves the stack as it was and
    // CompareElementwise can report it.
    default: return false;
  }
  const int32_t dims[2] = {1, 1};
  uint8_t* element = static_cast<uint8_t*>(WriteArrayHeader(cells, kElemLogical, 2, dims));
  // Clears the whole cell, not only the element: TestSameValue compares entire cells, so the seven
  // bytes after the element must have a fixed value.
  std::memset(element, 0, 8);
  element[0] = r ? 1 : 0;
  // The lower operand's descriptor becomes the result's: two header cells and one for the element.
  ValueDescriptor* result = DescAt(ctx, 1);
  *result = ValueDescriptor{kFlagTypedBlock, 3, kBlockLogicalArray};
  // Removes the top descriptor. The data grows by one cell, from the two operand cells to three.
  ctx->descTop -= kDescWords;
  ctx->dataTop += 1;
  return true;
}

}  // namespace

// The order of the steps matters: nulls and mixed signs must be dealt with before the conversion
// to a common class, and the result may be allocated only when the operands' shapes are known to
// agree.
Status CompareElementwise(InterpreterContext* ctx, Comparison comparison) {
  if (TryScalarCompare(ctx, comparison)) return kOk;
  if (!IsComparisonCode(comparison)) return kErrIllegal;
  // Null equals only null: eq gives 1 for two nulls and 0 for a null and anything else, and ne the
  // opposite. Ordering has no such rule and goes on to the conversion below.
  if (comparison == Comparison::kEq || comparison == Comparison::kNe) {
    const bool leftNull = IsNullArg(ctx, 1);
    const bool rightNull = IsNullArg(ctx, 0);
    if (leftNull || rightNull) {
      const bool equal = leftNull && rightNull;
      return ReplaceWithLogicalScalar(ctx, comparison == Comparison::kEq ? equal : !equal, 2);
    }
  }
  // Has to come before the conversion, which could turn int8 -1 into uint8 255 and make the two
  // compare as equal.
  if (AreMixedSignIntegers(ctx)) return CompareIntegerValues(ctx, comparison);
  Status status = ConvertArgsToCommonClass(ctx, 2);
  if (status != 0) return AsArgTypeError(status);
  ArrayView a;
  ArrayView b;
  ElementwiseShape shape;
  // Views are read only after the conversion, which may change class and storage. They stay valid
  // through the allocation, as it pushes above them.
  status = ReadOperandPair(ctx, &a, &b, &shape);
  if (status != 0) return status;
  uint8_t* out = nullptr;
  status = AllocLogicalArray(ctx, shape.ndims, shape.dims, &out);
  if (status != 0) return status;

  const void* x = a.real;
  const void* y = b.real;
  bool xScalar = a.numel == 1;
  bool yScalar = b.numel == 1;
  Comparison code = comparison;
  if (code == Comparison::kGt || code == Comparison::kGe) {  // a > b is b < a
    std::swap(x, y);
    // The scalar flags must move with the pointers. For 5 > [3 7] the loop runs [3 7] < 5 and
    // gives [1 0].
    std::swap(xScalar, yScalar);
    code = code == Comparison::kGt ? Comparison::kLt : Comparison::kLe;
  }
  const int64_t n = shape.numel;
  const bool equality = code == Comparison::kEq || code == Comparison::kNe;
  if (a.cls == ArrayClass::kDouble) {
    // One complex operand is enough to need this path. It takes a and b rather than x and y, which
    // is the same here because equality never swaps. Ordering falls to the real parts alone.
    if (equality && (a.imag || b.imag)) {
      CompareComplexEqual(out, FloatOperandOf<double>(a), FloatOperandOf<double>(b), n,
                          code == Comparison::kNe);
    } else {
      CompareTyped<double>(code, out, x, y, n, xScalar, yScalar);
    }
  } else if (a.cls == ArrayClass::kSingle) {
    if (equality && (a.imag || b.imag)) {
      CompareComplexEqual(out, FloatOperandOf<float>(a), FloatOperandOf<float>(b), n,
                          code == Comparison::kNe);
    } else {
      CompareTyped<float>(code, out, x, y, n, xScalar, yScalar);
    }
  } else {
    CompareIntegers(code, a, out, x, y, n, xScalar, yScalar);
  }
  return DropBelowResults(ctx, 1, 2);
}

// Both operands become logical where they lie, and only then are the shapes compared and the
// result allocated.
Status CombineLogical(InterpreterContext* ctx, LogicalOp op) {
  if (op != LogicalOp::kAnd && op != LogicalOp::kOr && op != LogicalOp::kXor) return kErrIllegal;
  Status status = CheckArgTypes(ctx, 2, nullptr);
  if (status != 0) return status;
  status = ConvertArgToLogical(ctx, 0);
  if (status == 0) status = ConvertArgToLogical(ctx, 1);
  if (status != 0) return status;
  ArrayView a;
  ArrayView b;
  ElementwiseShape shape;
  status = ReadOperandPair(ctx, &a, &b, &shape);
  if (status != 0) return status;
  uint8_t* out = nullptr;
  status = AllocLogicalArray(ctx, shape.ndims, shape.dims, &out);
  if (status != 0) return status;
  const uint8_t* x = static_cast<const uint8_t*>(a.real);
  const uint8_t* y = static_cast<const uint8_t*>(b.real);
  const bool xScalar = a.numel == 1;
  const bool yScalar = b.numel == 1;
  const int64_t n = shape.numel;
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t p = x[xScalar ? 0 : i];
    const uint8_t q = y[yScalar ? 0 : i];
    // Bitwise operators give logical answers only because the elements are 0 or 1 after the
    // conversion; raw values would fail, as 2 & 1 is 0.
    out[i] = op == LogicalOp::kAnd ? (p & q) : (op == LogicalOp::kOr ? (p | q) : (p ^ q));
  }
  return DropBelowResults(ctx, 1, 2);
}

namespace {

// The negation of a logical scalar, written where it lies as the general
// way writes it (a loop condition such as ~feof(fid) or ~done meets one on
// every pass); false for any other value, which is left as it is.
bool NegateLogicalScalarInPlace(InterpreterContext* ctx) {
  // With no value on the stack there is no descriptor to read, and the general path takes over.
  if (ctx->descTop < kDescWords) return false;
  const ValueDescriptor* d = DescAt(ctx, 0);
  // A 1x1 logical takes the header of a 2-D array and one cell. This cheap test on the descriptor
  // comes first, so that the header is read only from a value known to have one.
  if (d->flags != kFlagTypedBlock || d->aux != kBlockLogicalArray ||
      d->cells != ArrayHeaderCells(2) + 1) {
    return false;
  }
  double* data = DataAt(ctx, 0);
  const ArrayHeaderView h = ReadArrayHeader(data);
  // The cell count alone does not prove a scalar: a cell holds eight one-byte elements, so a 1x5
  // logical is just as large.
  if (h.code != kElemLogical || h.ndims != 2 || h.dims[0] != 1 || h.dims[1] != 1) return false;
  uint8_t* x = reinterpret_cast<uint8_t*>(data + ArrayHeaderCells(2));
  *x = *x != 0 ? 0 : 1;
  return true;
}

}  // namespace

Status not_(InterpreterContext* ctx) {
  if (NegateLogicalScalarInPlace(ctx)) return kOk;
  // Once the conversion has made every element 0 or 1, the loop below can negate by flipping the
  // lowest bit. The view is taken after it, since the storage may have changed.
  Status status = ConvertArgToLogical(ctx, 0);
  if (status != 0) return AsArgTypeError(status);
  ArrayView v;
  status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return AsArgTypeError(status);
  uint8_t* x = static_cast<uint8_t*>(v.real);
  for (int64_t i = 0; i < v.numel; ++i) x[i] = x[i] ^ 1;
  return kOk;
}

Status TestSameValue(InterpreterContext* ctx, SameTest selector) {
  const ValueDescriptor a = *DescAt(ctx, 1);
  const ValueDescriptor b = *DescAt(ctx, 0);
  // Class differences count: a plain double 1 and an int8 1 have different descriptors and are not
  // the same, though eq finds them equal.
  bool same = a.flags == b.flags && a.cells == b.cells && a.aux == b.aux;
  if (same && a.cells > 0) {
    // Compares all cells bit by bit, headers included, so code and shape must match too. Unlike
    // eq, a NaN is the same as a NaN with equal bits, and 0.0 differs from -0.0.
    same = std::memcmp(DataAt(ctx, 1), DataAt(ctx, 0), static_cast<size_t>(a.cells) * 8) == 0;
  }
  return ReplaceWithLogicalScalar(ctx, selector == SameTest::kSame ? same : !same, 2);
}

// Works for double arrays only, real or complex; single and integer-coded arrays are refused
// rather than answered.
Status TestFloatClass(InterpreterContext* ctx, FloatClassTest selector) {
  if (selector != FloatClassTest::kFinite && selector != FloatClassTest::kInf &&
      selector != FloatClassTest::kNan) {
    return kErrIllegal;
  }
  ArrayView v;
  Status status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return AsArgTypeError(status);
  if (v.cls != ArrayClass::kDouble) return kErrWrongArgType;
  uint8_t* out = nullptr;
  status = AllocLogicalArray(ctx, v.ndims, v.dims, &out);
  if (status != 0) return status;
  const double* re = static_cast<const double*>(v.real);
  const double* im = static_cast<const double*>(v.imag);
  for (int64_t i = 0; i < v.numel; ++i) {
    const double x = re[i];
    // For a real array the 0.0 changes no answer, as it is finite and neither infinite nor NaN.
    const double y = im ? im[i] : 0.0;
    bool r;
    if (selector == FloatClassTest::kFinite) {
      // A complex element is finite only if both parts are, but one part is enough for isinf and
      // isnan. An element with parts Inf and NaN is therefore both infinite and NaN.
      r = std::isfinite(x) && std::isfinite(y);
    } else if (selector == FloatClassTest::kInf) {
      r = std::isinf(x) || std::isinf(y);
    } else {
      r = std::isnan(x) || std::isnan(y);
    }
    out[i] = r ? 1 : 0;
  }
  return DropBelowResults(ctx, 1, 1);
}

Status TestCharClass(InterpreterContext* ctx, CharClassTest selector) {
  if (selector != CharClassTest::kLetter && selector != CharClassTest::kDigit &&
      selector != CharClassTest::kSpace) {
    return kErrIllegal;
  }
  ArrayView v;
  Status status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return AsArgTypeError(status);
  // A numeric or logical array can be read as a view as well, so the kind has to be checked
  // separately.
  if (v.kind != kBlockCharArray) return kErrWrongArgType;
  uint8_t* out = nullptr;
  status = AllocLogicalArray(ctx, v.ndims, v.dims, &out);
  if (status != 0) return status;
  const char16_t* units = static_cast<const char16_t*>(v.real);
  for (int64_t i = 0; i < v.numel; ++i) {
    // The unit 0x0141, for example, is tested as 0x41, which is the letter A.
    const unsigned c = units[i] & 0xFF;  // only the low byte is tested
    bool r;
    if (selector == CharClassTest::kLetter) {
      r = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    } else if (selector == CharClassTest::kDigit) {
      r = c >= '0' && c <= '9';
    } else {
      // Only these four characters count; vertical tab and form feed do not.
      r = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }
    out[i] = r ? 1 : 0;
  }
  return DropBelowResults(ctx, 1, 1);
}

// The doors of the comparisons, the logical operators and the element tests: {name, opcode, place,
// inputs, outputs, operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kCompareLogicalDoors[] = {
    Door("not", kOpNot, 181, 1, 1, DOOR_OPERATION(not_(ctx))),
    Door("eq", kOpEq, 58, 2, 1, DOOR_OPERATION(CompareElementwise(ctx, Comparison::kEq))),
    Door("ne", kOpNe, 179, 2, 1, DOOR_OPERATION(CompareElementwise(ctx, Comparison::kNe))),
    Door("lt", kOpLt, 156, 2, 1, DOOR_OPERATION(CompareElementwise(ctx, Comparison::kLt))),
    Door("gt", kOpGt, 94, 2, 1, DOOR_OPERATION(CompareElementwise(ctx, Comparison::kGt))),
    Door("le", kOpLe, 145, 2, 1, DOOR_OPERATION(CompareElementwise(ctx, Comparison::kLe))),
    Door("ge", kOpGe, 91, 2, 1, DOOR_OPERATION(CompareElementwise(ctx, Comparison::kGe))),
    Door("and", kOpAnd, 9, 2, 1, DOOR_OPERATION(CombineLogical(ctx, LogicalOp::kAnd))),
    Door("or", kOpOr, 187, 2, 1, DOOR_OPERATION(CombineLogical(ctx, LogicalOp::kOr))),
    Door("xor", kOpXor, 279, 2, 1, DOOR_OPERATION(CombineLogical(ctx, LogicalOp::kXor))),
    Door("same", kOpSame, 216, 2, 1, DOOR_OPERATION(TestSameValue(ctx, SameTest::kSame))),
    Door("unsame", kOpUnSame, 273, 2, 1, DOOR_OPERATION(TestSameValue(ctx, SameTest::kUnsame))),
    Door("isfinite", kOpIsFinite, 75, 1, 1,
         DOOR_OPERATION(TestFloatClass(ctx, FloatClassTest::kFinite))),
    Door("isinf", kOpIsInf, 121, 1, 1, DOOR_OPERATION(TestFloatClass(ctx, FloatClassTest::kInf))),
    Door("isnan", kOpIsNan, 126, 1, 1, DOOR_OPERATION(TestFloatClass(ctx, FloatClassTest::kNan))),
    Door("isletter", kOpIsLetter, 122, 1, 1,
         DOOR_OPERATION(TestCharClass(ctx, CharClassTest::kLetter))),
    Door("isdigit", kOpIsDigit, 116, 1, 1,
         DOOR_OPERATION(TestCharClass(ctx, CharClassTest::kDigit))),
    Door("isspace", kOpIsSpace, 135, 1, 1,
         DOOR_OPERATION(TestCharClass(ctx, CharClassTest::kSpace))),
};

// Gathers the table above. The related operators share one function there and differ only in the
// selector they pass, so a new selector value also needs its own door.
constinit const OperationDoorSet kCompareLogicalDoorSet = DoorSetOf(kCompareLogicalDoors);

}  // namespace kx
