// Whole-value class and shape tests (ischar ... ismatrix) and the class
// changes without arithmetic: swapbytes, cast and typecast, and the char
// constructors char and setstr.
#include <cstring>

#include "engine/machine/args.h"
#include "engine/machine/context.h"
#include "engine/machine/convert.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"

namespace kx {

namespace {

// Answers class and shape questions about the value on top of the stack and changes a value's
// class. Each test works out its answer first, pushes it as a logical scalar and then drops the
// argument lying below. The class tests look only at the descriptor and the element code, so they
// accept a value of any type, while the shape tests need a readable array. Class changes go
// through a parsed class name, which is popped before the value beneath it is converted or its
// bytes are reread. Character building converts every argument to 16-bit units first and stacks
// rows only when there are several.
Status ReplaceTopWithLogical(InterpreterContext* ctx, bool value) {
  const Status status = PushLogicalScalar(ctx, value ? 1 : 0);
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

// Both fields must match, so a plain double matrix, which has no header, is of no block kind.
bool IsTypedBlockOfKind(const ValueDescriptor& d, int32_t kind) {
  return d.flags == kFlagTypedBlock && d.aux == kind;
}

// ElementCode of a typed array on top, or 0 when it has no header.
int32_t TopBlockCode(InterpreterContext* ctx) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  // The header lies in the value's own cells, so a block without cells must not be read.
  if (d.flags != kFlagTypedBlock || d.cells < 1) return 0;
  return ReadArrayHeader(DataAt(ctx, 0)).code;
}

// Swaps bytes in pairs from the outside in: with kBytes 4, bytes 0 and 3 change places, then 1 and
// 2. It works through a byte pointer, so the element class does not matter, only its width.
template <int kBytes>
void ReverseElementBytes(void* data, int64_t count) {
  uint8_t* p = static_cast<uint8_t*>(data);
  for (int64_t i = 0; i < count; ++i, p += kBytes) {
    for (int k = 0; k < kBytes / 2; ++k) {
      const uint8_t t = p[k];
      p[k] = p[kBytes - 1 - k];
      p[kBytes - 1 - k] = t;
    }
  }
}

// A class name of cast and typecast: element size (0 double, -1 single,
// 2 char, 1 logical, else the integer width) and kind.
struct ClassName {
  enum Kind { kDouble, kSingle, kChar, kLogical, kInteger } kind;
  // Width of one element in bytes: 8 for double, 4 for single, 2 for char, 1 for logical, else the
  // integer's width. TypecastTop divides by it, so it must not be zero.
  int32_t bytes;
  // Read only for kInteger; the other kinds imply their own signedness.
  bool isUnsigned;
};

// Matches the whole name, case included. The length is compared first, so the name needs no
// terminator and a prefix such as "int" matches nothing. *out is written only when true is
// returned.
bool ParseClassName(const char* name, int32_t length, ClassName* out) {
  auto is = [&](const char* text) {
    return static_cast<size_t>(length) == std::strlen(text) &&
           std::memcmp(name, text, static_cast<size_t>(length)) == 0;
  };
  if (is("double")) {
    *out = {ClassName::kDouble, 8, false};
    return true;
  }
  if (is("single")) {
    *out = {ClassName::kSingle, 4, false};
    return true;
  }
  if (is("char")) {
    *out = {ClassName::kChar, 2, true};
    return true;
  }
  if (is("logical")) {
    *out = {ClassName::kLogical, 1, true};
    return true;
  }
  static const struct {
    const char* name;
    int32_t bytes;
    bool isUnsigned;
  } kIntegers[] = {{"int8", 1, false},  {"int16", 2, false},  {"int32", 4, false},
                   {"int64", 8, false}, {"uint8", 1, true},   {"uint16", 2, true},
                   {"uint32", 4, true}, {"uint64", 8, true}};
  for (const auto& row : kIntegers) {
    if (is(row.name)) {
      *out = {ClassName::kInteger, row.bytes, row.isUnsigned};
      return true;
    }
  }
  return false;
}

// Converts the values of the top array where it lies, so 65 stays 65 in the new class. TypecastTop
// is the counterpart that keeps the bytes instead.
Status CastTop(InterpreterContext* ctx, const ClassName& target) {
  Status status = kOk;
  switch (target.kind) {
    case ClassName::kDouble:
      return ConvertArgToFloatClass(ctx, 0, false, nullptr);
    case ClassName::kSingle:
      return ConvertArgToFloatClass(ctx, 0, true, nullptr);
    case ClassName::kLogical:
      return ConvertArgToLogical(ctx, 0);
    case ClassName::kInteger:
      return ConvertArgToIntegerClass(ctx, 0, target.bytes, target.isUnsigned, false);
    case ClassName::kChar:
      status = ConvertArgToIntegerClass(ctx, 0, 2, true, false);
      // A char array is built as a uint16 array and then relabelled. Only the descriptor's kind
      // changes, and only after the conversion has succeeded.
      if (status == 0) DescAt(ctx, 0)->aux = kBlockCharArray;
      return status;
  }
  return kErrIllegal;
}

// Pushes the bytes of the top array's real data reinterpreted as the target
// class, then drops the source.
Status TypecastTop(InterpreterContext* ctx, const ClassName& target) {
  // Only the real parts are taken; the imaginary parts of a complex source are lost. The view
  // stays usable after the allocation below, because the result is pushed above the source and
  // does not move it.
  ArrayView v;
  Status status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return AsArgTypeError(status);
  const int64_t bytes = v.numel * v.elementBytes;
  // The bytes must fill whole target elements: three uint8 elements cannot become uint16, since 3
  // % 2 is 1.
  if (bytes % target.bytes != 0) return kErrBadSize;
  const int64_t count = bytes / target.bytes;
  // The count becomes a 32-bit dimension below, so it is bounded before the casts.
  if (count > INT32_MAX) return kErrObjTooLarge;
  int32_t dims[2];
  // A source without rows gives 0x0, a 1xN row stays a row, and any other shape becomes a column.
  // A 1x2 double (16 bytes) becomes a 1x4 int32, while a 2x2 double (32 bytes) becomes a 32x1
  // uint8.
  if (v.dims[0] == 0) {
    dims[0] = dims[1] = 0;
  } else if (v.ndims == 2 && v.dims[0] == 1) {
    dims[0] = 1;
    dims[1] = static_cast<int32_t>(count);
  } else {
    dims[0] = static_cast<int32_t>(count);
    dims[1] = 1;
  }
  void* out = nullptr;
  switch (target.kind) {
    case ClassName::kDouble: {
      double* re = nullptr;
      status = AllocDoubleArray(ctx, 2, dims, &re, nullptr);
      out = re;
      break;
    }
    case ClassName::kSingle: {
      float* re = nullptr;
      status = AllocSingleArray(ctx, 2, dims, &re, nullptr);
      out = re;
      break;
    }
    case ClassName::kChar: {
      char16_t* units = nullptr;
      status = AllocCharArray(ctx, 2, dims, &units);
      out = units;
      break;
    }
    case ClassName::kLogical: {
      uint8_t* flags = nullptr;
      status = AllocLogicalArray(ctx, 2, dims, &flags);
      out = flags;
      break;
    }
    case ClassName::kInteger:
      status = AllocIntegerArray(ctx, 2, dims, target.bytes, target.isUnsigned, &out);
      break;
  }
  if (status != 0) return status;
  // Nothing is copied for an empty source. Otherwise the bytes keep their storage order.
  if (bytes > 0 && dims[0] > 0) std::memcpy(out, v.real, static_cast<size_t>(bytes));
  return DropBelowResults(ctx, 1, 1);
}

// Rows of several 2-D char arguments stacked and padded with spaces.
Status StackCharRows(InterpreterContext* ctx, int n) {
  // The first pass only measures, so the result can be allocated once. It needs arguments already
  // converted to 16-bit units, as ConvertToChar leaves them, because the second pass copies them
  // as char16_t.
  int64_t rows = 0;
  int64_t width = 0;
  for (int p = n - 1; p >= 0; --p) {
    ArrayView v;
    const Status status = ReadArrayView(ctx, p, &v);
    if (status != 0) return AsArgTypeError(status);
    if (v.ndims != 2) return kErrBadSize;
    rows += v.dims[0];
    // An argument without rows does not widen the result. A 1x0 argument still counts as a row,
    // which stays all spaces.
    if (v.dims[0] > 0 && v.dims[1] > width) width = v.dims[1];
  }
  // The sum is kept in 64 bits so that it can be checked before it is narrowed to a dimension.
  if (rows > INT32_MAX) return kErrDataOverflow;
  int32_t dims[2] = {static_cast<int32_t>(rows), static_cast<int32_t>(width)};
  char16_t* out = nullptr;
  Status status = AllocCharArray(ctx, 2, dims, &out);
  if (status != 0) return status;
  if (rows == 0 || width == 0) return DropBelowResults(ctx, 1, n);
  // Filling with spaces first lets the copy below write only each row's own characters: "ab" over
  // "cde" gives width 3 and the rows "ab " and "cde".
  for (int64_t i = 0; i < rows * width; ++i) out[i] = u' ';
  int64_t row = 0;
  // Position n is the first argument, so rows come out in argument order; row runs on from one
  // argument to the next.
  for (int p = n; p >= 1; --p) {  // the arguments lie under the result now
    ArrayView v;
    status = ReadArrayView(ctx, p, &v);
    if (status != 0) return AsArgTypeError(status);
    const char16_t* units = static_cast<const char16_t*>(v.real);
    for (int32_t r = 0; r < v.dims[0]; ++r, ++row) {
      // The source advances by its own width and the result by the common width. The factor 2 is
      // the size of one char16_t.
      std::memcpy(out + row * width, units + int64_t{r} * v.dims[1],
                  static_cast<size_t>(v.dims[1]) * 2);
    }
  }
  return DropBelowResults(ctx, 1, n);
}

}  // namespace

Status ischar(InterpreterContext* ctx) {
  return ReplaceTopWithLogical(ctx, IsTypedBlockOfKind(*DescAt(ctx, 0), kBlockCharArray));
}

Status islogical(InterpreterContext* ctx) {
  return ReplaceTopWithLogical(ctx, IsTypedBlockOfKind(*DescAt(ctx, 0), kBlockLogicalArray));
}

// Char and logical arrays have block kinds of their own and therefore answer false.
Status isnumeric(InterpreterContext* ctx) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  return ReplaceTopWithLogical(
      ctx, IsPlainDouble(d.flags) || IsTypedBlockOfKind(d, kBlockNumericArray));
}

