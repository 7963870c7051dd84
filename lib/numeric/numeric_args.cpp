// Argument plumbing of the numerical builtins: elementwise readers over
// GetNumericArgsSameSize, in-place application to one argument, result
// arrays of the common size.
#include "lib/numeric/numeric_args.h"

#include "engine/core/builtin_api.h"

namespace kx {

// The common size goes straight into args, but n and the element pointers are set only after the
// read succeeded, so args is usable only when kOk comes back.
Status ReadElementwiseDoubles(InterpreterContext* ctx, int n, ElementwiseArgs* args,
                              Status wrongType) {
  // The local arrays and those in ElementwiseArgs have kMaxElementwiseArgs entries, so n must be
  // checked before anything is indexed.
  if (n < 1 || n > kMaxElementwiseArgs) return kErrIllegal;
  // Position p holds argument n - 1 - p.
  double* re[kMaxElementwiseArgs] = {};
  double* im[kMaxElementwiseArgs] = {};
  bool notScalar[kMaxElementwiseArgs] = {};
  Status status = GetNumericArgsSameSize(ctx, n,
                                         {.ndims = &args->ndims,
                                          .dims = args->dims,
                                          .numel = &args->numel,
                                          .re = re,
                                          .im = im,
                                          .notScalar = notScalar});
  if (status == kErrWrongType) return wrongType;
  if (status != 0) return status;
  args->n = n;
  for (int i = 0; i < n; ++i) {
    // Depth order is turned into call order: with n = 2, argument 0 comes from position 1 and
    // argument 1 from position 0.
    args->re[i] = re[n - 1 - i];
    args->im[i] = im[n - 1 - i];
    args->notScalar[i] = notScalar[n - 1 - i];
  }
  return kOk;
}

Status ReadElementwiseConverted(InterpreterContext* ctx, int n, ElementwiseArgs* args,
                                Status wrongType) {
  Status status = ReadElementwiseDoubles(ctx, n, args, wrongType);
  // Success and errors other than the wrong type return at once; a conversion is tried only for a
  // class mismatch.
  if (status != wrongType) return status;
  bool changed = false;
  status = ConvertArgToFloatClass(ctx, -n, false, &changed);
  // If nothing changed, a second read would meet the same classes and fail again.
  if (status == kErrWrongType || (status == 0 && !changed)) return wrongType;
  if (status != 0) return status;
  // The arguments are read afresh because the conversion may have replaced the arrays that the
  // first read looked at.
  return ReadElementwiseDoubles(ctx, n, args, wrongType);
}

Status PushElementwiseResult(InterpreterContext* ctx, const ElementwiseArgs& args, double** out) {
  return AllocDoubleArray(ctx, args.ndims, args.dims, out, nullptr);
}

Status ReadDoubleArrayArg(InterpreterContext* ctx, int position, DoubleArrayArg* a) {
  return GetDoubleArrayArg(ctx, position, &a->ndims, a->dims, &a->numel, &a->re, &a->im);
}

Status ApplyToTopInPlace(InterpreterContext* ctx, ElementFunction f, const void* data) {
  int32_t numel = 0;
  double* re = nullptr;
  // Whatever the reason for the failure, the caller sees kErrWrongArgType.
  if (GetDoubleArrayArg(ctx, 0, nullptr, nullptr, &numel, &re, nullptr) != 0) {
    return kErrWrongArgType;
  }
  for (int32_t k = 0; k < numel; ++k) {
    // f receives the old value by copy, so it may write its result over the same element. When it
    // fails at k, the elements before k already hold their results.
    if (!f(re[k], data, &re[k])) return kErrNoConvergence;
    const Status status = PollElementLoop(ctx, k);
    if (status != 0) return status;
  }
  return DropImaginaryPart(ctx);
}

Status PollElementLoop(InterpreterContext* ctx, int64_t k) {
  // The mask keeps the low twelve bits, so the poll happens at k = 4095, 8191 and so on; an array
  // of fewer than 4096 elements never polls.
  return (k & 4095) == 4095 ? PollLongBuiltin(ctx) : kOk;
}

}  // namespace kx
