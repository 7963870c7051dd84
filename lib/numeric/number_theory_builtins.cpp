// The builtins nchoosek, factor, isprime, gcd and lcm over doubles that hold
// integers. Every element is checked before its result is written; the
// first that fails stops the builtin with its error.
#include <cmath>

#include "engine/core/builtin_api.h"
#include "lib/numeric/number_theory.h"
#include "lib/numeric/numeric_args.h"
#include "lib/numeric/numeric_builtins.h"

namespace kx {

namespace {

// The divisor function a record computes: gcd's or lcm's.
enum class DivisorFunction { kGcd, kLcm };

// NaN fails this test because it compares unequal to itself, while infinities pass because floor
// returns them unchanged.
bool IsWhole(double x) { return std::floor(x) == x; }

}  // namespace

// The result is pushed above both arguments, so the pointers in args stay valid while the loop
// fills it.
Status nchoosek(InterpreterContext* ctx, int, int, void*) {
  ElementwiseArgs args;
  Status status = ReadElementwiseDoubles(ctx, 2, &args);
  double* out = nullptr;
  if (status == 0) status = PushElementwiseResult(ctx, args, &out);
  if (status != 0) return status;
  for (int64_t e = 0; e < args.numel; ++e) {
    const double n = args.Re(0, e), k = args.Re(1, e);
    if (!IsWhole(n) || !IsWhole(k)) return kErrNonIntArg;
    // These bounds are the precondition of BinomialCoefficient, which may swap k for n - k: for n
    // = 5, k = 3 it runs with k = 2 and forms 4, then 4 * 5 / 2 = 10.
    if (n < 0 || k < 0 || n < k) return kErrBadArg;
    out[e] = BinomialCoefficient(n, k);
  }
  return DropBelowResults(ctx, 1, 2);
}

Status factor(InterpreterContext* ctx, int, int, void*) {
  int32_t numel = 0;
  // A failing GetArgDims is passed over here, so that GetIntegerArg reports the error.
  if (GetArgDims(ctx, 0, nullptr, nullptr, &numel) == 0 && numel != 1) return kErrNonScalarArg;
  int32_t value = 0;
  Status status = GetIntegerArg(ctx, 0, true, &value);
  if (status == kErrWrongType) return kErrWrongArgType;
  if (status != 0) return status;
  const auto n = static_cast<uint32_t>(value);
  if (n == 0) return kErrBadArg;
  // PrimeFactors finds nothing for 1, so this case gets an empty matrix and the other branch has
  // at least one factor to store.
  if (n == 1) {
    status = PushEmptyMatrix(ctx);
  } else {
    // The buffer cannot overflow: 32 prime factors need a value of at least 2^32, beyond uint32_t.
    // For 12 the factors come out as 2, 2, 3.
    double factors[kMaxPrimeFactors];
    const int count = PrimeFactors(n, factors);
    double* out = nullptr;
    status = AllocMatrix(ctx, 1, count, &out, nullptr);
    // Testing status in the loop condition keeps out untouched when the allocation failed.
    for (int i = 0; status == 0 && i < count; ++i) out[i] = factors[i];
  }
  if (status != 0) return status;
  return DropBelowResults(ctx, 1, 1);
}

Status isprime(InterpreterContext* ctx, int, int, void*) {
  // The loop below reads the elements as uint32_t, so this conversion has to come before the data
  // pointer is fetched.
  Status status = ConvertArgToIntegerClass(ctx, 0, 4, true, true);
  if (status == kErrWrongType) return kErrWrongArgType;
  if (status != 0) return status;
  int32_t ndims = 0, numel = 0, size = 0;
  int32_t dims[kMaxDims];
  bool isUnsigned = false;
  void* data = nullptr;
  status = GetIntegerArrayArg(ctx, 0, &ndims, dims, &numel, &size, &isUnsigned, &data);
  if (status != 0) return status;
  uint8_t* out = nullptr;
  status = AllocLogicalArray(ctx, ndims, dims, &out);
  if (status != 0) return status;
  // The argument lies below the new array; its elements did not move.
  const auto* values = static_cast<const uint32_t*>(data);
  // Factors count with multiplicity, so exactly one means prime: 7 gives 1, 9 gives 2, and 0 and 1
  // give none. The null buffer asks for the count alone.
  for (int32_t e = 0; e < numel; ++e) out[e] = PrimeFactors(values[e], nullptr) == 1 ? 1 : 0;
  return DropBelowResults(ctx, 1, 1);
}

// gcd and lcm share this handler; the selector in their table records decides which one runs.
Status ApplyDivisorFunction(InterpreterContext* ctx, int, int, void* userData) {
  DivisorFunction function;
  if (!DecodeSelector<DivisorFunction>(
          userData, {{&kSelGcd, DivisorFunction::kGcd}, {&kSelLcm, DivisorFunction::kLcm}},
          &function)) {
    return kErrIllegal;
  }
  ElementwiseArgs args;
  Status status = ReadElementwiseDoubles(ctx, 2, &args);
  double* out = nullptr;
  if (status == 0) status = PushElementwiseResult(ctx, args, &out);
  if (status != 0) return status;
  const bool lcm = function == DivisorFunction::kLcm;
  for (int64_t e = 0; e < args.numel; ++e) {
    const double a = args.Re(0, e), b = args.Re(1, e);
    if (!IsWhole(a) || !IsWhole(b)) return kErrBadArg;
    // Exact in 64-bit integers up to 2^53.
    if (std::fabs(a) > kMaxExactInteger || std::fabs(b) > kMaxExactInteger) {
      // This test also turns away infinities, which pass IsWhole.
      return kErrOutOfRangeArg;
    }
    // For 4 and 6, lcm divides first, 4 / 2 * 6 = 12, which keeps the quotient exact. The gcd is
    // never negative, but lcm keeps the signs, so -4 and 6 give -12.
    out[e] = lcm ? LeastCommonMultiple(a, b) : GreatestCommonDivisor(a, b);
  }
  return DropBelowResults(ctx, 1, 2);
}

}  // namespace kx