Status isfloat(InterpreterContext* ctx) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  bool result = IsPlainDouble(d.flags);
  if (IsTypedBlockOfKind(d, kBlockNumericArray)) {
    const int32_t code = TopBlockCode(ctx);
    // The range test relies on the floating codes, real and complex, being neighbours from
    // kElemDouble to kElemComplexSingle.
    result = code >= kElemDouble && code <= kElemComplexSingle;
  }
  return ReplaceTopWithLogical(ctx, result);
}

// The element code decides, not the kind, so a char array answers true if its code is an integer
// code. A plain double matrix has no header and answers false.
Status isinteger(InterpreterContext* ctx) {
  const ValueDescriptor d = *DescAt(ctx, 0);
  bool result = false;
  if (IsTypedBlockOfKind(d, kBlockNumericArray) || IsTypedBlockOfKind(d, kBlockCharArray) ||
      IsTypedBlockOfKind(d, kBlockLogicalArray)) {
    result = IsIntegerCode(TopBlockCode(ctx));
  }
  return ReplaceTopWithLogical(ctx, result);
}

// A value that is not an array is an error here, not false as in ischar or isinteger.
Status isscalar(InterpreterContext* ctx) {
  ArrayView v;
  const Status status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return AsArgTypeError(status);
  return ReplaceTopWithLogical(ctx, v.numel == 1);
}

