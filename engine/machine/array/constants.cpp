// Floating-point constants (inf, nan, realmin, realmax, flintmax, eps), the
// logical constructors true and false, and real ranges start:step:end.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/break_poll.h"
#include "engine/machine/convert.h"
#include "engine/text_kernels/numconv.h"
#include "engine/values/push.h"
#include "engine/status/status.h"
#include "engine/machine/text.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"
#include "engine/machine/array/real_rules.h"

namespace kx {

namespace {

// 2^-52 is the gap between 1.0 and the next larger double; eps returns it when called without an
// argument or with "double".
constexpr double kTwoPowMinus52 = 0x1p-52;

// NaN as the machine's own division 0/0 produces it.
double DivisionNaN() {
  // volatile keeps the compiler from folding the division, so the sign and payload bits of the NaN
  // come from the processor at run time.
  volatile double zero = 0.0;
  return zero / zero;
}

// Gives the value in both precisions at once, so the caller can choose the class after reading its
// arguments. An unlisted letter leaves both outputs untouched and returns false, which
// PushFloatConstant turns into kErrIllegal.
bool FloatConstantValue(FloatConstant letter, double* d, float* s) {
  switch (letter) {
    case FloatConstant::kInf:
      *d = HUGE_VAL;
      *s = HUGE_VALF;
      return true;
    case FloatConstant::kNan:
      *d = DivisionNaN();
      *s = DoubleToSingle(*d);
      return true;
    case FloatConstant::kRealmin:
      *d = DBL_MIN;
      *s = FLT_MIN;
      return true;
    case FloatConstant::kRealmax:
      *d = DBL_MAX;
      *s = FLT_MAX;
      return true;
    // 2^53 and 2^24 end the runs of consecutive integers each format holds exactly: 2^53 + 1 has
    // no double of its own.
    case FloatConstant::kFlintmax:
      *d = 0x1p53;
      *s = 0x1p24f;
      return true;
    default:
      return false;
  }
}

// Reads a trailing "double" or "single" on top and pops it: kErrUnknownOpt for another
// text. *single is left unchanged when the top is not a char array.
Status TakePrecisionName(InterpreterContext* ctx, int* nargin, bool* single) {
  // The count is tested first, so the stack top is not examined when there are no arguments. A top
  // that is not text stays in place to be read as a size.
  if (*nargin < 1 || !IsCharArg(ctx, 0)) return kOk;
  char name[8];
  int32_t length = 0;
  const Status status = GetStringArgToBuffer(ctx, 0, name, sizeof name, &length);
  // Text too long for the buffer can be neither name, so it is reported like other unknown text
  // and not as a size error.
  if (status == kErrObjTooLarge) return kErrUnknownOpt;
  if (status != 0) return status;
  if (length == 6 && std::memcmp(name, "single", 6) == 0) {
    *single = true;
  } else if (length == 6 && std::memcmp(name, "double", 6) == 0) {
    *single = false;
  } else {
    return kErrUnknownOpt;
  }
  // The value and the count go together: afterwards the top *nargin values are exactly the size
  // arguments.
  PopValues(ctx, 1);
  --*nargin;
  return kOk;
}

// A size element truncated toward zero: false when it is below 1 (or NaN),
// which empties the result; kErrObjTooLarge for values beyond int32.
Status TruncatedSize(double x, int32_t* out, bool* empty) {
  // The negated comparison also catches NaN, for which x >= 1 is false. So 0.9, -3 and NaN empty
  // the result, while 2.9 goes on and becomes 2. *empty is never cleared here; the caller must set
  // it to false first.
  if (!(x >= 1)) {
    *empty = true;
    return kOk;
  }
  // 2^31 is the first value whose truncation does not fit int32; 2147483647.5 still passes and
  // becomes 2147483647. Infinity is refused here as well.
  if (x >= 2147483648.0) return kErrObjTooLarge;
  *out = DoubleToInt32Saturate(x);  // 1 <= x < 2^31: truncation
  return kOk;
}

// The size arguments of the float constants (the top nargin values). They
// are left on the stack; *empty is set for a size that gives 0x0.
Status ReadConstantSize(InterpreterContext* ctx, int nargin, int32_t* ndims, int32_t* dims,
                        bool* empty) {
  *empty = false;
  if (nargin == 0) {
    *ndims = 2;
    dims[0] = dims[1] = 1;
    return kOk;
  }
  // dims has room for kMaxDims entries, so the count must be checked before the loop below writes
  // one entry per argument.
  if (nargin > kMaxDims) return kErrObjTooLarge;
  // A lone argument has two readings: a scalar n means n-by-n, and a longer matrix lists the
  // dimensions, so [2 3 4] gives 2-by-3-by-4.
  if (nargin == 1) {
    int32_t rows = 0;
    int32_t cols = 0;
    double* re = nullptr;
    const Status status = GetMatrixArg(ctx, 0, &rows, &cols, &re, nullptr);
    if (status != 0) return AsArgTypeError(status);
    const int64_t count = int64_t{rows} * cols;
    if (count == 1) {
      // This bound applies only to the n-by-n form and is tested before truncation, so 16383.5 is
      // refused too. NaN passes the comparison and then empties the result in TruncatedSize.
      if (re[0] > 16383) return kErrObjTooLarge;
      int32_t n = 0;
      const Status s = TruncatedSize(re[0], &n, empty);
      if (s != 0 || *empty) return s;
      *ndims = 2;
      dims[0] = dims[1] = n;
      return kOk;
    }
    if (count > kMaxDims) return kErrObjTooLarge;
    *ndims = static_cast<int32_t>(count);
    for (int32_t i = 0; i < *ndims; ++i) {
      const Status s = TruncatedSize(re[i], &dims[i], empty);
      // The first element below 1 ends the reading, so later ones go unchecked: [0 1e10] gives an
      // empty result, but [1e10 0] gives kErrObjTooLarge.
      if (s != 0 || *empty) return s;
    }
    if (*ndims == 0) {  // [] as the size
      *empty = true;
    }
    return kOk;
  }
  *ndims = nargin;
  const Args args = ArgsOf(ctx, nargin);
  for (int k = 0; k < nargin; ++k) {  // the first size argument is the deepest
    double x = 0;
    const Status status = args.RealScalar(k, &x);
    if (status != 0) return AsArgTypeError(status);
    const Status s = TruncatedSize(x, &dims[k], empty);
    if (s != 0 || *empty) return s;
  }
  return kOk;
}

// Filling fresh memory costs its page faults too (seconds for an array of
// a few GB): the fill asks the stop test between blocks of elements.
template <typename T>
Status FillInBlocks(InterpreterContext* ctx, T* out, int64_t n, T value) {
  // 2^20 elements are 8 MiB of doubles or 4 MiB of singles between two stop tests.
  constexpr int64_t kFillBlock = int64_t{1} << 20;
  for (int64_t start = 0; start < n; start += kFillBlock) {
    // The first block is written without asking, so arrays of up to 1048576 elements never poll.
    // With 1500000 elements there is one poll, before the last 451424.
    if (start > 0) {
      const Status status = PollLongBuiltin(ctx);
      if (status != 0) return status;
    }
    const int64_t end = n - start > kFillBlock ? start + kFillBlock : n;
    for (int64_t i = start; i < end; ++i) out[i] = value;
  }
  return kOk;
}

Status FillFloatArray(InterpreterContext* ctx, int32_t ndims, const int32_t* dims, bool single,
                      double d, float s) {
  // The product stays within int64 because PushFloatConstant has already limited it to 2147483647.
  // An empty size gives n = 0 and the fill does nothing.
  int64_t n = 1;
  for (int i = 0; i < ndims; ++i) n *= dims[i];
  if (single) {
    float* out = nullptr;
    const Status status = AllocSingleArray(ctx, ndims, dims, &out, nullptr);
    if (status != 0) return status;
    return FillInBlocks(ctx, out, n, s);
  }
  double* out = nullptr;
  const Status status = AllocDoubleArray(ctx, ndims, dims, &out, nullptr);
  if (status != 0) return status;
  return FillInBlocks(ctx, out, n, d);
}

// Spacing of doubles at x: with b keeping the sign, the exponent and the four
// highest fraction bits of x, and b' the same with the lowest bit set, b' - b.
double DoubleSpacing(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  // Clearing the low bits ensures that setting the lowest one moves exactly one step up in
  // magnitude. Without it, an x whose lowest bit is already set would give a difference of 0. For
  // x = 5 the result is 2^-50; for 0 it is the smallest subnormal; for infinity, next is a NaN
  // pattern and so is the result.
  const uint64_t kept = bits & 0xFFFF000000000000ull;
  const uint64_t next = kept | 1u;
  double b, b1;
  std::memcpy(&b, &kept, 8);
  std::memcpy(&b1, &next, 8);
  return b1 - b;
}

// The same method on 32 bits: the upper half keeps the sign, the exponent and seven fraction bits.
// For x = 6 the result is 2^-21.
float SingleSpacing(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  const uint32_t kept = bits & 0xFFFF0000u;
  const uint32_t next = kept | 1u;
  float b, b1;
  std::memcpy(&b, &kept, 4);
  std::memcpy(&b1, &next, 4);
  return b1 - b;
}

}  // namespace

// The stack holds the sizes with an optional precision name on top. The name must be popped before
// the sizes are read; the result is then pushed above the sizes, which are removed from under it
// last.
Status PushFloatConstant(InterpreterContext* ctx, FloatConstant letter, int nargin) {
  double d = 0;
  float s = 0;
  if (!FloatConstantValue(letter, &d, &s)) return kErrIllegal;
  if (nargin < 0) nargin = 0;
  // flintmax takes no size, only one precision name, so a numeric argument is refused before
  // anything is popped.
  if (letter == FloatConstant::kFlintmax && (nargin > 1 || (nargin == 1 && !IsCharArg(ctx, 0)))) {
    return kErrWrongArgType;
  }
  if (nargin == 0) return PushRealScalar(ctx, d);
  Status status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  bool single = false;
  status = TakePrecisionName(ctx, &nargin, &single);
  if (status != 0) return status;
  int32_t ndims = 2;
  int32_t dims[kMaxDims];
  bool empty = false;
  status = ReadConstantSize(ctx, nargin, &ndims, dims, &empty);
  if (status != 0) return status;
  // One size below 1 collapses the whole shape: inf(3, 0) gives 0-by-0, not 3-by-0. The remaining
  // dims may be unset at this point, so they must not be used.
  if (empty) {
    ndims = 2;
    dims[0] = dims[1] = 0;
  } else {
    // A floating product cannot wrap: three dimensions near 2^31 multiply to about 2^93, beyond
    // int64.
    long double product = 1;
    for (int i = 0; i < ndims; ++i) product *= dims[i];
    if (product > 2147483647.0L) return kErrObjTooLarge;
  }
  status = FillFloatArray(ctx, ndims, dims, single, d, s);
  if (status != 0) return status;
  // nargin no longer counts the precision name, so this removes just the sizes.
  return DropBelowResults(ctx, 1, nargin);
}

Status eps(InterpreterContext* ctx, int nargin) {
  if (nargin <= 0) return PushRealScalar(ctx, kTwoPowMinus52);
  if (nargin > 1) return kErrTooManyArgin;
  if (IsCharArg(ctx, 0)) {
    // TakePrecisionName lowers the count it is given, so it gets a local one; the name is off the
    // stack before either scalar is pushed.
    int n = 1;
    bool single = false;
    const Status status = TakePrecisionName(ctx, &n, &single);
    if (status != 0) return status;
    if (!single) return PushRealScalar(ctx, kTwoPowMinus52);
    const int32_t dims[2] = {1, 1};
    float* out = nullptr;
    const Status pushed = AllocSingleArray(ctx, 2, dims, &out, nullptr);
    if (pushed == 0) *out = 0x1p-23f;
    return pushed;
  }
  if (IsObjectArg(ctx, 0)) return kErrWrongArgType;
  ArrayView v;
  Status status = ReadArrayView(ctx, 0, &v);
  // A failed read is reported as kErrWrongType too; its own status is not passed on.
  if (status != 0 || v.cls == ArrayClass::kInteger) return kErrWrongType;
  // The imaginary part goes first because the spacing depends on the real part alone. The loops
  // below still use v.real from before this call, so the real data must stay at that address.
  if (v.complex) {
    status = DropImaginaryPart(ctx);
    if (status != 0) return status;
  }
  // The spacings overwrite the argument in its own storage, so it becomes the result with its
  // shape and class kept, and nothing is pushed or dropped. An empty array passes through
  // unchanged.
  if (v.cls == ArrayClass::kDouble) {
    double* x = static_cast<double*>(v.real);
    for (int64_t i = 0; i < v.numel; ++i) x[i] = DoubleSpacing(x[i]);
  } else {
    float* x = static_cast<float*>(v.real);
    for (int64_t i = 0; i < v.numel; ++i) x[i] = SingleSpacing(x[i]);
  }
  return kOk;
}

Status BuildLogicalArray(InterpreterContext* ctx, int nargin, LogicalFill selector) {
  if (selector != LogicalFill::kTrue && selector != LogicalFill::kFalse) return kErrIllegal;
  if (nargin < 0) nargin = 0;
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  Status status = GetDimensionArgs(ctx, nargin, ArgsOf(ctx, nargin).At(0), &ndims, dims, nullptr);
  if (status != 0) return AsArgTypeError(status);
  uint8_t* out = nullptr;
  status = AllocLogicalArray(ctx, ndims, dims, &out);
  if (status != 0) return status;
  ArrayView v;
  status = ReadArrayView(ctx, 0, &v);
  if (status != 0) return status;
  // The count is read back from the pushed array, and a byte fill is enough because each logical
  // element is one uint8_t.
  std::memset(out, selector == LogicalFill::kTrue ? 1 : 0, static_cast<size_t>(v.numel));
  return DropBelowResults(ctx, 1, nargin);
}

Status PushRealRange(InterpreterContext* ctx, double start, double step, double end,
                     int single_flag) {
  const double c = RangeQuotient(start, step, end);
  // The quotient is tested before it becomes a count, so the conversion to int32 below is not
  // relied on to catch huge ranges. A NaN quotient passes this comparison and is left to
  // RangeCountOf.
  if (c > 2147483647.0) return kErrObjTooLarge;
  const double count = RangeCountOf(c, single_flag != 0);
  if (count == 0) return PushEmptyMatrix(ctx);
  if (std::isinf(step)) step = 0;                  // the start alone, not start + 0·Inf
  const int32_t n = DoubleToInt32Saturate(count);  // 1 <= count < 2^31
  if (single_flag != 0) {
    const int32_t dims[2] = {1, n};
    float* out = nullptr;
    const Status status = AllocSingleArray(ctx, 2, dims, &out, nullptr);
    if (status != 0) return status;
    for (int32_t i = 0; i < n; ++i) {
      // Elements are computed in double and rounded to single only when stored.
      out[i] = DoubleToSingle(RangeElement(start, step, end, static_cast<double>(i)));
    }
    return kOk;
  }
  double* out = nullptr;
  const Status status = AllocMatrix(ctx, 1, n, &out, nullptr);
  if (status != 0) return status;
  // Each element is computed from its index, not by adding step to the previous one, so rounding
  // errors do not build up along the range.
  for (int32_t i = 0; i < n; ++i) out[i] = RangeElement(start, step, end, static_cast<double>(i));
  return kOk;
}

// The doors of the constants: {name, opcode, place, inputs, outputs,
// operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kConstantDoors[] = {
    Door("inf", kOpPushInf, 99, CountRange(0, 17), 1,
         DOOR_OPERATION(PushFloatConstant(ctx, FloatConstant::kInf, OperationInputs(instr)))),
    Door("Inf", kOpPushInf, 100, CountRange(0, 17), 1, nullptr),
    Door("nan", kOpPushNan, 171, CountRange(0, 17), 1,
         DOOR_OPERATION(PushFloatConstant(ctx, FloatConstant::kNan, OperationInputs(instr)))),
    Door("NaN", kOpPushNan, 172, CountRange(0, 17), 1, nullptr),
    Door("realmin", kOpRealmin, 202, CountRange(0, 17), 1,
         DOOR_OPERATION(PushFloatConstant(ctx, FloatConstant::kRealmin, OperationInputs(instr)))),
    Door("realmax", kOpRealmax, 201, CountRange(0, 17), 1,
         DOOR_OPERATION(PushFloatConstant(ctx, FloatConstant::kRealmax, OperationInputs(instr)))),
    Door("flintmax", kOpFlintmax, 77, CountRange(0, 1), 1,
         DOOR_OPERATION(PushFloatConstant(ctx, FloatConstant::kFlintmax, OperationInputs(instr)))),
    Door("eps", kOpEps, 57, CountRange(0, 1), 1, DOOR_OPERATION(eps(ctx, OperationInputs(instr)))),
    Door("true", kOpPushTrue, 265, CountRange(0, 16), 1,
         DOOR_OPERATION(BuildLogicalArray(ctx, OperationInputs(instr), LogicalFill::kTrue))),
    Door("false", kOpPushFalse, 65, CountRange(0, 16), 1,
         DOOR_OPERATION(BuildLogicalArray(ctx, OperationInputs(instr), LogicalFill::kFalse))),
};

// constinit requires the set to be built from the table at compile time, so it is ready before any
// dynamic initializer runs. In the table, "Inf" and "NaN" share the opcode of the row above them
// and carry no operation of their own.
constinit const OperationDoorSet kConstantDoorSet = DoorSetOf(kConstantDoors);

}  // namespace kx
