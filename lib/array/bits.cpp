// Bit operations: bitget, bitset, bitand, bitor, bitxor, bitcmp, bitshift,
// the reductions bitall and bitany, and Gray code (graycode, igraycode).
//
// Two value domains. Integer-coded arrays (integer classes, char, logical)
// are worked on as their stored bit pattern in the class's width; a result
// written over its operand keeps the operand's kind, a new result is a
// numeric array of the operand's integer class. Doubles are truncated
// toward zero to 64 bits (NaN, infinities and values outside the range give
// -2^63) and their low 32 bits are used; results are doubles holding the
// unsigned 32-bit value, and imaginary parts are dropped. Single arrays are
// refused by every operation here. Every shift is by less than the width of
// the type it is done in, and widths given as arguments are checked, so no
// shift is undefined.
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/array/array_builtins.h"

namespace kx {

namespace {

constexpr int kMaxOperands = 3;

// One operand of a bit operation as GetNumericArgsSameSize reads it.
struct BitOperand {
  bool isDouble = false;
  double* re = nullptr;
  void* ints = nullptr;
  int32_t size = 0;  // bytes of an integer-coded element
  bool isUnsigned = false;
  bool scalar = false;

  int64_t Index(int64_t k) const { return scalar ? 0 : k; }
  // Stored pattern, zero-extended.
  uint64_t Pattern(int64_t k) const {
    uint64_t p = 0;
    std::memcpy(&p, static_cast<const uint8_t*>(ints) + Index(k) * size, static_cast<size_t>(size));
    return p;
  }
  // Value of an integer-coded element, sign-extended for signed classes.
  int64_t Value(int64_t k) const {
    const uint64_t p = Pattern(k);
    if (isUnsigned || size == 8) return static_cast<int64_t>(p);
    const int shift = 64 - 8 * size;
    return static_cast<int64_t>(p << shift) >> shift;
  }
  // Low 32 bits of a truncated double.
  uint32_t Low32(int64_t k) const {
    return static_cast<uint32_t>(static_cast<uint64_t>(DoubleToInt64TopBit(re[Index(k)])));
  }
  int32_t Width() const { return isDouble ? 32 : 8 * size; }
};

struct BitOperands {
  BitOperand at[kMaxOperands];  // by position: 0 the last argument
  int32_t ndims = 2;
  int32_t dims[kMaxDims] = {1, 1};
  int64_t numel = 1;
};

// Reads the top n arguments; single arrays are refused (kErrWrongArgType).
Status ReadBitOperands(InterpreterContext* ctx, int n, BitOperands* ops) {
  double* re[kMaxOperands];
  double* im[kMaxOperands];
  float* singleRe[kMaxOperands];
  float* singleIm[kMaxOperands];
  void* ints[kMaxOperands];
  int32_t sizes[kMaxOperands];
  bool unsignedFlags[kMaxOperands];
  bool notScalar[kMaxOperands];
  int32_t numel = 0;
  const Status status = GetNumericArgsSameSize(ctx, n,
                                               {.ndims = &ops->ndims,
                                                .dims = ops->dims,
                                                .numel = &numel,
                                                .re = re,
                                                .im = im,
                                                .singleRe = singleRe,
                                                .singleIm = singleIm,
                                                .intData = ints,
                                                .intSize = sizes,
                                                .intUnsigned = unsignedFlags,
                                                .notScalar = notScalar});
  if (status != 0) return status;
  ops->numel = numel;
  for (int i = 0; i < n; ++i) {
    if (singleRe[i] != nullptr) return kErrWrongArgType;
    BitOperand& o = ops->at[i];
    o.isDouble = re[i] != nullptr;
    o.re = re[i];
    o.ints = ints[i];
    o.size = sizes[i];
    o.isUnsigned = unsignedFlags[i];
    o.scalar = !notScalar[i];
  }
  return kOk;
}

bool IsSingleAt(InterpreterContext* ctx, int position) {
  ArrayView v;
  return ReadArrayView(ctx, position, &v) == 0 && v.cls == ArrayClass::kSingle;
}

// The low `bits` bits set (bits from 0 to 64).
inline uint64_t LowMask(int64_t bits) {
  if (bits >= 64) return ~uint64_t{0};
  if (bits <= 0) return 0;
  return (uint64_t{1} << bits) - 1;
}

// Where a result goes: over an operand's own storage, or a new array.
struct BitResult {
  double* re = nullptr;  // double results
  void* ints = nullptr;  // integer results
  int32_t size = 0;
  int64_t Index(int64_t k) const { return k; }
  void StoreDouble(int64_t k, uint32_t value) const { re[k] = static_cast<double>(value); }
  void StorePattern(int64_t k, uint64_t pattern) const {
    std::memcpy(static_cast<uint8_t*>(ints) + k * size, &pattern, static_cast<size_t>(size));
  }
};

BitResult ResultOver(const BitOperand& x) {
  BitResult r;
  r.re = x.re;
  r.ints = x.ints;
  r.size = x.size;
  return r;
}

// Where the result goes: over x's own storage, or, when fresh, a new array
// in x's class (integer-coded: a numeric array of its integer class) with
// the common dimensions, pushed on the stack.
Status PrepareResult(InterpreterContext* ctx, const BitOperand& x, const BitOperands& ops,
                     bool fresh, BitResult* r) {
  *r = ResultOver(x);
  if (!fresh) return kOk;
  if (x.isDouble) {
    r->size = 0;
    return AllocDoubleArray(ctx, ops.ndims, ops.dims, &r->re, nullptr);
  }
  return AllocIntegerArray(ctx, ops.ndims, ops.dims, x.size, x.isUnsigned, &r->ints);
}

// Every element of a position or width argument must lie in [low, high].
Status CheckRange(const BitOperand& o, int64_t numel, int64_t low, int64_t high, Status failure) {
  const int64_t count = o.scalar ? 1 : numel;
  for (int64_t k = 0; k < count; ++k) {
    const int64_t v = o.Value(k);
    if (v < low || v > high) return failure;
  }
  return kOk;
}

// After an in-place double result: the value on top loses its imaginary
// part.
Status FinishDouble(InterpreterContext* ctx, const BitOperand& x) {
  return x.isDouble ? DropImaginaryPart(ctx) : kOk;
}

Status ArgCountStatus(int nargin, int low, int high) {
  if (nargin < low) return kErrTooFewArgin;
  if (nargin > high) return kErrTooManyArgin;
  return kOk;
}

// How an operation on the bits of x takes its arguments (x, then one or two
// more): which of them must lie in [1, the width of x] (1 or 2, the
// argument's number from 0) and the status when it does not, and whether an
// integer-coded x always gets a new result.
struct BitCallRule {
  int rangedArgument;
  Status outOfRange;
  bool freshIntegers;
};

// The operands of such a call and where its result goes. third points into
// ops, so a call is not copied.
struct BitCall {
  BitOperands ops;
  BitOperand x;
  BitOperand second;
  const BitOperand* third = nullptr;
  bool fresh = false;
  BitResult r;
};

// Reads the arguments, checks the ranged one and prepares the result: over
// x, or new when x is a scalar the other operands spread over an array.
Status StartBitCall(InterpreterContext* ctx, int nargin, const BitCallRule& rule, BitCall* call) {
  const Args a = ArgsOf(ctx, nargin);
  Status status = ReadBitOperands(ctx, nargin, &call->ops);
  if (status != 0) return status;
  call->x = call->ops.at[a.At(0)];
  call->second = call->ops.at[a.At(1)];
  call->third = nargin == 3 ? &call->ops.at[a.At(2)] : nullptr;
  const BitOperand* ranged = rule.rangedArgument == 1 ? &call->second : call->third;
  if (ranged != nullptr) {
    status = CheckRange(*ranged, call->ops.numel, 1, call->x.Width(), rule.outOfRange);
    if (status != 0) return status;
  }
  const bool othersSpread =
      !call->second.scalar || (call->third != nullptr && !call->third->scalar);
  call->fresh = (rule.freshIntegers && !call->x.isDouble) || (call->x.scalar && othersSpread);
  return PrepareResult(ctx, call->x, call->ops, call->fresh, &call->r);
}

// Leaves the result alone in the arguments' place.
Status FinishBitCall(InterpreterContext* ctx, int nargin, const BitCall& call) {
  if (call.fresh) {
    const Status status = DropBelowResults(ctx, 1, nargin);
    if (status != 0) return status;
  } else {
    PopValues(ctx, nargin - 1);  // the arguments above x, which holds the result
  }
  return FinishDouble(ctx, call.x);
}

// x op y, bit by bit.
uint64_t CombineBits(LogicalOp op, uint64_t x, uint64_t y) {
  switch (op) {
    case LogicalOp::kAnd: return x & y;
    case LogicalOp::kOr: return x | y;
    case LogicalOp::kXor: return x ^ y;
  }
  return 0;
}

// The two reductions over a dimension.
enum class BitReduction { kAll, kAny };

// Gray code and its inverse.
enum class GrayDirection { kEncode, kDecode };

}  // namespace

// --- bitwise logic -------------------------------------------------------------------------

Status ApplyBitwiseOp(InterpreterContext* ctx, LogicalOp op) {
  Status status = CheckArgTypes(ctx, 2, nullptr);
  if (status != 0) return status;
  if (IsSingleAt(ctx, 0) || IsSingleAt(ctx, 1)) return kErrWrongArgType;
  status = ConvertArgsToCommonClass(ctx, 2);
  if (status != 0) return status;
  BitOperands ops;
  status = ReadBitOperands(ctx, 2, &ops);
  if (status != 0) return status;
  const BitOperand& a = ops.at[1];
  const BitOperand& b = ops.at[0];
  const bool intoB = a.scalar && !b.scalar;
  const BitResult r = ResultOver(intoB ? b : a);
  for (int64_t k = 0; k < ops.numel; ++k) {
    if (a.isDouble) {
      const uint32_t x = a.Low32(k);
      const uint32_t y = b.Low32(k);
      r.StoreDouble(k, static_cast<uint32_t>(CombineBits(op, x, y)));
    } else {
      const uint64_t x = a.Pattern(k);
      const uint64_t y = b.Pattern(k);
      r.StorePattern(k, CombineBits(op, x, y));
    }
  }
  if (intoB) {
    status = DropBelowResults(ctx, 1, 1);
  } else {
    PopValues(ctx, 1);
  }
  if (status != 0) return status;
  return FinishDouble(ctx, a);
}

Status bitand_(InterpreterContext* ctx, int nargin, int, void*) {
  const Status status = ArgCountStatus(nargin, 2, 2);
  return status != 0 ? status : ApplyBitwiseOp(ctx, LogicalOp::kAnd);
}

Status bitor_(InterpreterContext* ctx, int nargin, int, void*) {
  const Status status = ArgCountStatus(nargin, 2, 2);
  return status != 0 ? status : ApplyBitwiseOp(ctx, LogicalOp::kOr);
}

Status bitxor(InterpreterContext* ctx, int nargin, int, void*) {
  const Status status = ArgCountStatus(nargin, 2, 2);
  return status != 0 ? status : ApplyBitwiseOp(ctx, LogicalOp::kXor);
}

// --- single bits ----------------------------------------------------------------------------

Status bitget(InterpreterContext* ctx, int nargin, int, void*) {
  Status status = ArgCountStatus(nargin, 2, 2);
  if (status == 0) status = CheckArgTypes(ctx, 2, nullptr);
  if (status == 0) status = ConvertArgToIntegerClass(ctx, 0, 4, false, false);
  if (status != 0) return status;
  BitCall call;
  status = StartBitCall(ctx, nargin, {1, kErrIndexOutOfRange, false}, &call);
  if (status != 0) return status;
  const BitOperand& x = call.x;
  for (int64_t k = 0; k < call.ops.numel; ++k) {
    const int64_t shift = call.second.Value(k) - 1;  // 0 to width - 1
    if (x.isDouble) {
      call.r.StoreDouble(k, (x.Low32(k) >> shift) & 1u);
    } else {
      call.r.StorePattern(k, (x.Pattern(k) >> shift) & 1u);
    }
  }
  return FinishBitCall(ctx, nargin, call);
}

Status bitset(InterpreterContext* ctx, int nargin, int, void*) {
  Status status = ArgCountStatus(nargin, 2, 3);
  if (status != 0) return status;
  const Args a = ArgsOf(ctx, nargin);
  status = CheckArgTypes(ctx, nargin, nullptr);
  if (status == 0) status = ConvertArgToIntegerClass(ctx, a.At(1), 4, false, false);
  if (status == 0 && nargin == 3) status = ConvertArgToLogical(ctx, a.At(2));
  if (status != 0) return status;
  BitCall call;
  status = StartBitCall(ctx, nargin, {1, kErrIndexOutOfRange, true}, &call);
  if (status != 0) return status;
  const BitOperand& x = call.x;
  const BitOperand* value = call.third;
  for (int64_t k = 0; k < call.ops.numel; ++k) {
    const int64_t shift = call.second.Value(k) - 1;
    const bool set = value == nullptr || value->Pattern(k) != 0;
    if (x.isDouble) {
      const uint32_t mask = uint32_t{1} << shift;
      call.r.StoreDouble(k, set ? (x.Low32(k) | mask) : (x.Low32(k) & ~mask));
    } else {
      const uint64_t mask = uint64_t{1} << shift;
      call.r.StorePattern(k, set ? (x.Pattern(k) | mask) : (x.Pattern(k) & ~mask));
    }
  }
  return FinishBitCall(ctx, nargin, call);
}

// --- complement and shift ---------------------------------------------------------------------

Status bitcmp(InterpreterContext* ctx, int nargin, int, void*) {
  Status status = ArgCountStatus(nargin, 1, 2);
  if (status == 0) status = CheckArgTypes(ctx, nargin, nullptr);
  if (status != 0) return status;
  if (nargin == 1) {
    ArrayView v;
    status = ReadArrayView(ctx, 0, &v);
    if (status != 0) return status;
    if (v.cls != ArrayClass::kInteger) {
      return v.cls == ArrayClass::kDouble ? kErrWrongType : kErrWrongArgType;
    }
    uint8_t* bytes = static_cast<uint8_t*>(v.real);
    const int64_t count = v.numel * v.elementBytes;
    for (int64_t k = 0; k < count; ++k) bytes[k] = static_cast<uint8_t>(~bytes[k]);
    return kOk;
  }
  status = ConvertArgToIntegerClass(ctx, 0, 4, true, false);
  if (status != 0) return status;
  BitCall call;
  status = StartBitCall(ctx, nargin, {1, kErrOutOfRangeArg, false}, &call);
  if (status != 0) return status;
  const BitOperand& x = call.x;
  for (int64_t k = 0; k < call.ops.numel; ++k) {
    const uint64_t mask = LowMask(call.second.Value(k));
    if (x.isDouble) {
      call.r.StoreDouble(k, static_cast<uint32_t>(~uint64_t{x.Low32(k)} & mask));
    } else {
      call.r.StorePattern(k, ~x.Pattern(k) & mask);
    }
  }
  return FinishBitCall(ctx, nargin, call);
}

namespace {

// Integer-coded shift in the class's width: left for n >= 0, right for
// n < 0 (sign extension for signed classes); by the width or more the bits
// are all gone (all ones for a sign-extended negative value).
uint64_t ShiftPattern(const BitOperand& x, int64_t k, int64_t n) {
  const int64_t width = x.Width();
  const uint64_t widthMask = LowMask(width);
  if (n >= 0) {
    if (n >= width) return 0;
    return (x.Pattern(k) << n) & widthMask;
  }
  const int64_t right = -n;
  if (x.isUnsigned) return right >= width ? 0 : x.Pattern(k) >> right;
  const int64_t v = x.Value(k);
  if (right >= width) return v < 0 ? widthMask : 0;
  return static_cast<uint64_t>(v >> right) & widthMask;
}

// The double form: the low 32 bits as an unsigned number, zero fill.
uint32_t ShiftLow32(uint32_t u, int64_t n) {
  if (n >= 32 || n <= -32) return 0;
  return n >= 0 ? static_cast<uint32_t>(uint64_t{u} << n) : u >> -n;
}

}  // namespace

Status bitshift(InterpreterContext* ctx, int nargin, int, void*) {
  Status status = ArgCountStatus(nargin, 2, 3);
  if (status != 0) return status;
  const Args a = ArgsOf(ctx, nargin);
  status = CheckArgTypes(ctx, nargin, nullptr);
  if (status == 0) status = ConvertArgToIntegerClass(ctx, a.At(1), 4, false, false);
  if (status == 0 && nargin == 3) status = ConvertArgToIntegerClass(ctx, a.At(2), 4, false, false);
  if (status != 0) return status;
  BitCall call;
  status = StartBitCall(ctx, nargin, {2, kErrOutOfRangeArg, true}, &call);
  if (status != 0) return status;
  const BitOperand& x = call.x;
  const BitOperand& n = call.second;
  const BitOperand* w = call.third;
  for (int64_t k = 0; k < call.ops.numel; ++k) {
    const uint64_t keep = w ? LowMask(w->Value(k)) : ~uint64_t{0};
    if (x.isDouble) {
      call.r.StoreDouble(k, static_cast<uint32_t>(ShiftLow32(x.Low32(k), n.Value(k)) & keep));
    } else {
      call.r.StorePattern(k, ShiftPattern(x, k, n.Value(k)) & keep);
    }
  }
  return FinishBitCall(ctx, nargin, call);
}

// --- reductions ---------------------------------------------------------------------------------

Status ReduceBitwise(InterpreterContext* ctx, int nargin, int, void* userData) {
  BitReduction reduction;
  if (!DecodeSelector<BitReduction>(
          userData,
          {{&kBitAllSelector, BitReduction::kAll}, {&kBitAnySelector, BitReduction::kAny}},
          &reduction)) {
    return kErrIllegal;
  }
  Status status = ArgCountStatus(nargin, 1, 2);
  if (status != 0) return status;
  int32_t dim = -1;
  if (nargin == 2) {
    int32_t d = 0;
    status = PopInteger(ctx, false, &d);
    if (status != 0) return status;
    if (d < 1) return kErrBadDim;
    if (d > kMaxDims) return kErrOutOfRangeArg;
    dim = d - 1;
  }
  ArrayView x;
  status = ReadArrayView(ctx, 0, &x);
  if (status != 0 || x.cls == ArrayClass::kSingle) return kErrWrongArgType;
  if (dim < 0) dim = FirstNonSingletonDimension(x.ndims, x.dims);
  const DimensionSplit split = SplitShapeAtDimension(x.ndims, x.dims, dim);
  int32_t ndims = x.ndims > dim + 1 ? x.ndims : dim + 1;
  int32_t dims[kMaxDims];
  for (int32_t k = 0; k < ndims; ++k) dims[k] = k < x.ndims ? x.dims[k] : 1;
  dims[dim] = 1;
  const bool isDouble = x.cls == ArrayClass::kDouble;
  double* outDouble = nullptr;
  void* outInts = nullptr;
  status = isDouble ? AllocDoubleArray(ctx, ndims, dims, &outDouble, nullptr)
                    : AllocIntegerArray(ctx, ndims, dims, x.elementBytes, IsUnsignedCode(x.code),
                                        &outInts);
  if (status != 0) return status;
  const int32_t size = x.elementBytes;
  const uint64_t widthMask = LowMask(isDouble ? 32 : 8 * size);
  const uint8_t* bytes = static_cast<const uint8_t*>(x.real);
  const double* values = static_cast<const double*>(x.real);
  int64_t out = 0;
  for (int64_t o = 0; o < split.blocks; ++o) {
    for (int64_t i = 0; i < split.stride; ++i, ++out) {
      uint64_t acc = reduction == BitReduction::kAll ? widthMask : 0;
      for (int64_t t = 0; t < split.length; ++t) {
        const int64_t at = o * split.length * split.stride + t * split.stride + i;
        uint64_t v = 0;
        if (isDouble) {
          v = static_cast<uint32_t>(static_cast<uint64_t>(DoubleToInt64TopBit(values[at])));
        } else {
          std::memcpy(&v, bytes + at * size, static_cast<size_t>(size));
        }
        acc = reduction == BitReduction::kAll ? (acc & v) : (acc | v);
      }
      if (isDouble) {
        outDouble[out] = static_cast<double>(acc);
      } else {
        std::memcpy(static_cast<uint8_t*>(outInts) + out * size, &acc, static_cast<size_t>(size));
      }
    }
  }
  return DropBelowResults(ctx, 1, 1);
}

// --- Gray code ------------------------------------------------------------------------------------

// Standard Gray-to-binary decoding: each bit is the XOR of itself and every
// higher bit. The shifts stop once a shifted value is 0 or 1, after which
// the remaining ones would change nothing.
uint32_t GrayToBinary32(uint32_t g) {
  uint32_t t = g >> 1;
  uint32_t v = g ^ t;
  for (int s = 2; s <= 16 && t > 1; s *= 2) {
    t = v >> s;
    v ^= t;
  }
  return v;
}

uint64_t GrayToBinary64(uint64_t g) {
  uint64_t t = g >> 1;
  uint64_t v = g ^ t;
  for (int s = 2; s <= 32 && t > 1; s *= 2) {
    t = v >> s;
    v ^= t;
  }
  return v;
}

Status ConvertGrayCode(InterpreterContext* ctx, int nargin, int, void* userData) {
  GrayDirection direction;
  if (!DecodeSelector<GrayDirection>(userData,
                                     {{&kGrayCodeSelector, GrayDirection::kEncode},
                                      {&kInverseGrayCodeSelector, GrayDirection::kDecode}},
                                     &direction)) {
    return kErrIllegal;
  }
  Status status = ArgCountStatus(nargin, 1, 1);
  if (status != 0) return status;
  ArrayView x;
  status = ReadArrayView(ctx, 0, &x);
  if (status != 0 || x.cls == ArrayClass::kSingle) return kErrWrongArgType;
  if (x.cls == ArrayClass::kDouble) {
    double* values = static_cast<double*>(x.real);
    for (int64_t k = 0; k < x.numel; ++k) {
      const uint64_t v = static_cast<uint64_t>(DoubleToInt64TopBit(values[k]));
      const uint64_t r = direction == GrayDirection::kEncode ? (v ^ (v >> 1)) : GrayToBinary64(v);
      values[k] = static_cast<double>(r >> 32) * kTwoPow32 + static_cast<double>(r & 0xFFFFFFFFu);
    }
    return DropImaginaryPart(ctx);
  }
  const int32_t size = x.elementBytes;
  uint8_t* bytes = static_cast<uint8_t*>(x.real);
  for (int64_t k = 0; k < x.numel; ++k) {
    uint64_t v = 0;
    std::memcpy(&v, bytes + k * size, static_cast<size_t>(size));
    uint64_t r;
    if (direction == GrayDirection::kEncode) {
      r = v ^ (v >> 1);
    } else {
      r = size == 8 ? GrayToBinary64(v) : GrayToBinary32(static_cast<uint32_t>(v));
    }
    std::memcpy(bytes + k * size, &r, static_cast<size_t>(size));
  }
  return kOk;
}

}  // namespace kx