Status TestArrayShape(InterpreterContext* ctx, ShapeTest selector) {
  ArrayView v;
  const Status status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return AsArgTypeError(status);
  const bool twoDims = v.ndims == 2;
  const int32_t rows = v.dims[0];
  const int32_t cols = v.dims[1];
  bool result;
  switch (selector) {
    // Lengths of 0 pass these tests as 1 does: 0x0 is a vector, a column and a row at once, and
    // 0x5 is a row but not a column. An array with more than two dimensions fails all four.
    case ShapeTest::kVector: result = twoDims && (rows <= 1 || cols <= 1); break;
    case ShapeTest::kColumn: result = twoDims && cols <= 1; break;
    case ShapeTest::kRow: result = twoDims && rows <= 1; break;
    case ShapeTest::kMatrix: result = twoDims; break;
    default: return kErrIllegal;
  }
  return ReplaceTopWithLogical(ctx, result);
}

Status swapbytes(InterpreterContext* ctx) {
  ArrayView v;
  Status status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return AsArgTypeError(status);
  if (v.complex) {
    // Removed before the swap, so the result is always real. The view is not read again, so the
    // real parts must stay where they were.
    status = DropImaginaryPart(ctx);
    if (status != 0) return AsArgTypeError(status);
  }
  switch (v.elementBytes) {
    case 8: ReverseElementBytes<8>(v.real, v.numel); break;
    case 4: ReverseElementBytes<4>(v.real, v.numel); break;
    case 2: ReverseElementBytes<2>(v.real, v.numel); break;
    default: break;  // one-byte elements are their own reverse
  }
  return kOk;
}

