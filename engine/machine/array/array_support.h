// Shared helpers of the array library: a checked view of a numeric, char or
// logical value on the stack, the split of a shape at one dimension, and the
// status translation used where a refused operand must read as "wrong
// argument type" (the code on which the machine tries an object's method).
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/machine/convert.h"
#include "engine/status/status.h"
#include "engine/machine_tables/value.h"

namespace kx {

enum class ArrayClass { kDouble, kSingle, kInteger };

// An array value as it lies on the stack. Pointers stay valid until the next
// push or pop that moves data at or below the value.
struct ArrayView {
  ArrayClass cls;
  bool plain;    // plain double matrix (no header)
  bool complex;  // has an imaginary part
  int32_t kind;  // BlockKind 5, 6 or 7; -1 for a plain matrix
  int32_t code;  // ElementCode (64 or 65 for a plain matrix)
  int32_t ndims;
  int32_t dims[kMaxDims];
  int64_t numel;
  int32_t elementBytes;  // one part
  int32_t headerCells;   // 0 for a plain matrix
  double* data;          // first cell of the value
  void* real;            // first element (real parts)
  void* imag;            // first imaginary part, null when real
};

// One floating operand of an elementwise kernel: its real parts, its
// imaginary parts (null for a real operand, which reads as 0), and whether
// it is a scalar that meets every element of the other operand.
template <typename F>
struct FloatOperand {
  const F* re;
  const F* im;
  bool scalar;
};

// The operand a double or single view gives.
template <typename F>
FloatOperand<F> FloatOperandOf(const ArrayView& v) {
  return {static_cast<const F*>(v.real), static_cast<const F*>(v.imag), v.numel == 1};
}

// Reads the value at a position as an array; kErrWrongType for anything that is not a
// well-formed double, single or integer-coded (integer, char, logical) array.
Status ReadArrayView(InterpreterContext* ctx, int position, ArrayView* view);
// The same for a value given by its descriptor and data (for walks over
// many values, whose data lie one after the other).
Status ReadArrayViewOf(const ValueDescriptor& d, double* data, ArrayView* view);
// The cells an elementwise result of the double array on top (read as v)
// goes into: the argument's own, written in place, or, when the argument is
// a value shared with a variable (shares.h), the element cells of a new
// value of its class and shape pushed above it, which then replaces it
// (DropBelowResults(ctx, 1, 1) when *out is not v.real).
Status ResultCellsLike(InterpreterContext* ctx, const ArrayView& v, double** out);

// Storage counts of one dimension (0-based) of a shape stored row by row in
// 2-D pages: elements before it in storage order (its stride), its length and
// the number of blocks after it. A dimension beyond the shape has length 1.
struct DimensionSplit {
  int64_t stride;
  int64_t length;
  int64_t blocks;
};
DimensionSplit SplitShapeAtDimension(int32_t ndims, const int32_t* dims, int32_t dim);

// The first dimension (0-based) whose length exceeds 1, or 0.
int32_t FirstNonSingletonDimension(int32_t ndims, const int32_t* dims);

// Shape of an elementwise result: the non-scalar operand's (1x1 when both
// are scalars); two non-scalars must agree in every dimension (kErrIncompSize). An empty
// operand is not a scalar.
struct ElementwiseShape {
  int32_t ndims;
  int32_t dims[kMaxDims];
  int64_t numel;
};
Status CommonElementwiseShape(const ArrayView& a, const ArrayView& b, ElementwiseShape* shape);

// Calls use(p) with the typed pointer to the elements of an integer-coded
// array (integer classes, char, logical).
template <typename Use>
void WithIntegerElements(const ArrayView& v, Use use) {
  switch (v.elementBytes * (IsUnsignedCode(v.code) ? -1 : 1)) {
    case 1: return use(static_cast<const int8_t*>(v.real));
    case 2: return use(static_cast<const int16_t*>(v.real));
    case 4: return use(static_cast<const int32_t*>(v.real));
    case 8: return use(static_cast<const int64_t*>(v.real));
    case -1: return use(static_cast<const uint8_t*>(v.real));
    case -2: return use(static_cast<const uint16_t*>(v.real));
    case -4: return use(static_cast<const uint32_t*>(v.real));
    case -8: return use(static_cast<const uint64_t*>(v.real));
    default: return;
  }
}

// The two top values as arrays with their common elementwise shape; a value
// that is not an array is kErrWrongArgType.
Status ReadOperandPair(InterpreterContext* ctx, ArrayView* a, ArrayView* b,
                       ElementwiseShape* shape);

// Calls use(x, y, xScalar, yScalar) with the typed element pointers of two
// integer-coded operands that lie below the one value just pushed (their
// result), read again after that push.
template <typename Use>
Status WithIntegerOperandsBelow(InterpreterContext* ctx, Use use) {
  ArrayView a;
  ArrayView b;
  Status status = ReadArrayView(ctx, 2, &a);
  if (status == 0) status = ReadArrayView(ctx, 1, &b);
  if (status != 0) return status;
  WithIntegerElements(a, [&](auto x) {
    WithIntegerElements(b, [&](auto y) { use(x, y, a.numel == 1, b.numel == 1); });
  });
  return kOk;
}

// Whether the two top values are integer-coded, one of a signed and one of
// an unsigned class. Their common class may be unsigned, whose conversion
// wraps a negative value (int8(-1) becomes the uint8 255), so operations
// that order them take the values themselves.
bool AreMixedSignIntegers(InterpreterContext* ctx);

// kErrWrongType from a value reader becomes kErrWrongArgType; other codes pass unchanged.
inline Status AsArgTypeError(Status status) {
  return status == kErrWrongType ? kErrWrongArgType : status;
}

// "int8" ... "int64" with an optional leading "u", exactly; length -1: the
// text ends at its first zero byte. 0, or kErrUnknownOpt for any other text.
// Element loops that can run long (the elementary functions of large
// arrays, complex ones above all) ask the break test between blocks of
// this many elements, a few milliseconds of the costliest function.
constexpr int64_t kElementBlock = int64_t{1} << 16;

// The end of the block of elements that starts at `start`, and the break
// test's answer (PollLongBuiltin) before each block but the first: 0 to go
// on, else the status to end with.
Status NextElementBlock(InterpreterContext* ctx, int64_t start, int64_t numel, int64_t* end);

// Reads the top value as a double array (plain or N-D); kErrWrongArgType otherwise.
Status ReadTopDoubleArray(InterpreterContext* ctx, ArrayView* v);

// Applies real to the numel elements of the real double array on top, in
// place, asking the break test between blocks. real(x, &outside,
// &imaginary) gives the real part of the result; an element whose result
// leaves the real domain (outside) takes imaginary as its imaginary part,
// and the first one makes the array complex, the others' imaginary parts 0.
template <typename RealFn>
Status ApplyRealLeavingTheRealDomain(InterpreterContext* ctx, double* re, int64_t numel,
                                     RealFn real) {
  double* im = nullptr;
  int64_t end = 0;
  for (int64_t i = 0; i < numel; ++i) {
    if (i == end) {
      const Status status = NextElementBlock(ctx, i, numel, &end);
      if (status != 0) return status;
    }
    bool outside = false;
    double imaginary = 0;
    const double r = real(re[i], &outside, &imaginary);
    if (outside && im == nullptr) {
      void* imag = nullptr;
      const Status status = MakeTopComplex(ctx, &imag);
      if (status != 0) return status;
      im = static_cast<double*>(imag);
    }
    re[i] = r;
    if (outside) im[i] = imaginary;
  }
  return kOk;
}

Status ParseIntegerTypeName(const char* text, int length, bool* isUnsigned, int32_t* elementSize);

}  // namespace kx
