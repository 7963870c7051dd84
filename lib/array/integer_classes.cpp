// Integer classes by name: the parser of the eight class names, intmax and
// intmin, and map2int, which cuts an interval of reals into 2^W equal bins
// mapped onto the whole range of a W-bit integer class.
#include <cmath>
#include <cstring>

#include "engine/core/builtin_api.h"
#include "lib/array/array_builtins.h"

namespace kx {

namespace {

constexpr int32_t kClassNameCapacity = 16;

// Reads the char argument at position as a class name: an empty name keeps
// the default; kErrUnknownOpt for an unknown one.
Status ReadIntegerClassArg(InterpreterContext* ctx, int position, bool* isUnsigned,
                           int32_t* elementSize) {
  char name[kClassNameCapacity];
  int32_t length = 0;
  const Status status = ReadOptionText(ctx, position, name, kClassNameCapacity, &length);
  if (status != 0) return status;
  if (length == 0) return kOk;
  if (length < 0) return kErrUnknownOpt;
  return ParseIntegerTypeName(name, length, isUnsigned, elementSize);
}

// Pattern of the smallest or largest value of a class, in its low bytes.
uint64_t ClassMinPattern(int32_t bits, bool isUnsigned) {
  return isUnsigned ? 0 : uint64_t{1} << (bits - 1);
}
uint64_t ClassMaxPattern(int32_t bits, bool isUnsigned) {
  const uint64_t all = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  return isUnsigned ? all : all >> 1;
}

// Bin of x: t = floor((x - lo) * f) mapped onto the class.
uint64_t MapToClass(double x, double lo, double f, int32_t bits, bool isUnsigned) {
  const double t = std::floor((x - lo) * f);
  if (!(t > 0)) return ClassMinPattern(bits, isUnsigned);  // also NaN
  const double top = bits >= 64 ? kTwoPow64 : std::ldexp(1.0, bits) - 1.0;
  if (t >= top) return ClassMaxPattern(bits, isUnsigned);
  // 0 < t < 2^bits: exact. Taking 2^(bits-1) from it flips the top bit.
  uint64_t p = static_cast<uint64_t>(t);
  if (!isUnsigned) p ^= uint64_t{1} << (bits - 1);
  return p;
}

// The two ends of an integer class's range.
enum class IntegerLimit { kMax, kMin };

}  // namespace

Status PushIntegerLimit(InterpreterContext* ctx, int nargin, int, void* userData) {
  IntegerLimit limit;
  if (!DecodeSelector<IntegerLimit>(
          userData,
          {{&kIntMaxSelector, IntegerLimit::kMax}, {&kIntMinSelector, IntegerLimit::kMin}},
          &limit)) {
    return kErrIllegal;
  }
  if (nargin > 1) return kErrTooManyArgin;
  bool isUnsigned = false;
  int32_t size = 4;
  if (nargin == 1) {
    if (!IsCharArg(ctx, 0)) return kErrWrongArgType;
    const Status status = ReadIntegerClassArg(ctx, 0, &isUnsigned, &size);
    if (status != 0) return status;
    PopValues(ctx, 1);
  }
  const int32_t dims[2] = {1, 1};
  void* data = nullptr;
  const Status status = AllocIntegerArray(ctx, 2, dims, size, isUnsigned, &data);
  if (status != 0) return status;
  uint8_t* bytes = static_cast<uint8_t*>(data);
  const bool isMax = limit == IntegerLimit::kMax;
  std::memset(bytes, isMax ? 0xFF : 0x00, static_cast<size_t>(size));
  if (!isUnsigned) bytes[size - 1] = isMax ? 0x7F : 0x80;
  return kOk;
}

Status map2int(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin == 2) return kErrTooFewArgin;
  if (nargin < 1) return kErrTooFewArgin;
  if (nargin > 4) return kErrTooManyArgin;
  Status status = CheckArgTypes(ctx, nargin, "a[rrS");
  if (status != 0) return status;
  // map2int(x[, lo, hi[, class]])
  const Args args = ArgsOf(ctx, nargin);
  double lo = 0.0;
  double hi = 1.0;
  if (nargin >= 3) {
    status = args.RealScalar(1, &lo);
    if (status == 0) status = args.RealScalar(2, &hi);
    if (status != 0) return status;
  }
  bool isUnsigned = true;
  int32_t size = 1;
  if (nargin == 4) {
    status = ReadIntegerClassArg(ctx, args.At(3), &isUnsigned, &size);
    if (status != 0) return status;
  }
  const int32_t bits = 8 * size;
  const double f = (1.0 / (hi - lo)) * std::ldexp(1.0, bits);
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  int32_t numel = 0;
  double* x = nullptr;
  status = GetDoubleArrayArg(ctx, args.At(0), &ndims, dims, &numel, &x, nullptr);
  if (status != 0) return AsArgTypeError(status);
  void* data = nullptr;
  status = AllocIntegerArray(ctx, ndims, dims, size, isUnsigned, &data);
  if (status != 0) return status;
  uint8_t* out = static_cast<uint8_t*>(data);
  for (int32_t k = 0; k < numel; ++k) {
    const uint64_t p = MapToClass(x[k], lo, f, bits, isUnsigned);
    std::memcpy(out + int64_t{k} * size, &p, static_cast<size_t>(size));
  }
  return DropBelowResults(ctx, 1, nargin);
}

}  // namespace kx
