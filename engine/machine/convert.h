// Numeric class conversions on the stacks: to double or single, to an
// integer class, to logical, to one common class for an operation on several
// operands, and between real and complex storage; plus the common reader of
// element-wise operations.
//
// A converted value replaces its source at the same position and the values
// above it keep their order. Conversions that change a value's size roll it
// to the top, convert it there in place and roll it back; conversions that
// need a new layout push the result and drop the source. A value that fails
// is left unchanged. Every double-to-integer conversion goes through
// numconv.h.
#pragma once

#include <cstdint>

#include "engine/machine_tables/context_fwd.h"
#include "engine/status/status.h"

namespace kx {

// Converts the value at position (or, for a negative position -n, each of
// the top n values) to double or, with toSingle, to single. Values already of
// that class are left alone; *changed (optional) receives whether any value
// was converted. kErrWrongType for a value that is not numeric, char or logical; kErrDataOverflow
// when the data stack has no room.
Status ConvertArgToFloatClass(InterpreterContext* ctx, int position, bool toSingle, bool* changed);

// Converts a double, single, integer, char or logical argument to the
// integer class of elementSize bytes (1, 2, 4 or 8; kErrWrongType otherwise). Floating
// values truncate towards zero and wrap modulo 2^(8 size) (NaN and +-Inf give
// 0); 64-bit targets give the top-bit pattern for NaN, +-Inf and values out
// of range. Integer-coded values of another size are sign- or zero-extended
// (by the source's signedness) or keep their low bytes. With strict, a
// non-integer floating element gives kErrNonIntArg and an element outside the target's
// range 104 (integer-coded sources of the same size are relabelled only).
Status ConvertArgToIntegerClass(InterpreterContext* ctx, int position, int32_t elementSize,
                                bool isUnsigned, bool strict);

// Converts a numeric, char or logical argument to logical (nonzero, NaN and
// complex elements with a nonzero part give 1). kErrWrongType for single arrays and
// non-numeric values.
Status ConvertArgToLogical(InterpreterContext* ctx, int position);

// Converts the top n values to one class: double when any is double, else
// single when any is single, else the integer class of the largest element
// size (char counting as uint16, logical as uint8), unsigned when a value of
// that size is unsigned. kErrWrongType for a value of another kind.
Status ConvertArgsToCommonClass(InterpreterContext* ctx, int n);

// Where GetNumericArgsSameSize writes: the common shape, and the arrays
// of n entries (any may be null) that receive each argument as the class
// it was read as.
struct SameSizeOutputs {
  int32_t* ndims = nullptr;
  int32_t* dims = nullptr;  // kMaxDims entries
  int32_t* numel = nullptr;
  double** re = nullptr;
  double** im = nullptr;
  float** singleRe = nullptr;
  float** singleIm = nullptr;
  void** intData = nullptr;
  int32_t* intSize = nullptr;
  bool* intUnsigned = nullptr;
  bool* notScalar = nullptr;
};

// Reads the top n numeric arguments of an element-wise operation; argument i
// is position i. Each output array of out is filled for the class the
// argument was read as, the others get null: double is tried when re or im
// is given or no integer output is, then single, then integer. notScalar[i]
// is set for arguments with other than one element. Every non-scalar
// argument must have the shape of the first one (20 otherwise); ndims,
// dims and numel give that shape, or 1 x 1 when all are scalars.
// kErrWrongType for an argument no tried class accepts.
Status GetNumericArgsSameSize(InterpreterContext* ctx, int n, const SameSizeOutputs& out);

// Gives the top double or single value a zero imaginary part when it has
// none (an empty plain matrix stays real); *imaginary (optional) receives
// the address of the imaginary part. kErrDataOverflow without room, kErrWrongType for other values.
Status MakeTopComplex(InterpreterContext* ctx, void** imaginary);

// Keeps only the real part of the top double or single value. kErrWrongType for other
// values.
Status DropImaginaryPart(InterpreterContext* ctx);

}  // namespace kx
