// Constructions over index spaces: the coordinate grids ndgrid and
// meshgrid, the spaced vectors linspace and logspace, and the conversions
// between subscripts and linear indices (sub2ind, ind2sub), which follow
// the storage order: in a 2x3 array index 2 is row 1, column 2.
//
// Sizes given to sub2ind and ind2sub must be whole numbers of at least 1,
// and indices and subscripts finite (kErrOutOfRangeArg otherwise): a size of 0 would be a
// division by zero and a NaN index has no integer value.
#include <cmath>
#include <cstring>

#include "engine/machine/args.h"
#include "engine/values/break_poll.h"
#include "engine/status/kernel_stop.h"
#include "engine/values/containers.h"
#include "engine/machine/convert.h"
#include "engine/values/push.h"
#include "engine/machine/stack.h"
#include "engine/status/status.h"
#include "engine/machine/subscript.h"
#include "engine/machine_tables/value.h"
#include "engine/machine/operation_door.h"
#include "engine/machine/array/array_ops.h"
#include "engine/machine/array/array_support.h"

namespace kx {

namespace {

constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53
constexpr int kMaxGridArgs = 16;
constexpr int64_t kSpacedBlock = int64_t{1} << 20;

// The size vector of sub2ind and ind2sub: its elements truncated, each at
// least 1; one element d means [d d]. *given receives the element count.
Status ReadIndexSizes(InterpreterContext* ctx, int position, int64_t* sizes, int32_t* count,
                      int32_t* given) {
  int32_t rows = 0;
  int32_t cols = 0;
  double* re = nullptr;
  if (GetMatrixArg(ctx, position, &rows, &cols, &re, nullptr) != 0) return kErrWrongType;
  const int64_t n = int64_t{rows} * cols;
  if (n > kMaxSubscripts) return kErrOutOfRangeArg;
  for (int64_t k = 0; k < n; ++k) {
    const double d = std::trunc(re[k]);
    if (!(d >= 1 && d <= kLargestExactInteger)) return kErrOutOfRangeArg;
    sizes[k] = static_cast<int64_t>(d);
  }
  *given = static_cast<int32_t>(n);
  *count = static_cast<int32_t>(n);
  if (n == 1) {
    sizes[1] = sizes[0];
    *count = 2;
  }
  return kOk;
}

bool IsUsableIndex(double x) { return std::fabs(x) <= kLargestExactInteger; }  // NaN fails

// Element 0 is a, the last b, element i in between a + (b - a) i / (n - 1)
// computed in extended precision and rounded once to double; here the
// elements from..to-1 of n.
void BuildSpacedElements(double* re, double* im, int64_t n, int64_t from, int64_t to, double aRe,
                         double aIm, double bRe, double bIm) {
  for (int64_t i = from; i < to; ++i) {
    double r = aRe;
    double m = aIm;
    if (i == n - 1 && n > 1) {
      r = bRe;
      m = bIm;
    } else if (i > 0) {
      const long double k = static_cast<long double>(i);
      const long double last = static_cast<long double>(n - 1);
      r = static_cast<double>(aRe + (static_cast<long double>(bRe) - aRe) * k / last);
      m = static_cast<double>(aIm + (static_cast<long double>(bIm) - aIm) * k / last);
    }
    re[i] = r;
    if (im != nullptr) im[i] = m;
  }
}

}  // namespace

Status BuildGrid(InterpreterContext* ctx, int nargin, int nargout, GridKind selector) {
  if (selector != GridKind::kNdgrid && selector != GridKind::kMeshgrid) return kErrIllegal;
  const bool mesh = selector == GridKind::kMeshgrid;
  if (nargin < 1) return kErrTooFewArgin;
  if (nargout < 1) nargout = 1;
  if (nargin > kMaxGridArgs || nargout > kMaxGridArgs) return kErrOutOfRangeArg;
  if (mesh && nargin > 2) return kErrTooManyArgin;
  if (mesh && nargout > 2) return kErrTooManyArgout;
  for (int p = 0; p < nargin; ++p) {
    const Status status = GetArgDims(ctx, p, nullptr, nullptr, nullptr);
    if (status != 0) return AsArgTypeError(status);
  }
  int inputs = nargin;
  if (nargin == 1) {
    const int wanted = mesh ? 2 : nargout;
    for (; inputs < wanted; ++inputs) {
      const Status status = PickValues(ctx, 0, 1);
      if (status != 0) return status;
    }
  } else if (!mesh && nargout > nargin) {
    return kErrTooManyArgout;
  }
  if (mesh) RollValues(ctx, 2, 1);  // meshgrid(x, y) is ndgrid(y, x) with the outputs exchanged
  int32_t counts[kMaxGridArgs];
  for (int i = 0; i < inputs; ++i) {
    int32_t numel = 0;
    (void)GetArgDims(ctx, inputs - 1 - i, nullptr, nullptr, &numel);  // every input was read above
    counts[i] = numel;
  }
  const int grids = mesh ? 2 : nargout;
  for (int i = 0; i < grids; ++i) {
    // Each grid is one copy as large as the whole result: the stop test is
    // asked between them.
    Status status = i > 0 ? PollLongBuiltin(ctx) : kOk;
    if (status != 0) return status;
    status = PickValues(ctx, inputs - 1, 1);  // input i, below the i grids already built
    if (status != 0) return status;
    int32_t dims[kMaxGridArgs];
    for (int j = 0; j < inputs; ++j) dims[j] = j == i ? counts[i] : 1;
    status = ReshapeTop(ctx, inputs, dims);
    if (status != 0) return status;
    double* repeat = nullptr;
    status = AllocMatrix(ctx, 1, inputs, &repeat, nullptr);
    if (status != 0) return status;
    for (int j = 0; j < inputs; ++j) repeat[j] = j == i ? 1 : counts[j];
    status = repmat(ctx, 2);
    if (status != 0) return status;
  }
  // The grids lie in order above the inputs; the first output goes on top.
  if (!mesh) {
    ReverseValues(ctx, grids);
  } else if (nargout == 1) {
    const Status status = DropBelowResults(ctx, 1, 1);  // only x's grid is wanted
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, nargout, inputs);
}

Status BuildSpacedVector(InterpreterContext* ctx, int nargin, Spacing selector) {
  if (selector != Spacing::kLinear && selector != Spacing::kLogarithmic) return kErrIllegal;
  if (nargin < 2) return kErrTooFewArgin;
  if (nargin > 3) return kErrTooManyArgin;
  Status status = CheckArgTypes(ctx, nargin, "cc[r");
  if (status != 0) return status;
  int32_t n = 50;
  if (nargin == 3) {
    status = PopInteger(ctx, false, &n);
    if (status != 0) return status;
    if (n < 0) n = 0;
  }
  double aRe = 0, aIm = 0, bRe = 0, bIm = 0;
  status = GetComplexScalarArg(ctx, 0, &bRe, &bIm);
  if (status == 0) status = GetComplexScalarArg(ctx, 1, &aRe, &aIm);
  if (status != 0) return AsArgTypeError(status);
  const bool complex = aIm != 0 || bIm != 0;
  double* re = nullptr;
  double* im = nullptr;
  status = AllocMatrix(ctx, 1, n, &re, complex ? &im : nullptr);
  if (status != 0) return status;
  const double ln10 = std::log(10.0);
  // A vector of a few GB costs seconds, its page faults included: the
  // stop test is asked between blocks of elements.
  for (int64_t start = 0; start < n; start += kSpacedBlock) {
    if (start > 0 && (status = PollLongBuiltin(ctx)) != 0) return status;
    const int64_t end = n - start > kSpacedBlock ? start + kSpacedBlock : n;
    BuildSpacedElements(re, im, n, start, end, aRe, aIm, bRe, bIm);
    if (selector != Spacing::kLogarithmic) continue;
    for (int64_t i = start; i < end; ++i) {
      const double scale = std::pow(10.0, re[i]);
      if (im == nullptr) {
        re[i] = scale;
        continue;
      }
      const double angle = im[i] * ln10;
      re[i] = scale * std::cos(angle);
      im[i] = scale * std::sin(angle);
    }
  }
  return DropBelowResults(ctx, 1, 2);
}

Status sub2ind(InterpreterContext* ctx, int nargin) {
  if (nargin < 2) return kErrTooFewArgin;
  if (nargin > kMaxSubscripts + 1) return kErrTooManyArgin;
  int64_t m[kMaxSubscripts + 1];
  int32_t count = 0;
  int32_t given = 0;
  // sub2ind(sizes, s1, s2, ...): the sizes come first, then one subscript a dimension.
  Status status = ReadIndexSizes(ctx, ArgsOf(ctx, nargin).At(0), m, &count, &given);
  if (status != 0) return status;
  if (nargin == 2) return DropBelowResults(ctx, 1, 1);
  const int subscripts = nargin - 1;
  const Args subscriptArgs = ArgsOf(ctx, subscripts);
  if (given > subscripts) return kErrTooFewArgin;
  for (int k = count; k < subscripts; ++k) m[k] = 1;
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  int32_t numel = 0;
  double* re[kMaxSubscripts];
  double* im[kMaxSubscripts];
  bool notScalar[kMaxSubscripts];
  status = GetNumericArgsSameSize(
      ctx, subscripts,
      {.ndims = &ndims, .dims = dims, .numel = &numel, .re = re, .im = im, .notScalar = notScalar});
  if (status != 0) return status;
  // Subscript k (0-based: 0 the row, 1 the column).
  auto subscript = [&](int k, int64_t i) {
    const int p = subscriptArgs.At(k);
    return re[p][notScalar[p] ? i : 0];
  };
  for (int k = 0; k < subscripts; ++k) {
    const int p = subscriptArgs.At(k);
    const int64_t n = notScalar[p] ? numel : 1;
    for (int64_t i = 0; i < n; ++i) {
      if (!IsUsableIndex(re[p][i])) return kErrOutOfRangeArg;
    }
  }
  double* out = nullptr;
  status = AllocDoubleArray(ctx, ndims, dims, &out, nullptr);
  if (status != 0) return status;
  for (int64_t i = 0; i < numel; ++i) {
    if (KernelShouldStopAt(i)) return KernelStopStatus();
    double inner = 0;
    for (int k = subscripts - 1; k >= 2; --k) {
      inner = (std::trunc(subscript(k, i)) - 1) + static_cast<double>(m[k]) * inner;
    }
    const double s0 = std::trunc(subscript(0, i)) - 1;
    const double s1 = std::trunc(subscript(1, i)) - 1;
    const double rows = subscripts > 2 ? s0 + static_cast<double>(m[0]) * inner : s0;
    out[i] = 1 + s1 + static_cast<double>(m[1]) * rows;
  }
  return DropBelowResults(ctx, 1, nargin);
}

Status ind2sub(InterpreterContext* ctx, int nargout) {
  if (nargout < 1) nargout = 1;
  int64_t m[kMaxSubscripts + 1];
  int32_t count = 0;
  int32_t given = 0;
  if (nargout > kMaxSubscripts) return kErrTooManyArgout;
  Status status = ReadIndexSizes(ctx, 1, m, &count, &given);
  if (status != 0) return status;
  if (nargout < given) return kErrTooFewArgout;
  int32_t ndims = 0;
  int32_t dims[kMaxDims];
  int32_t numel = 0;
  double* index = nullptr;
  status = GetDoubleArrayArg(ctx, 0, &ndims, dims, &numel, &index, nullptr);
  if (status != 0) return status;
  for (int64_t i = 0; i < numel; ++i) {
    if (!IsUsableIndex(index[i])) return kErrOutOfRangeArg;
  }
  double* outputs[kMaxSubscripts];
  for (int j = nargout - 1; j >= 0; --j) {
    status = AllocDoubleArray(ctx, ndims, dims, &outputs[j], nullptr);
    if (status != 0) return status;
  }
  for (int64_t i = 0; i < numel; ++i) {
    if (KernelShouldStopAt(i)) return KernelStopStatus();
    const int64_t k = static_cast<int64_t>(std::trunc(index[i])) - 1;
    int64_t s[kMaxSubscripts + 1] = {};
    s[1] = k % m[1];
    int64_t q = k / m[1];
    s[0] = q % m[0];
    q /= m[0];
    for (int32_t j = 2; j < count; ++j) {
      s[j] = q % m[j];
      q /= m[j];
    }
    for (int j = 0; j < nargout; ++j) {
      outputs[j][i] = j < count ? static_cast<double>(s[j] + 1) : 1.0;
    }
  }
  return DropBelowResults(ctx, nargout, 2);
}

// The doors of the index conversions, grids and spaced vectors: {name, opcode, place, inputs,
// outputs, operation [, restricted use, flags]} (operation_door.h).
constinit const OperationDoor kGridDoors[] = {
    Door("sub2ind", kOpSub2Ind, 249, CountAtLeast(0), 1,
         DOOR_OPERATION(sub2ind(ctx, OperationInputs(instr))), RestrictedUse::kLong),
    Door("ind2sub", kOpInd2Sub, 98, 2, CountRange(1, 16),
         DOOR_OPERATION(ind2sub(ctx, OperationOutputs(instr))), RestrictedUse::kLong),
    Door("ndgrid", kOpNdGrid, 175, CountRange(1, 16), CountRange(1, 16),
         DOOR_OPERATION(
             BuildGrid(ctx, OperationInputs(instr), OperationOutputs(instr), GridKind::kNdgrid)),
         RestrictedUse::kLong),
    Door("meshgrid", kOpMeshGrid, 161, CountRange(1, 2), CountRange(1, 2),
         DOOR_OPERATION(
             BuildGrid(ctx, OperationInputs(instr), OperationOutputs(instr), GridKind::kMeshgrid)),
         RestrictedUse::kLong),
    Door("linspace", kOpLinSpace, 147, CountRange(2, 3), 1,
         DOOR_OPERATION(BuildSpacedVector(ctx, OperationInputs(instr), Spacing::kLinear))),
    Door("logspace", kOpLogSpace, 154, CountRange(2, 3), 1,
         DOOR_OPERATION(BuildSpacedVector(ctx, OperationInputs(instr), Spacing::kLogarithmic))),
};

constinit const OperationDoorSet kGridDoorSet = DoorSetOf(kGridDoors);

}  // namespace kx
