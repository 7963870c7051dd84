// The builtins pdf, cdf, icdf, random and betainc: the distribution named
// by the first argument applied element by element to arrays of a common
// size, and variates filling an array of the requested size.
//
// Checks run in a fixed order (argument classes, name, parameter count,
// missing inverse), so that each error has one cause; the formulas live in
// distributions.cpp.
#include "engine/core/builtin_api.h"
#include "lib/numeric/distributions.h"
#include "lib/numeric/numeric_args.h"
#include "lib/numeric/numeric_builtins.h"

namespace kx {

namespace {

// The function of a distribution a record evaluates: pdf's density, cdf's
// distribution or icdf's inverse.
enum class DistributionPart { kDensity, kDistribution, kInverse };

// Distribution names are short; a longer text names none.
constexpr int32_t kNameBuffer = 32;

// The distribution named by the char argument at position: kErrWrongArgType when it is
// not char, kErrUnknownOpt when no row has that name.
Status ReadDistributionName(InterpreterContext* ctx, int position, bool* isChar,
                            const DistributionRow** row) {
  *isChar = IsCharArg(ctx, position);
  *row = nullptr;
  if (!*isChar) return kErrWrongArgType;
  char name[kNameBuffer];
  int32_t length = 0;
  if (GetStringArgToBuffer(ctx, position, name, kNameBuffer, &length) == 0) {
    *row = FindDistribution(name, length);
  }
  return kOk;
}

// How many inputs a distribution accepts in pdf, cdf and icdf.
Status CheckParameterCount(const DistributionRow& row, int nargin) {
  const int needed = row.parameters + 2;
  const int fewest = row.defaultParameters ? 2 : needed;
  if (nargin < fewest) return kErrTooFewArgin;
  if (nargin > needed) return kErrTooManyArgin;
  return kOk;
}

}  // namespace

Status EvaluateDistribution(InterpreterContext* ctx, int nargin, int, void* userData) {
  DistributionPart part;
  if (!DecodeSelector<DistributionPart>(userData,
                                        {{&kSelPdf, DistributionPart::kDensity},
                                         {&kSelCdf, DistributionPart::kDistribution},
                                         {&kSelIcdf, DistributionPart::kInverse}},
                                        &part)) {
    return kErrIllegal;
  }
  if (nargin < 2) return kErrTooFewArgin;
  bool isChar = false;
  const DistributionRow* row = nullptr;
  Status status = ReadDistributionName(ctx, ArgsOf(ctx, nargin).At(0), &isChar, &row);
  if (status != 0) return status;
  ElementwiseArgs args;
  const int afterName = nargin - 1;  // the values and the parameters
  status = ReadElementwiseConverted(ctx, afterName, &args);
  if (status != 0) return status;
  if (row == nullptr) return kErrUnknownOpt;
  status = CheckParameterCount(*row, nargin);
  if (status != 0) return status;
  const DistributionFunction f = part == DistributionPart::kDensity        ? row->density
                                 : part == DistributionPart::kDistribution ? row->distribution
                                                                           : row->inverse;
  if (f == nullptr) return kErrNotSupported;
  double* out = nullptr;
  status = PushElementwiseResult(ctx, args, &out);
  if (status != 0) return status;
  const int given = nargin - 2;  // parameters given
  for (int64_t k = 0; k < args.numel; ++k) {
    const double p1 = given >= 1 ? args.Re(1, k) : 0.0;
    const double p2 = given >= 2 ? args.Re(2, k) : 1.0;
    if (!f(args.Re(0, k), p1, p2, &out[k])) return kErrNoConvergence;
    status = PollElementLoop(ctx, k);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, 1, nargin);
}

Status random(InterpreterContext* ctx, int nargin, int, void*) {
  if (nargin < 1) return kErrTooFewArgin;
  bool isChar = false;
  const DistributionRow* row = nullptr;
  Status status = ReadDistributionName(ctx, ArgsOf(ctx, nargin).At(0), &isChar, &row);
  if (status != 0) return status;
  if (row == nullptr) return kErrUnknownOpt;
  const int k = row->parameters;
  if (nargin < k + 1) return kErrTooFewArgin;
  // The size arguments after the parameters, as for the array constructors.
  const int sizeCount = nargin - k - 1;
  int32_t ndims = 0;
  int32_t dims[kMaxDims] = {};
  int32_t numel = 0;
  status = GetDimensionArgs(ctx, sizeCount, sizeCount - 1, &ndims, dims, &numel);
  if (status == kErrWrongType) return kErrWrongArgType;
  if (status != 0) return status;
  PopValues(ctx, sizeCount);
  ElementwiseArgs params;
  status = ReadElementwiseConverted(ctx, k, &params, kErrWrongType);
  if (status != 0) return status;
  bool allScalar = true;
  for (int i = 0; i < k; ++i) allScalar = allScalar && !params.notScalar[i];
  if (!allScalar) {
    // Non-scalar parameters fix the size; size arguments must repeat it
    // (an empty size vector takes it).
    if (ndims != 0) {
      bool same = ndims == params.ndims;
      for (int32_t d = 0; same && d < ndims; ++d) same = dims[d] == params.dims[d];
      if (!same) return kErrIncompSize;
    }
    ndims = params.ndims;
    for (int32_t d = 0; d < ndims; ++d) dims[d] = params.dims[d];
  } else if (ndims == 0) {
    ndims = 2;
    dims[0] = dims[1] = 1;
  }
  double* out = nullptr;
  status = AllocDoubleArray(ctx, ndims, dims, &out, nullptr);
  if (status != 0) return status;
  int64_t count = 1;
  for (int32_t d = 0; d < ndims; ++d) count *= dims[d];
  for (int64_t e = 0; e < count; ++e) {
    const double p1 = params.Re(0, e);
    const double p2 = k > 1 ? params.Re(1, e) : 0.0;
    if (!row->variate(ctx, p1, p2, &out[e])) return kErrNoConvergence;
    status = PollElementLoop(ctx, e);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, 1, k + 1);
}

Status betainc(InterpreterContext* ctx, int, int, void*) {
  ElementwiseArgs args;
  Status status = ReadElementwiseDoubles(ctx, 3, &args);
  double* out = nullptr;
  if (status == 0) status = PushElementwiseResult(ctx, args, &out);
  if (status != 0) return status;
  for (int64_t k = 0; k < args.numel; ++k) {
    if (!RegIncompleteBeta(args.Re(0, k), args.Re(1, k), args.Re(2, k), &out[k])) {
      return kErrNoConvergence;
    }
    status = PollElementLoop(ctx, k);
    if (status != 0) return status;
  }
  return DropBelowResults(ctx, 1, 3);
}

}  // namespace kx
