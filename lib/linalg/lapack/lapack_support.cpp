// Helpers shared by the handlers of the library `lapack`. They read values
// through the value interface and never keep a pointer into the data stack.
#include "lib/linalg/lapack/lapack_support.h"

#include "engine/core/builtin_api.h"
#include "lib/linalg/builtins/linalg_builtins.h"

namespace kx::lapack {

bool IsPlainMatrix(InterpreterContext* ctx, int position) {
  return IsPlainDouble(ArgDescriptor(ctx, position).flags);
}

bool IsRealDoubleScalar(InterpreterContext* ctx, int position) {
  const ValueDescriptor d = ArgDescriptor(ctx, position);
  return IsRealPlainDouble(d.flags) && d.cells == 1;
}

// With every output pointer null the call is made only for its status, so this tests the type
// without touching the array's data.
bool IsDoubleArray(InterpreterContext* ctx, int position) {
  return GetDoubleArrayArg(ctx, position, nullptr, nullptr, nullptr, nullptr, nullptr) == 0;
}

// The element count decides, not the shape: an empty array gives 0 and fails. numel is looked at
// only after the status has shown the argument to be single.
bool IsSingleScalar(InterpreterContext* ctx, int position) {
  int32_t dims[kMaxDims];
  int32_t numel = 0;
  return GetSingleArrayArg(ctx, position, nullptr, dims, &numel, nullptr, nullptr) == 0 &&
         numel == 1;
}

// Works on the argument's own storage through re and im; an argument that is not a double array is
// left as it is, with no error reported.
void ScaleDoubleArray(InterpreterContext* ctx, int position, double factor) {
  int32_t dims[kMaxDims];
  int32_t numel = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (GetDoubleArrayArg(ctx, position, nullptr, dims, &numel, &re, &im) != 0) return;
  for (int32_t k = 0; k < numel; ++k) re[k] *= factor;
  // im is null for a real array, and the test in the loop condition then ends the loop before its
  // first step.
  for (int32_t k = 0; im != nullptr && k < numel; ++k) im[k] *= factor;
}

// A zero divisor is not caught here: by IEEE rules 1/0 gives Inf and 0/0 gives NaN, element by
// element.
void DivideDoubleArray(InterpreterContext* ctx, int position, double divisor) {
  int32_t dims[kMaxDims];
  int32_t numel = 0;
  double* re = nullptr;
  double* im = nullptr;
  if (GetDoubleArrayArg(ctx, position, nullptr, dims, &numel, &re, &im) != 0) return;
  for (int32_t k = 0; k < numel; ++k) re[k] /= divisor;
  for (int32_t k = 0; im != nullptr && k < numel; ++k) im[k] /= divisor;
}

Status CallBinaryByName(InterpreterContext* ctx, const char* name) {
  return CallFunctionByName(ctx, name, -1, CurrentScope(ctx), 2, 1, false, false, true);
}

// Unrestricted code gets false whatever the size. The limit is on the sum over the arguments: one
// 256 x 256 matrix has exactly 65536 cells and stays on LAPACK, two of 200 x 200 have 80000 and go
// to the core kernels.
bool RunsOnCoreKernels(InterpreterContext* ctx, int nargin) {
  if (!IsRunningRestricted(ctx)) return false;
  int64_t cells = 0;
  for (int p = 0; p < nargin; ++p) cells += ArgDescriptor(ctx, p).cells;
  return cells > kRestrictedLapackCells;
}

namespace {

// The names of the core records, in the order of CoreFallback.
constexpr const char* kCoreFallbackNames[] = {"svd",  "rank",  "cond", "orth",    "null",
                                              "eig",  "schur", "hess", "balance", "qr",
                                              "logm", "sqrtm", "lu",   "chol",    "pinv"};
constexpr int kCoreFallbackCount = static_cast<int>(sizeof kCoreFallbackNames / sizeof(char*));
// Ties the length of the name list to the last enumerator. It cannot see a changed order, so a new
// name must stand at the same place in both lists, or a call would reach another builtin's record.
static_assert(static_cast<int>(CoreFallback::kPinv) + 1 == kCoreFallbackCount);

// The core table's record of each fallback, found by name once for the
// process (the table is constant); null for a name the table lacks.
const BuiltinRecord* const* CoreFallbackRecords() {
  // The array is wrapped in a struct because a lambda cannot return a bare array. The static is
  // initialised once, even when threads arrive together, and lives on, so the pointer handed out
  // stays valid.
  static const auto records = [] {
    struct Bound {
      const BuiltinRecord* record[kCoreFallbackCount] = {};
    } bound;
    for (int k = 0; k < kCoreFallbackCount; ++k) {
      // The table ends at the record with an empty name. Entries without a handler are passed
      // over, and the first match wins.
      for (const BuiltinRecord* r = kLinalgBuiltinTable; r->name[0] != '\0'; ++r) {
        if (BuiltinNameEquals(r, kCoreFallbackNames[k]) && r->handler.function != nullptr) {
          bound.record[k] = r;
          break;
        }
      }
    }
    return bound;
  }();
  return records.record;
}

// Whether the context holds the record (its own or a copy: the same
// handler and user data).
bool HoldsRecord(InterpreterContext* ctx, const BuiltinRecord* wanted) {
  const int32_t count = InstalledBuiltinCount(ctx);
  for (int32_t number = 0; number < count; ++number) {
    const BuiltinRecord* r = BuiltinRecordByNumber(ctx, number);
    // The handler alone would not do: one function can serve several names and tell them apart by
    // user data, as `rank` and `cond` do in kLapackBuiltinTable.
    if (r->handler.function == wanted->handler.function && r->userData == wanted->userData) {
      return true;
    }
  }
  return false;
}

}  // namespace

Status CheckCoreFallbacks(InterpreterContext* ctx) {
  const BuiltinRecord* const* records = CoreFallbackRecords();
  for (int k = 0; k < kCoreFallbackCount; ++k) {
    // The null test must come first, since HoldsRecord reads through the pointer it is given.
    if (records[k] == nullptr || !HoldsRecord(ctx, records[k])) return kErrInit;
  }
  return kOk;
}

Status CallCoreBuiltin(InterpreterContext* ctx, CoreFallback which, int nargin, int nargout) {
  // There is no null test here: the lookup relies on CheckCoreFallbacks having passed at
  // installation, where a missing record stops the install.
  const BuiltinRecord* r = CoreFallbackRecords()[static_cast<int>(which)];
  // A maxIn of kUnboundedArgs or more means no upper limit. With minIn 1 and maxIn 2, for example,
  // 0 or 3 arguments are refused and 1 or 2 go through.
  if (nargin < r->minIn || (r->maxIn < kUnboundedArgs && nargin > r->maxIn)) {
    return RefuseWithoutCoreKernel(ctx);
  }
  if (nargout > r->maxOut && r->maxOut < kUnboundedArgs) return RefuseWithoutCoreKernel(ctx);
  return r->handler.function(ctx, nargin, nargout, BuiltinUserData(ctx, r));
}

Status RefuseWithoutCoreKernel(InterpreterContext* ctx) { return SpendUntrustedBudget(ctx); }

// The results are pushed above the inputs and the inputs then dropped from beneath them: 1 input
// and nargout 3 give 4 values, then 3. An nargout of 0 still yields one result. If a push fails,
// the inputs have not been dropped.
Status ReplaceByEmptyResults(InterpreterContext* ctx, int inputs, int nargout) {
  const int outputs = nargout < 1 ? 1 : nargout;
  for (int i = 0; i < outputs; ++i) {
    const Status status = PushEmptyMatrix(ctx);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, outputs, inputs);
}

Status RequireSquare(int32_t rows, int32_t cols) { return rows == cols ? kOk : kErrBadSize; }

// Each step runs only if the one before succeeded, so the first error is the one reported. A 0 x 0
// matrix counts as square.
Status ReadSquareArgument(InterpreterContext* ctx, int nargin, MatrixArg* a) {
  Status status = CheckArgTypes(ctx, nargin, "C");
  if (status == 0) status = ReadMatrix(ctx, 0, a);
  if (status == 0) status = RequireSquare(a->rows, a->cols);
  return status;
}

}  // namespace kx::lapack