// Expects the class name on top and the value below it. The selector is checked before the stack
// is touched.
Status ConvertNumericClass(InterpreterContext* ctx, NumericConversion selector) {
  if (selector != NumericConversion::kCast && selector != NumericConversion::kTypecast) {
    return kErrIllegal;
  }
  Status status = CheckArgTypes(ctx, 2, "AS");
  // Each further pattern is tried only when the one before was refused, so the status returned is
  // that of the last one.
  if (status != 0) status = CheckArgTypes(ctx, 2, "BS");
  if (status != 0) status = CheckArgTypes(ctx, 2, "jS");
  if (status != 0) return status;
  char name[16];
  int32_t length = 0;
  status = GetStringArgToBuffer(ctx, 0, name, sizeof name, &length);
  ClassName target;
  // A name too long for the buffer is reported like an unknown one: the longest accepted name,
  // "logical", has 7 characters. The parser runs only after a successful read, so target is set
  // whenever the code goes on.
  if (status == kErrObjTooLarge || (status == 0 && !ParseClassName(name, length, &target))) {
    return kErrUnknownOpt;
  }
  if (status != 0) return status;
  // Popping the name brings the value to position 0, where CastTop and TypecastTop expect it.
  // Before this point a failure leaves both arguments on the stack.
  PopValues(ctx, 1);
  return selector == NumericConversion::kCast ? CastTop(ctx, target) : TypecastTop(ctx, target);
}

// With no arguments the result is an empty 0x0 char array, pushed without dropping anything.
Status ConvertToChar(InterpreterContext* ctx, int n) {
  if (n <= 0) {
    int32_t dims[2] = {0, 0};
    return AllocCharArray(ctx, 2, dims, nullptr);
  }
  for (int p = 0; p < n; ++p) {
    const Status status = ConvertArgToIntegerClass(ctx, p, 2, true, false);
    if (status != 0) return AsArgTypeError(status);
  }
  // A single argument keeps its shape, even with more than two dimensions, and only needs the new
  // label. Several arguments must each be 2-D, which StackCharRows checks.
  if (n == 1) {
    DescAt(ctx, 0)->aux = kBlockCharArray;
    return kOk;
  }
  return StackCharRows(ctx, n);
}

// The doors of the class and shape tests and the byte conversions: {name, opcode, place, inputs,
// outputs, operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kClassTestDoors[] = {
    Door("ischar", kOpIsChar, 113, 1, 1, DOOR_OPERATION(ischar(ctx))),
    Door("isnumeric", kOpIsNumeric, 128, 1, 1, DOOR_OPERATION(isnumeric(ctx))),
    Door("isfloat", kOpIsFloat, 129, 1, 1, DOOR_OPERATION(isfloat(ctx))),
    Door("isinteger", kOpIsInteger, 130, 1, 1, DOOR_OPERATION(isinteger(ctx))),
    Door("isscalar", kOpIsScalar, 134, 1, 1, DOOR_OPERATION(isscalar(ctx))),
    Door("isvector", kOpIsVector, 137, 1, 1,
         DOOR_OPERATION(TestArrayShape(ctx, ShapeTest::kVector))),
    Door("iscolumn", kOpIsColumn, 114, 1, 1,
         DOOR_OPERATION(TestArrayShape(ctx, ShapeTest::kColumn))),
    Door("isrow", kOpIsRow, 133, 1, 1, DOOR_OPERATION(TestArrayShape(ctx, ShapeTest::kRow))),
    Door("ismatrix", kOpIsMatrix, 131, 1, 1,
         DOOR_OPERATION(TestArrayShape(ctx, ShapeTest::kMatrix))),
    Door("islogical", kOpIsLogical, 124, 1, 1, DOOR_OPERATION(islogical(ctx))),
    Door("swapbytes", kOpSwapBytes, 255, 1, 1, DOOR_OPERATION(swapbytes(ctx))),
    Door("cast", kOpCast, 22, 2, 1,
         DOOR_OPERATION(ConvertNumericClass(ctx, NumericConversion::kCast))),
    Door("typecast", kOpTypeCast, 264, 2, 1,
         DOOR_OPERATION(ConvertNumericClass(ctx, NumericConversion::kTypecast))),
    Door("setstr", kOpSetStr, 221, 1, 1, DOOR_OPERATION(ConvertToChar(ctx, 1))),
    Door("char", kOpChar, 24, CountAtLeast(0), 1,
         DOOR_OPERATION(ConvertToChar(ctx, OperationInputs(instr)))),
};

// Table and set are constinit, so they are ready before any dynamic initialisation runs. In the
// table, setstr always passes one argument, while char takes its count from the instruction.
constinit const OperationDoorSet kClassTestDoorSet = DoorSetOf(kClassTestDoors);

}  // namespace kx
